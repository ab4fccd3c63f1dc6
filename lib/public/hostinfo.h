/*
 * hostinfo.h -- facts about the host and the monotonic clock.
 */
#ifndef PEVO_HOSTINFO_H
#define PEVO_HOSTINFO_H

#include <stdint.h>

/* Nanoseconds of a clock that never goes back; 0 is some time in the past. */
uint64_t Hostinfo_MonotonicTimeNs(void);

#endif
