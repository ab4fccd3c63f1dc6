// Stand-in for the host-information module until it lands.
#include "hostinfo.h"

#include <time.h>

uint64_t Hostinfo_MonotonicTimeNs(void)
{
   struct timespec ts;
   clock_gettime(CLOCK_MONOTONIC, &ts);
   return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}
