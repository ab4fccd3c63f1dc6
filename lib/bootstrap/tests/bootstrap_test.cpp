// Keeps the stand-ins honest until the real modules replace them.
#include "panic.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(Bootstrap, TempDirIsWritable)
{
   PevoTest::TempDir dir;
   ASSERT_TRUE(PevoTest::WriteFile(dir.File("x"), "hello"));
   EXPECT_EQ("hello", PevoTest::ReadFile(dir.File("x")));
}
