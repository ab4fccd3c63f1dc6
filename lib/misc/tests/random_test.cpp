// The quick random generator: reproducible per seed, and the sequence the
// generator's definition gives (values worked out apart from this code).
#include "random.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

namespace
{
std::vector<uint32_t> Draw(uint32_t seed, int count)
{
   RandomQuickState *rs = Random_QuickSeed(seed);
   std::vector<uint32_t> out;
   for (int k = 0; k < count; k++) {
      out.push_back(Random_Quick(rs));
   }
   free(rs);
   return out;
}
} // namespace

TEST(RandomQuick, SameSeedGivesSameSequence)
{
   for (uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
      EXPECT_EQ(Draw(seed, 200), Draw(seed, 200)) << seed;
   }
}

TEST(RandomQuick, SeedsZeroAndOneDifferFromTheFirstNumber)
{
   std::vector<uint32_t> zero = Draw(0, 100), one = Draw(1, 100);
   for (size_t k = 0; k < zero.size(); k++) {
      EXPECT_NE(zero[k], one[k]) << k;
   }
}

// Index 29 lies past the first wrap of the 25-word state.
TEST(RandomQuick, KnownOutputs)
{
   struct Case {
      uint32_t seed;
      int index;
      uint32_t value;
   };
   const Case cases[] = {
       {0, 0, 0x33C2A07E},          {0, 1, 0x6977B9D2},           {0, 2, 0x2457C108},
       {0, 29, 0x88568473},         {1, 0, 0x7C353BA0},           {1, 29, 0xA91E239F},
       {0xDEADBEEF, 0, 0x7656545A}, {0xDEADBEEF, 29, 0x48A17CEB},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.value, Draw(c.seed, c.index + 1)[c.index]) << c.seed << " #" << c.index;
   }
}
