// Errno texts: made once, kept for the life of the process, mapped back.
#include "err.h"

#include "RunTogether.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <vector>

namespace
{

TEST(Err, ErrnoTextIsTheSamePointerEveryTimeAndKeepsErrno)
{
   // errno is set to a sentinel first, so the checks after each call show that building a text, or
   // finding one already built, leaves errno as it was.
   errno = 1234;
   const char *first = Err_ErrnoToString(ENOENT);
   EXPECT_EQ(1234, errno);
   EXPECT_STREQ("No such file or directory", first);
   // The second call for the same number must return the very same pointer, not a fresh string,
   // because each text is kept for the life of the process.
   EXPECT_EQ(first, Err_ErrnoToString(ENOENT));
   EXPECT_EQ(1234, errno);

   errno = EACCES;
   // Err_CurrentErrnoToString must return the same kept pointer that an explicit lookup of the
   // current errno returns.
   EXPECT_EQ(Err_ErrnoToString(EACCES), Err_CurrentErrnoToString());
   EXPECT_EQ(EACCES, errno);
}

TEST(Err, TextMapsBackToItsErrno)
{
   struct Case {
      int number;
   } cases[] = {{ENOENT}, {EPIPE}, {0}, {98765}};
   for (const Case &c : cases) {
      const char *text = Err_ErrnoToString(c.number);
      errno = 77;
      EXPECT_EQ(c.number, Err_TextToErrno(text)) << text;
      EXPECT_EQ(77, errno);
   }
   EXPECT_STREQ("Unknown error 98765", Err_ErrnoToString(98765));
   EXPECT_EQ(-1, Err_TextToErrno("not a text this library made"));
   EXPECT_EQ(-1, Err_TextToErrno(nullptr));
}

TEST(Err, ThreadsRacingForTheSameErrnoGetOneText)
{
   const int threads = 8;
   const int numbers = 300; // unknown errnos, so every text is first made during the race
   std::vector<std::vector<const char *>> seen(threads, std::vector<const char *>(numbers));
   PevoTest::RunTogether(threads, [&](int t) {
      for (int i = 0; i < numbers; i++) {
         // Even threads walk the numbers upward and odd threads downward, so threads meet on each
         // number from both ends and race to create its text first.
         int number = 5000 + (t % 2 == 0 ? i : numbers - 1 - i);
         seen[t][number - 5000] = Err_ErrnoToString(number);
      }
   });
   for (int i = 0; i < numbers; i++) {
      for (int t = 1; t < threads; t++) {
         ASSERT_EQ(seen[0][i], seen[t][i]) << "errno " << 5000 + i;
      }
      EXPECT_EQ(5000 + i, Err_TextToErrno(seen[0][i]));
   }
}

} // namespace
