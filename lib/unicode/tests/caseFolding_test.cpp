// The case-folding table holds exactly the simple folding it was generated for.
#include "../unicodeInt.h"

#include <gtest/gtest.h>
#include <set>

namespace
{

TEST(CaseFolding, TableHoldsTheExpectedMappings)
{
   int changed = 0;
   std::set<int> pages;
   for (uint32_t unit = 0; unit <= 0xFFFF; unit++) {
      if (UnicodeFoldUnit((uint16_t)unit) != unit) {
         changed++;
         pages.insert((int)(unit >> 8));
      }
   }
   EXPECT_EQ(894, changed);
   EXPECT_EQ((std::set<int>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x1E, 0x1F, 0x21, 0x24, 0x2C,
                            0xFF}),
             pages);

   struct Case {
      uint16_t from, to;
   } cases[] = {
       {'A', 'a'},
       {0x00C0, 0x00E0},
       {0x03A3, 0x03C3},
       {0x03C2, 0x03C3},
       {0x212A, 'k'},
       {0xFF21, 0xFF41},
       {0x10A0, 0x2D00},
       {0x24B6, 0x24D0},
       {0x2C00, 0x2C30},
       {0x1E9B, 0x1E61},
       {0x00B5, 0x03BC},
       {0x1F88, 0x1F80}, // a simple (S) mapping beside a full one
       // Left alone: Turkic i forms and sharp s; and letters younger than the table.
       {0x0130, 0x0130},
       {0x0131, 0x0131},
       {0x00DF, 0x00DF},
       {0x1E9E, 0x1E9E},
       {0x2C70, 0x2C70},
       {'a', 'a'},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.to, UnicodeFoldUnit(c.from)) << std::hex << c.from;
   }
}

} // namespace
