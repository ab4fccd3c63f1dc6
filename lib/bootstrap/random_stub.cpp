// Stand-in for the quick random generator and the sleep helper until the small
// utilities land. Weak, so that the real definitions win once they are linked.
#include "../file/fileRandomDeps.h"
#include "hostinfo.h"
#include "util.h"

#include <unistd.h>

// Generator state: 25 words and two cursors, i and j, that always stay seven slots apart.
struct rqContext {
   uint32_t x[25];
   int i, j;
};

// Each state word is the fixed table XORed with the seed, and the caller owns the heap context
// that comes back.
__attribute__((weak)) rqContext *Random_QuickSeed(uint32_t seed)
{
   static const uint32_t initial[25] = {
       0x95f24dab, 0x0b685215, 0xe76ccae7, 0xaf3ec239, 0x715fad23, 0x24a590ad, 0x69e4b5ef,
       0xbf456141, 0x96bc1b7b, 0xa7bdf825, 0xc1de75b7, 0x8858a9c9, 0x2da87693, 0xb657f9dd,
       0xffdc8a9f, 0x8121da71, 0x8b823ecb, 0x885d05f5, 0x4e20cd47, 0x5a9ad5d9, 0x512c0c03,
       0xea857ccd, 0x4cc1d30f, 0x8891a8a1, 0xa6b7aadb,
   };
   rqContext *rs = (rqContext *)Util_CheckedMalloc(sizeof *rs);
   for (int k = 0; k < 25; k++) {
      rs->x[k] = initial[k] ^ seed;
   }
   // Starting the cursors at 24 and 6 makes the first call read x[0] and x[7].
   rs->i = 24;
   rs->j = 6;
   return rs;
}

__attribute__((weak)) uint32_t Random_Quick(rqContext *rs)
{
   rs->i = rs->i == 24 ? 0 : rs->i + 1;
   rs->j = rs->j == 24 ? 0 : rs->j + 1;
   uint32_t c = rs->x[rs->i];
   uint32_t y = (c >> 1) ^ rs->x[rs->j];
   if (c & 1) {
      y ^= 0x8EBFD028;
   }
   // The untempered mix goes into the slot after i, which the next call reads as c; only the
   // returned copy is tempered below.
   rs->x[rs->i == 24 ? 0 : rs->i + 1] = y;
   y ^= (y << 7) & 0x2B5B2500;
   y ^= (y << 15) & 0xDB8B0000;
   y ^= y >> 16;
   return y;
}

__attribute__((weak)) void Util_Usleep(long microseconds)
{
   // The deadline is set on the monotonic clock, so changes to the wall clock do not shorten or
   // stretch the sleep.
   uint64_t end = Hostinfo_MonotonicTimeNs() + (uint64_t)microseconds * 1000;
   for (;;) {
      uint64_t now = Hostinfo_MonotonicTimeNs();
      if (now >= end) {
         return;
      }
      // usleep can end early, so the loop sleeps again for whatever remains, rounded up: 1500 ns
      // left gives 2 microseconds.
      usleep((useconds_t)((end - now + 999) / 1000));
   }
}
