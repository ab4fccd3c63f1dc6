// The growable buffer's growth policy and ownership.
#include "dynbuf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

namespace
{

TEST(DynBuf, GrowthIsGeometricThenLinear)
{
   struct Case {
      size_t allocated; // before (0: empty)
      size_t request;
      size_t expected;
   } cases[] = {
       {0, 10, 128},                             // first step
       {0, 1000, 1000},                          // a large request wins
       {128, 129, 256},                          // doubling while small
       {0x20000, 0x20001, 0x40000},              // still doubling below 256 KiB
       {300 * 1024, 300 * 1024 + 1, 556 * 1024}, // 256 KiB at a time from there
       {0x40000, 0x40001, 0x80000},
   };
   for (const Case &c : cases) {
      DynBuf b;
      DynBuf_Init(&b);
      if (c.allocated != 0) {
         ASSERT_TRUE(DynBuf_Grow(&b, c.allocated));
         ASSERT_EQ(c.allocated, DynBuf_GetAllocatedSize(&b));
      }
      EXPECT_TRUE(DynBuf_Grow(&b, c.request));
      EXPECT_EQ(c.expected, DynBuf_GetAllocatedSize(&b)) << c.allocated << " -> " << c.request;
      DynBuf_Destroy(&b);
   }
}

TEST(DynBuf, SizesThatWrapAroundFail)
{
   // A buffer claiming an allocation near the top of the address space: the
   // next step wraps, and the buffer must be left as it was.
   char storage[8];
   DynBuf b;
   b.data = storage;
   b.size = 3;
   b.allocated = SIZE_MAX - 10;
   EXPECT_FALSE(DynBuf_Grow(&b, 0));
   EXPECT_EQ(storage, DynBuf_Get(&b));
   EXPECT_EQ(SIZE_MAX - 10, DynBuf_GetAllocatedSize(&b));

   DynBuf_Init(&b);
   ASSERT_TRUE(DynBuf_Append(&b, "abc", 3));
   EXPECT_FALSE(DynBuf_Append(&b, "x", SIZE_MAX)); // size + length wraps
   EXPECT_EQ(3u, DynBuf_GetSize(&b));
   DynBuf_Destroy(&b);
}

TEST(DynBuf, AppendGrowsOnlyWhenShort)
{
   DynBuf b;
   DynBuf_Init(&b);
   EXPECT_TRUE(DynBuf_Append(&b, "x", 0));
   EXPECT_EQ(nullptr, DynBuf_Get(&b)); // a zero length touches nothing
   std::string expected;
   for (int i = 0; i < 100; i++) {
      ASSERT_TRUE(DynBuf_Append(&b, "0123456789", 10));
      expected += "0123456789";
   }
   EXPECT_EQ(1024u, DynBuf_GetAllocatedSize(&b));
   EXPECT_EQ(expected, std::string(DynBuf_Get(&b), DynBuf_GetSize(&b)));

   EXPECT_TRUE(DynBuf_Shrink(&b));
   EXPECT_EQ(1000u, DynBuf_GetAllocatedSize(&b));
   DynBuf_Destroy(&b);
   EXPECT_EQ(nullptr, DynBuf_Get(&b));
   EXPECT_EQ(0u, DynBuf_GetSize(&b));
   EXPECT_EQ(0u, DynBuf_GetAllocatedSize(&b));
}

TEST(DynBuf, StringsStayTerminated)
{
   DynBuf b;
   DynBuf_Init(&b);
   ASSERT_TRUE(DynBuf_AppendString(&b, "ab"));
   ASSERT_TRUE(DynBuf_AppendString(&b, "cd"));
   EXPECT_EQ(4u, DynBuf_GetSize(&b));
   EXPECT_STREQ("abcd", DynBuf_Get(&b));
   char *s = DynBuf_DetachString(&b);
   EXPECT_STREQ("abcd", s);
   EXPECT_EQ(nullptr, DynBuf_Get(&b));
   free(s);

   // Full to the last byte: detaching as a string grows by one for the NUL.
   ASSERT_TRUE(DynBuf_Grow(&b, 3));
   ASSERT_TRUE(DynBuf_Append(&b, "xyz", 3));
   ASSERT_TRUE(DynBuf_Shrink(&b));
   s = DynBuf_DetachString(&b);
   EXPECT_STREQ("xyz", s);
   free(s);
}

} // namespace
