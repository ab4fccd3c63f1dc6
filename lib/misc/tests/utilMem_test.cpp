// The checked allocators: failure stops the process, everything else is
// the C library's answer.
#include "util.h"

#include "NoCoreDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

// An impossible request must reach the allocator's NULL answer rather than
// the sanitizer's own report.
extern "C" const char *__asan_default_options()
{
   return "allocator_may_return_null=1";
}

namespace
{
// Volatile so that the compiler cannot see the request is impossible.
volatile size_t hugeSize = SIZE_MAX / 2;
} // namespace

TEST(CheckedAllocDeathTest, FailedAllocationPanics)
{
   struct Case {
      const char *name;
      void (*allocate)();
   };
   const Case cases[] = {
       {"malloc", [] { free(Util_CheckedMalloc(hugeSize)); }},
       {"calloc", [] { free(Util_CheckedCalloc(hugeSize, 4)); }},
   };
   for (const Case &c : cases) {
      EXPECT_EXIT(
          {
             PevoTest::NoCoreDump();
             c.allocate();
          },
          testing::ExitedWithCode(255),
          // The sanitizer may warn first.
          testing::HasSubstr("Unrecoverable memory allocation failure\n"))
          << c.name;
   }
}

TEST(CheckedAlloc, EmptyRequestsAreNotFailures)
{
   free(Util_CheckedMalloc(0));
   free(Util_CheckedCalloc(0, 8));
   free(Util_CheckedCalloc(8, 0));
   EXPECT_EQ(nullptr, Util_CheckedStrdup(nullptr));
   EXPECT_EQ(nullptr, Util_CheckedStrndup(nullptr, 4));
}

TEST(CheckedAlloc, StrndupStopsAtLengthOrAtTheFirstNul)
{
   struct Case {
      const char *bytes;
      size_t length;
      const char *copy;
   };
   static const char noTerminator[3] = {'x', 'y', 'z'};
   const Case cases[] = {
       {"abcdef", 3, "abc"}, {"ab\0cd", 5, "ab"},
       {"abc", 3, "abc"},    {noTerminator, 3, "xyz"}, // never reads past length
       {"abc", 0, ""},
   };
   for (const Case &c : cases) {
      char *copy = Util_CheckedStrndup(c.bytes, c.length);
      EXPECT_STREQ(c.copy, copy);
      free(copy);
   }
}

TEST(CheckedAlloc, StrdupCopies)
{
   const char *s = "hello";
   char *copy = Util_CheckedStrdup(s);
   EXPECT_STREQ(s, copy);
   EXPECT_NE(s, copy);
   free(copy);
}
