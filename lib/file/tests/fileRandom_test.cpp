// The file module's random source and randomised sleep.
#include "../fileRandom.h"
#include "hostinfo.h"

#include <gtest/gtest.h>
#include <set>

namespace
{

TEST(FileSimpleRandom, NumbersVary)
{
   std::set<uint32_t> seen;
   for (int i = 0; i < 100; i++) {
      seen.insert(FileSimpleRandom());
   }
   EXPECT_GT(seen.size(), 90u);
}

TEST(FileSleeper, SleepsWithinTheBounds)
{
   EXPECT_EQ(5u, FileSleeper(5, 5));
   for (int i = 0; i < 20; i++) {
      uint64_t start = Hostinfo_MonotonicTimeNs();
      uint32_t slept = FileSleeper(1, 4);
      uint64_t elapsedMs = (Hostinfo_MonotonicTimeNs() - start) / 1000000;
      EXPECT_GE(slept, 1u);
      EXPECT_LT(slept, 4u);
      EXPECT_GE(elapsedMs, slept); // at least as long as reported; no upper bound on a busy box
   }
}

} // namespace
