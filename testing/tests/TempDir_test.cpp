// The per-test temporary directory every component's tests rely on.
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(TempDir, IsWritable)
{
   PevoTest::TempDir dir;
   ASSERT_TRUE(PevoTest::WriteFile(dir.File("x"), "hello"));
   EXPECT_EQ("hello", PevoTest::ReadFile(dir.File("x")));
}
