// The placeholder grammar, the argument writers and the number conversions.
#include "core/ErrorCategories.h"
#include "core/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Cadu;

namespace
{

// One template run against plain string arguments, with the exact text expected and whether format
// error 3 must be reported.
struct GrammarCase {
   const char *templ;
   std::vector<std::string> args;
   const char *expected;
   bool error; // Format error 3 expected
};

// Traced from the rows: "{{" and "}}" write single braces. An empty, zero or non-numeric index
// takes arguments in order, and after "{2}" it takes the second again. Indexes read like strtoull,
// so "{ 2}", "{+2}" and "{2x}" mean 2, while "{-1}" and an overflowing index fail. A lone
// unmatched brace takes the next argument. An index past the argument count stops output at that
// placeholder and sets error 3, keeping the text before it.
const GrammarCase grammarCases[] = {
    {"Unknown interface: {1}", {"com.foo"}, "Unknown interface: com.foo", false},
    {"no placeholders", {}, "no placeholders", false},
    {"", {"a"}, "", false},
    {"{{x}}", {}, "{x}", false},
    {"{{{1}}}", {"v"}, "{v}", false},
    {"{}-{}", {"a", "b"}, "a-b", false},
    {"{2}{}", {"a", "b"}, "bb", false},
    {"{2} {}", {"a", "b"}, "b b", false},
    {"{1}{1}{1}", {"a"}, "aaa", false},
    {"{0}{0}", {"a", "b"}, "ab", false},
    {"{name}{other}", {"a", "b"}, "ab", false},
    {"{3}{1}", {"a", "b", "c"}, "ca", false},
    {"{1:s}", {"abc"}, "abc", false},
    {"a{3}b", {"x", "y"}, "a", true},
    {"{}{}{}", {"x", "y"}, "xy", true},
    {"{1}", {}, "", true},
    {"keep {1} but not {2} or rest", {"one"}, "keep one but not ", true},
    {"ab{1", {"X"}, "abX", false},
    {"a}1", {"X"}, "aX", false},
    {"a}", {"X"}, "aX", false},
    {"a{", {"X"}, "aX", false},
    {"{ 2}", {"a", "b"}, "b", false},
    {"{+2}", {"a", "b"}, "b", false},
    {"{-1}", {"a"}, "", true},
    {"{99999999999999999999999}", {"a"}, "", true},
    {"{2x}", {"a", "b"}, "b", false},
    {"{1:}", {"a"}, "a", false},
    {"x}}y{{z", {}, "x}y{z", false},
};

// A fresh error per case is needed because the format calls never clear an error that is already
// set.
TEST(FormatTest, TemplateGrammar)
{
   for (const GrammarCase &c : grammarCases) {
      std::error_code error;
      std::string text = FormatImplContainer(c.templ, c.args, error);
      EXPECT_EQ(c.expected, text) << c.templ;
      if (c.error) {
         EXPECT_EQ(std::error_code(3, GetFormatCategory()), error) << c.templ;
      } else {
         EXPECT_FALSE(error) << c.templ;
      }
   }
}

TEST(FormatTest, StreamFormKeepsWhatWasWrittenAndNeverClearsTheError)
{
   std::ostringstream out;
   out << "before:";
   std::string a = "A";
   FormatArg args[] = {MakeFormatArg(a)};
   std::error_code error;
   // Only one argument is given, so "{2}" fails: "A|" is already written and stays, while "|tail"
   // is never written.
   FormatImpl(out, "{1}|{2}|tail", args, 1, error);
   EXPECT_EQ("before:A|", out.str());
   EXPECT_EQ(std::error_code(3, GetFormatCategory()), error);

   // A later successful call leaves an earlier error in place.
   FormatImpl(out, "ok", args, 1, error);
   // Only the value is checked; the category is the one asserted just above.
   EXPECT_EQ(3, error.value());
}

// Forty arguments show the container form has no limit of thirty-two. "{41}" is past the end:
// "a40" is still written, then error 3 is set.
TEST(FormatTest, ContainerFormatsMoreThanThirtyTwoArguments)
{
   std::vector<std::string> args;
   for (int i = 1; i <= 40; ++i) {
      args.push_back("a" + std::to_string(i));
   }
   std::error_code error;
   EXPECT_EQ("a1 a33 a40", FormatImplContainer("{1} {33} {40}", args, error));
   EXPECT_FALSE(error);
   EXPECT_EQ("a40", FormatImplContainer("{40}{41}", args, error));
   EXPECT_EQ(3, error.value());
}

// The spec after ':' is applied with a conversion matched to the argument's type. A -1 int prints
// as 32-bit "FFFFFFFF", a -1 long long as 64-bit. A double defaults to six decimals, and ".2" sets
// the precision. A bool prints as 1 or 0. Strings left-justify with "-" and are cut by ".1". A
// string_view prints only its own length. An unset optional prints a fixed text. An error_code
// prints "name:value" without its message.
TEST(FormatTest, TypedArgumentWriters)
{
   struct {
      std::string text;
      const char *expected;
   } cases[] = {
       {Format("{1:x}", 255LL), "ff"},
       {Format("{1:05}", 42LL), "00042"},
       {Format("{1:05}", 42), "00042"},
       {Format("{1}", -7LL), "-7"},
       {Format("{1}", std::numeric_limits<long long>::min()), "-9223372036854775808"},
       {Format("{1:X}", -1), "FFFFFFFF"},
       {Format("{1:x}", -1LL), "ffffffffffffffff"},
       {Format("{1:lx}", 255LL), "ff"},
       {Format("{1}", 2.5), "2.500000"},
       {Format("{1:.2}", 2.5), "2.50"},
       {Format("{1:e}", 1000.0), "1.000000e+03"},
       {Format("{1:8.3f}", 3.14159), "   3.142"},
       {Format("{1}", true), "1"},
       {Format("{1}", false), "0"},
       {Format("{1}", size_t(18446744073709551615ULL)), "18446744073709551615"},
       {Format("{1:5}", 7u), "    7"},
       {Format("{1}", 12L), "12"},
       {Format("{1:s}", std::string("ab")), "ab"},
       {Format("{1:-5}|", std::string("ab")), "ab   |"},
       {Format("{1:5}", std::string("ab")), "   ab"},
       {Format("{1:.1}", std::string("ab")), "a"},
       {Format("{1:-5}|", "ab"), "ab   |"},
       {Format("{1}", static_cast<const char *>("c-string")), "c-string"},
       {Format("{1}", std::string_view("view-of-more", 4)), "view"},
       {Format("{1:3}", std::string_view("view-of-more", 2)), " vi"},
       {Format("{1}", boost::optional<std::string>("set")), "set"},
       {Format("{1:x}", boost::optional<std::string>()), "optinal<T> is unset"},
       {Format("{1}", std::optional<std::string>()), "optinal<T> is unset"},
       {Format("{1}", std::error_code(3, GetFormatCategory())), "Cadu Format Error:3"},
       {Format("{1}-{2}-{3}", std::string("a"), 2, "c"), "a-2-c"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.expected, c.text);
   }
}

TEST(FormatTest, SpecsThatWouldMisreadTheArgumentFallBackToTheDefault)
{
   // A conversion of another type, an argument-consuming "*", a second
   // conversion or a spec too long for a conversion is not handed to printf.
   EXPECT_EQ("42", Format("{1:s}", 42LL));
   EXPECT_EQ("42", Format("{1:n}", 42LL));
   EXPECT_EQ("42", Format("{1:*}", 42));
   EXPECT_EQ("42", Format("{1:d%s}", 42));
   EXPECT_EQ("42", Format("{1:0000000000000000000005}", 42));
   // A double given an integer conversion falls back to the default six-decimal text, 2.500000.
   EXPECT_EQ("2.500000", Format("{1:d}", 2.5));
   EXPECT_EQ("7", Format("{1:f}", 7));
   EXPECT_EQ("ab", Format("{1:%n}", std::string("ab")));
   EXPECT_EQ("ab", Format("{1:*}", std::string("ab")));
   EXPECT_EQ("ab", Format("{1:-0000000000000005}", std::string("ab")));
}

// The output is 100 and 200 characters long, so a wide field is written in full.
TEST(FormatTest, WideSpecsAreNeverCut)
{
   EXPECT_EQ(std::string(99, ' ') + "1", Format("{1:100}", 1));
   EXPECT_EQ(std::string(199, ' ') + "x", Format("{1:200}", std::string("x")));
}

// FormatWithPrintfSpec takes the spec alone, without braces or ':'. An empty spec gives the
// default text, including "nan" and "-inf".
TEST(FormatTest, NumberWritersHonourTheirSpec)
{
   struct {
      std::string spec;
      double value;
      const char *expected;
   } cases[] = {
       {"", std::nan(""), "nan"},
       {"", -std::numeric_limits<double>::infinity(), "-inf"},
       {"+", 1.0, "+1.000000"},
       {"g", 0.5, "0.5"},
   };
   for (const auto &c : cases) {
      std::ostringstream out;
      FormatWithPrintfSpec(out, c.spec, c.value);
      EXPECT_EQ(c.expected, out.str()) << c.spec;
   }
   // The three writes share one stream. 4294967296 needs more than 32 bits and prints whole, "#o"
   // of 8 gives "010", and true gives "1". The split literal marks where the last write begins.
   std::ostringstream out;
   FormatWithPrintfSpec(out, "", 4294967296UL);
   FormatWithPrintfSpec(out, "#o", 8);
   FormatWithPrintfSpec(out, "", true);
   EXPECT_EQ("4294967296010"
             "1",
             out.str());
}

// The parser returns the value and reports how many characters it read, including leading blanks
// and a sign.
TEST(FormatTest, ParseUnsignedDecimalReadsLikeStrtoull)
{
   struct {
      std::string text;
      uint64_t value;
      size_t consumed;
   } cases[] = {
       {"12", 12, 2},
       {"12abc", 12, 2},
       {"  7", 7, 3},
       {"+5", 5, 2},
       {"abc", 0, 0},
       {"", 0, 0},
       {"18446744073709551615", 18446744073709551615ULL, 20},
       // Only the first twenty characters are read.
       {"123456789012345678901234", 12345678901234567890ULL, 20},
       {"-1", 18446744073709551615ULL, 2},
   };
   for (const auto &c : cases) {
      // Starting consumed at 99 proves that it is written even when no digit is read, in which
      // case 0 is reported.
      size_t consumed = 99;
      // "-1" wraps to the largest uint64_t, as strtoull does, and consumes two characters.
      EXPECT_EQ(c.value, ParseUnsignedDecimal(c.text, &consumed)) << c.text;
      EXPECT_EQ(c.consumed, consumed) << c.text;
   }
   // Only the view's single character "3" is read, not the digits after it in memory. The count
   // argument may be left out.
   EXPECT_EQ(3u, ParseUnsignedDecimal(std::string_view("345", 1)));
}

TEST(FormatTest, SliceStringViewClipsToTheView)
{
   struct {
      size_t begin, end;
      const char *expected;
   } cases[] = {
       {0, 3, "abc"}, {1, 3, "bc"}, {2, 100, "cdef"}, {4, 2, "ef"},
       {6, 7, ""},    {9, 1, ""},   {3, 3, ""},
   };
   for (const auto &c : cases) {
      // An end past the view is clipped, so {2,100} gives "cdef". A begin at or past the end gives
      // an empty slice.
      EXPECT_EQ(c.expected, SliceStringView("abcdef", c.begin, c.end)) << c.begin << "," << c.end;
   }
}

} // namespace
