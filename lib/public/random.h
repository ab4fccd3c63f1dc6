/*
 * random.h -- a fast, non-cryptographic random generator (TT800 parameters).
 *
 * A state has no lock: whoever shares one guards it. Free it with free().
 */
#ifndef PEVO_RANDOM_H
#define PEVO_RANDOM_H

#include <stdint.h>

typedef struct RandomQuickState RandomQuickState;

/* A new state; equal seeds give equal sequences. Never NULL. */
RandomQuickState *Random_QuickSeed(uint32_t seed);
uint32_t Random_Quick(RandomQuickState *state);

#endif
