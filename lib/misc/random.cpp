/*
 * random.cpp -- quick random numbers from a twisted GFSR with TT800's parameters.
 *
 * Fast and small, for picking names and back-off times; never for secrets.
 */
#include "random.h"

#include "util.h"

#define RANDOM_QUICK_WORDS 25
#define RANDOM_QUICK_OFFSET 7

struct RandomQuickState {
   uint32_t x[RANDOM_QUICK_WORDS];
   int i;
   int j;
};

/* The initial state published with TT800. */
static const uint32_t randomQuickInitial[RANDOM_QUICK_WORDS] = {
    0x95F24DAB, 0x0B685215, 0xE76CCAE7, 0xAF3EC239, 0x715FAD23, 0x24A590AD, 0x69E4B5EF,
    0xBF456141, 0x96BC1B7B, 0xA7BDF825, 0xC1DE75B7, 0x8858A9C9, 0x2DA87693, 0xB657F9DD,
    0xFFDC8A9F, 0x8121DA71, 0x8B823ECB, 0x885D05F5, 0x4E20CD47, 0x5A9AD5D9, 0x512C0C03,
    0xEA857CCD, 0x4CC1D30F, 0x8891A8A1, 0xA6B7AADB,
};

RandomQuickState *Random_QuickSeed(uint32_t seed)
{
   RandomQuickState *rs = (RandomQuickState *)Util_CheckedMalloc(sizeof *rs);
   for (int k = 0; k < RANDOM_QUICK_WORDS; k++) {
      rs->x[k] = randomQuickInitial[k] ^ seed;
   }
   rs->i = RANDOM_QUICK_WORDS - 1;
   rs->j = RANDOM_QUICK_OFFSET - 1;
   return rs;
}

uint32_t Random_Quick(RandomQuickState *rs)
{
   const int last = RANDOM_QUICK_WORDS - 1;
   rs->i = rs->i == last ? 0 : rs->i + 1;
   rs->j = rs->j == last ? 0 : rs->j + 1;

   uint32_t c = rs->x[rs->i];
   uint32_t y = (c >> 1) ^ rs->x[rs->j];
   if (c & 1) {
      y ^= 0x8EBFD028;
   }
   /* Unlike tt800.c, which overwrites x[i], the new word lands one place
    * after its source. Kept so that a seed gives the same sequence in every
    * build of the library. */
   rs->x[rs->i == last ? 0 : rs->i + 1] = y;

   y ^= (y << 7) & 0x2B5B2500;
   y ^= (y << 15) & 0xDB8B0000;
   y ^= y >> 16;
   return y;
}
