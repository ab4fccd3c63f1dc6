/*
 * fileRandomDeps.h -- what the random source needs from the small utilities:
 * the quick random generator and the sleep that survives early wake-ups.
 */
#ifndef PEVO_FILE_RANDOM_DEPS_H
#define PEVO_FILE_RANDOM_DEPS_H

#include <stdint.h>

typedef struct rqContext rqContext;

rqContext *Random_QuickSeed(uint32_t seed);
uint32_t Random_Quick(rqContext *context);
void Util_Usleep(long microseconds);

#endif
