/*
 * fileRandom.h -- the file module's random source and randomised sleep, shared
 * by the lock code and the temporary-directory search.
 */
#ifndef PEVO_FILE_RANDOM_H
#define PEVO_FILE_RANDOM_H

#include <stdint.h>

/* A number from one generator per process, seeded with the process id. */
uint32_t FileSimpleRandom(void);
/* Sleeps a random time between the two bounds; returns the milliseconds slept. */
uint32_t FileSleeper(uint32_t minSleepTimeMsec, uint32_t maxSleepTimeMsec);

#endif
