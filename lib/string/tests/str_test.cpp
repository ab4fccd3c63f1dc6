// Bounded string functions: cuts on UTF-8 boundaries, the strict variants'
// "Buffer too small" panics at their exact boundaries, and the allocating
// formatters.
#include "str.h"

#include "NoCoreDump.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace
{

// The panic names the caller's source file and the line of the call.
std::string TooSmallAt(int line)
{
   return "str_test[^ ]*:" + std::to_string(line) + " Buffer too small";
}

#define EXPECT_TOO_SMALL(statement)                                                                \
   EXPECT_DEATH(                                                                                   \
       {                                                                                           \
          PevoTest::NoCoreDump();                                                                  \
          statement;                                                                               \
       },                                                                                          \
       TooSmallAt(__LINE__))

TEST(BoundedFormat, CutsOnACharacterBoundaryAndReportsTheCut)
{
   struct {
      size_t size;
      const char *text;
      int want;
      const char *stored;
   } cases[] = {
       {4, "abc", 3, "abc"},
       {4, "abcd", -1, "abc"},
       {1, "", 0, ""},
       {1, "x", -1, ""},
       {10, "abcdefghijklmnopqrst", -1, "abcdefghi"},
       // A letter and a two-byte character into 3 bytes: the letter only.
       {3, "a\xC3\xA9", -1, "a"},
       {4, "a\xC3\xA9", 3, "a\xC3\xA9"},
       // Ten bytes into ten: the cut falls inside the euro sign.
       {10, "aaaaaaa\xE2\x82\xAC", -1, "aaaaaaa"},
       {10, "aaaaaa\xE2\x82\xAC", 9, "aaaaaa\xE2\x82\xAC"},
       {4, "\xF0\x9F\x98\x80", -1, ""},
       {5, "\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
       // Only the character at the cut is judged: a complete one stays.
       {6, "\xC3\xA9\xC3\xA9\xC3\xA9", -1, "\xC3\xA9\xC3\xA9"},
   };
   for (const auto &c : cases) {
      char buf[32];
      memset(buf, '#', sizeof buf);
      EXPECT_EQ(c.want, Str_Snprintf(buf, c.size, "%s", c.text)) << c.text << " size " << c.size;
      EXPECT_STREQ(c.stored, buf) << c.text << " size " << c.size;
      for (size_t k = c.size; k < sizeof buf; k++) {
         ASSERT_EQ('#', buf[k]) << c.text << " size " << c.size << " byte " << k;
      }
   }
}

TEST(BoundedFormat, SizeZeroLeavesTheBufferUntouched)
{
   char buf[8];
   memset(buf, '#', sizeof buf);
   EXPECT_EQ(-1, Str_Snprintf(buf, 0, "%s", "abc"));
   EXPECT_EQ(-1, Str_Snprintf(buf, 0, "%s", ""));
   for (char ch : buf) {
      EXPECT_EQ('#', ch);
   }
}

TEST(BoundedFormat, EngineFailureKeepsATerminatedPrefix)
{
   char buf[10];
   memset(buf, '#', sizeof buf);
   // The C locale cannot encode U+00E9 as a multibyte character.
   EXPECT_EQ(-1, Str_Snprintf(buf, sizeof buf, "ab%lc", (wint_t)0xE9));
   EXPECT_STREQ("ab", buf);
}

TEST(BoundedFormat, SprintfReturnsTheLengthOrPanics)
{
   char buf[4];
   EXPECT_EQ(3, Str_Sprintf(buf, sizeof buf, "%s", "abc"));
   EXPECT_STREQ("abc", buf);
   EXPECT_EQ(0, Str_Sprintf(buf, 1, "%s", ""));
   EXPECT_TOO_SMALL(Str_Sprintf(buf, sizeof buf, "%s", "abcd"));
   EXPECT_TOO_SMALL(Str_Sprintf(buf, 0, "%s", ""));
   EXPECT_TOO_SMALL(Str_Sprintf(buf, 3, "a%s", "\xC3\xA9"));
}

TEST(BoundedCopy, StrcpyTakesUpToSizeMinusOneBytes)
{
   char buf[4];
   EXPECT_EQ(buf, Str_Strcpy(buf, "abc", sizeof buf));
   EXPECT_STREQ("abc", buf);
   EXPECT_STREQ("", Str_Strcpy(buf, "", 1));
   EXPECT_TOO_SMALL(Str_Strcpy(buf, "abcd", sizeof buf));
   EXPECT_TOO_SMALL(Str_Strcpy(buf, "", 0));
   // A source without a terminator within size is refused, not read past.
   const char unterminated[4] = {'a', 'b', 'c', 'd'};
   EXPECT_TOO_SMALL(Str_Strcpy(buf, unterminated, sizeof buf));
}

TEST(BoundedCopy, StrcatNeedsRoomForBothTextsAndTheNul)
{
   char buf[4] = "ab";
   EXPECT_EQ(buf, Str_Strcat(buf, "c", sizeof buf));
   EXPECT_STREQ("abc", buf);
   EXPECT_STREQ("abc", Str_Strcat(buf, "", sizeof buf));
   char again[4] = "ab";
   EXPECT_TOO_SMALL(Str_Strcat(again, "cd", sizeof again));
   // A destination with no terminator within size has no room left.
   char full[4] = {'a', 'b', 'c', 'd'};
   EXPECT_TOO_SMALL(Str_Strcat(full, "", sizeof full));
}

TEST(BoundedCopy, StrncatPanicsOnlyWhenNeitherBoundFits)
{
   struct {
      const char *source;
      size_t n;
      const char *result; // null: the process stops
   } cases[] = {
       {"cdefgh", 3, "abcde"},                      // n fits though the source does not
       {"cde", 100, "abcde"},                       // the source fits though n does not
       {"cdefgh", 0, "ab"},    {"cdef", 100, NULL}, // 2 + 4 reaches the size of 6
       {"cdefgh", 4, NULL},
   };
   for (const auto &c : cases) {
      char buf[6] = "ab";
      if (c.result != NULL) {
         EXPECT_EQ(buf, Str_Strncat(buf, sizeof buf, c.source, c.n));
         EXPECT_STREQ(c.result, buf) << c.source << " n " << c.n;
      } else {
         EXPECT_TOO_SMALL(Str_Strncat(buf, sizeof buf, c.source, c.n)) << c.source << " n " << c.n;
      }
   }
   char full[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
   EXPECT_TOO_SMALL(Str_Strncat(full, sizeof full, "", 0));
}

char *Vasprintf(size_t *length, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   char *s = Str_Vasprintf(length, format, args);
   va_end(args);
   return s;
}

TEST(AllocatingFormat, ReturnsAHeapStringAndItsLength)
{
   size_t length = 99;
   char *s = Vasprintf(&length, "");
   ASSERT_NE(nullptr, s);
   EXPECT_STREQ("", s);
   EXPECT_EQ(0u, length);
   free(s);

   std::string big(5000, 'z');
   s = Str_Asprintf(&length, "<%s|%d>", big.c_str(), 42);
   ASSERT_NE(nullptr, s);
   EXPECT_EQ("<" + big + "|42>", s);
   EXPECT_EQ(big.size() + 5, length);
   free(s);

   s = Str_Asprintf(NULL, "%s", "no length wanted");
   EXPECT_STREQ("no length wanted", s);
   free(s);

   s = Str_SafeAsprintf(&length, "%d-%s", 7, "x");
   EXPECT_STREQ("7-x", s);
   EXPECT_EQ(3u, length);
   free(s);
}

TEST(AllocatingFormat, FailureReturnsNullAndLeavesTheLength)
{
   size_t length = 12345;
   EXPECT_EQ(nullptr, Str_Asprintf(&length, "x%lc", (wint_t)0xE9));
   EXPECT_EQ(12345u, length);
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          Str_SafeAsprintf(&length, "x%lc", (wint_t)0xE9);
       },
       "VERIFY ");
}

TEST(StringHelpers, StrlenStopsAtTheMaximum)
{
   const char unterminated[3] = {'a', 'b', 'c'};
   EXPECT_EQ(3u, Str_Strlen("abc", 10));
   EXPECT_EQ(2u, Str_Strlen("abc", 2));
   EXPECT_EQ(0u, Str_Strlen("", 5));
   EXPECT_EQ(3u, Str_Strlen(unterminated, sizeof unterminated));
}

TEST(StringHelpers, CaseChangesTouchOnlyAsciiLetters)
{
   char lower[] = "AbZ-\xC3\x89@[`{1";
   EXPECT_EQ(lower, Str_ToLower(lower));
   EXPECT_STREQ("abz-\xC3\x89@[`{1", lower);
   char upper[] = "aBz-\xC3\xA9@[`{1";
   EXPECT_EQ(upper, Str_ToUpper(upper));
   EXPECT_STREQ("ABZ-\xC3\xA9@[`{1", upper);
}

} // namespace
