// Keeps the stand-ins honest until the real modules replace them.
#include "panic.h"
#include "str.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(Bootstrap, BoundedFormatReportsCut)
{
   char buf[4];
   EXPECT_EQ(3, Str_Snprintf(buf, sizeof buf, "%s", "abc"));
   EXPECT_EQ(-1, Str_Snprintf(buf, sizeof buf, "%s", "abcd"));
}

TEST(Bootstrap, TempDirIsWritable)
{
   PevoTest::TempDir dir;
   ASSERT_TRUE(PevoTest::WriteFile(dir.File("x"), "hello"));
   EXPECT_EQ("hello", PevoTest::ReadFile(dir.File("x")));
}
