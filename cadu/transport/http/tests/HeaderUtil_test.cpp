// The transport's header helpers and response header ranges.
#include "transport/http/HeaderUtil.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/ErrorCategories.h"
#include "transport/http/HeaderView.h"

using namespace Cadu::Transport::Http;

namespace
{

// Each case runs ParseNumber with strtoul and checks the value, the error code and errno. Trailing
// blanks, tabs and CR are accepted. Trailing text, an empty string or an embedded NUL gives tools
// code 1. A value too large gives code 2, even with junk after it. A string of only spaces gives 0
// with no error. Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8.
TEST(HeaderUtilTest, ParseNumberWithStrtoul)
{
   const std::string tooLarge = "184467440737095516160";
   struct {
      std::string text;
      int base;
      unsigned long value;
      // 0 expects the zero system error code; any other number is expected as that code in the
      // tools category.
      int toolsCode; // 0: success
   } cases[] = {
       {"12", 10, 12, 0},
       {"12 ", 10, 12, 0},
       {"12\t\r", 10, 12, 0},
       {"12x", 10, 0, 1},
       {"", 10, 0, 1},
       {tooLarge, 10, 0, 2},
       {tooLarge + "x", 10, 0, 2},
       {"   ", 10, 0, 0},
       {"0x10", 0, 16, 0},
       {"010", 0, 8, 0},
       {std::string("12\0"
                    "3",
                    4),
        10, 0, 1},
       {std::string(100, '0') + "7", 10, 7, 0},
   };
   for (const auto &c : cases) {
      // errno is set to EINTR first, so the check after the call shows that ParseNumber leaves
      // errno as the caller had it, on success and on failure alike.
      errno = EINTR;
      std::error_code error;
      unsigned long value = ParseNumber(c.text, &std::strtoul, error, c.base);
      EXPECT_EQ(c.value, value) << c.text;
      EXPECT_EQ(EINTR, errno) << c.text;
      if (c.toolsCode == 0) {
         EXPECT_EQ(std::error_code(0, std::system_category()), error) << c.text;
      } else {
         EXPECT_EQ(std::error_code(c.toolsCode, Cadu::GetToolsCategory()), error) << c.text;
      }
   }
}

TEST(HeaderUtilTest, ParseNumberNeverReadsPastTheView)
{
   // The byte after the view is a digit: a parser that trusted it would
   // read 123.
   const char buffer[] = "123";
   std::error_code error;
   // Only the first two bytes are in view, so the result has to be 12.
   EXPECT_EQ(12u, ParseNumber(std::string_view(buffer, 2), &std::strtoul, error, 10));
   EXPECT_FALSE(error);
}

TEST(HeaderUtilTest, ComparisonsAndSearch)
{
   // EqualsIgnoreCase folds case but needs equal lengths. HeaderNameIs and Differs compare bytes
   // exactly. Contains returns the offset of the first match, 0 for an empty needle, and npos when
   // only the case differs.
   EXPECT_TRUE(EqualsIgnoreCase("100-continue", "100-CONTINUE"));
   EXPECT_FALSE(EqualsIgnoreCase("100-continue", "100-continu"));
   EXPECT_FALSE(EqualsIgnoreCase("abc", "abd"));
   EXPECT_FALSE(HeaderNameIs("Accept", "accept"));
   EXPECT_TRUE(HeaderNameIs("accept", "accept"));
   EXPECT_TRUE(Differs("accept", "accepts"));
   EXPECT_TRUE(Differs("Accept", "accept"));
   EXPECT_FALSE(Differs("accept", "accept"));
   EXPECT_EQ(4u, Contains("keep-close", "-close"));
   EXPECT_EQ(0u, Contains("abc", ""));
   EXPECT_EQ(std::string_view::npos, Contains("Close", "close"));
}

TEST(HeaderUtilTest, ToLowerAsciiTouchesOnlyUpperCaseLetters)
{
   // Besides upper-case letters, the text holds the ASCII neighbours of both letter ranges and a
   // two-byte UTF-8 sequence; only A–Z may change.
   std::string text = "Keep-Alive, CLOSE @[`{\xC3\x89";
   std::string_view result = ToLowerAscii(text.data(), text.size());
   // The lowering happens in place: the returned view points into the same buffer.
   EXPECT_EQ(text.data(), result.data());
   EXPECT_EQ("keep-alive, close @[`{\xC3\x89", text);
}

TEST(HeaderUtilTest, ResponseHeadersWalkInOrderAndRewind)
{
   auto range = MakeResponseHeaders(
       {HeaderView(StatusPseudoHeader, "200"), HeaderView("Content-Type", "text/plain")});
   std::string walked;
   // Two passes over one range show that Reset rewinds it, so each header appears twice in
   // insertion order.
   for (int pass = 0; pass < 2; ++pass) {
      for (range->Reset(); !range->AtEnd(); range->Next()) {
         walked += std::string(range->Current().Name()) + "=" +
                   std::string(range->Current().Value()) + ";";
      }
   }
   EXPECT_EQ(":status=200;Content-Type=text/plain;:status=200;Content-Type=text/plain;", walked);
}

} // namespace
