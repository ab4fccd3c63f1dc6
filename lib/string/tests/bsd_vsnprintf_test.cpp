// The printf engine: conversions, bounded and allocating modes, positional
// arguments, and the locale's decimal point and digit grouping.
#include "../bsd_vsnprintf.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <float.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace
{

const char kFailed[] = "<failed>";

/*
 * Formats through the engine in allocating mode and in bounded mode with a
 * roomy buffer; both must return the same length and text, and a failure
 * must leave the allocating pointer null.
 */
std::string Format(const char *format, ...)
{
   va_list args;
   va_list copy;
   va_start(args, format);
   va_copy(copy, args);
   char *heap = NULL;
   int n = bsd_vsnprintf(&heap, 0, format, args);
   char fixed[4096];
   char *p = fixed;
   int m = bsd_vsnprintf(&p, sizeof fixed, format, copy);
   va_end(copy);
   va_end(args);
   EXPECT_EQ(n, m) << format;
   if (n < 0) {
      EXPECT_EQ(nullptr, heap) << format;
      return kFailed;
   }
   EXPECT_NE(nullptr, heap) << format;
   if (heap == NULL) {
      return kFailed;
   }
   std::string text(heap, (size_t)n);
   EXPECT_EQ('\0', heap[n]) << format;
   free(heap);
   if ((size_t)n < sizeof fixed) {
      EXPECT_EQ(text, std::string(fixed, (size_t)n)) << format;
   }
   return text;
}

// Bounded mode only: returns the engine's result, leaves buf as written.
int Bounded(char *buf, size_t size, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   int n = bsd_vsnprintf(&buf, size, format, args);
   va_end(args);
   return n;
}

struct Case {
   const char *format;
   std::string got;
   std::string want;
};
#define CASE(want, format, ...)                                                                    \
   Case                                                                                            \
   {                                                                                               \
      format, Format(format, ##__VA_ARGS__), want                                                  \
   }

void Check(const std::vector<Case> &cases)
{
   for (const Case &c : cases) {
      EXPECT_EQ(c.want, c.got) << "format \"" << c.format << "\"";
   }
}

TEST(PrintfEngine, IntegersAndLengthModifiers)
{
   Check({
       CASE("-2147483648", "%d", INT_MIN),
       CASE("4294967295", "%u", UINT_MAX),
       CASE("44", "%hhd", 300),
       CASE("255", "%hhu", -1),
       CASE("4464", "%hd", 70000),
       CASE("65535", "%hu", -1),
       CASE("-9223372036854775808", "%ld", LONG_MIN),
       CASE("1099511627776", "%lld", 1LL << 40),
       CASE("1099511627776", "%I64d", 1LL << 40),
       CASE("10000000000", "%I64x", 1LL << 40),
       CASE("1099511627776", "%qd", 1LL << 40),
       CASE("1099511627776", "%Ld", 1LL << 40),
       // An int read as a 64-bit value would not come back as -1.
       CASE("-1", "%I32d", -1),
       CASE("-1|x", "%I32d|%s", -1, "x"),
       CASE("-1099511627776", "%Id", (ssize_t) - (1LL << 40)),
       CASE("-1099511627776", "%zd", (ssize_t) - (1LL << 40)),
       CASE("1099511627776", "%Zu", (size_t)1 << 40),
       CASE("1099511627776", "%Iu", (size_t)1 << 40),
       CASE("-9223372036854775808", "%jd", INTMAX_MIN),
       CASE("-5", "%td", (ptrdiff_t)-5),
       CASE("1099511627776", "%D", 1L << 40),
       CASE("1000000000000000", "%O", 1L << 45),
       CASE("18446744073709551615", "%U", ULONG_MAX),
       CASE("0xff 0XFF 0377", "%#x %#X %#o", 255, 255, 255),
       CASE("0 0", "%#x %#o", 0, 0),
       CASE("[]", "[%.0d]", 0),
       CASE("0", "%#.0o", 0),
       CASE("  007", "%5.3d", 7),
       CASE("   07", "%05.2d", 7),
       CASE("-0042", "%05d", -42),
       CASE("-42  |", "%-05d|", -42),
       CASE("+5| 5", "%+d|% d", 5, 5),
       CASE("+5|+5", "%+ d|% +d", 5, 5),
       CASE("   42", "%*d", 5, 42),
       CASE("42   |", "%*d|", -5, 42),
       CASE("42", "%.*d", -3, 42),
       // Grouping in the C locale: its grouping string is empty.
       CASE("1234567", "%'d", 1234567),
   });
}

TEST(PrintfEngine, PointersAreBareUpperCaseHex)
{
   Check({
       CASE("1F", "%p", (void *)0x1f),
       CASE("1F", "%#p", (void *)0x1f),
       CASE("FFFFFFFFFFFFFFFF", "%p", (void *)UINTPTR_MAX),
       CASE("    1F|", "%6p|", (void *)0x1f),
       CASE("0", "%p", (void *)NULL),
   });
}

TEST(PrintfEngine, StringsAndCharacters)
{
   const char unterminated[3] = {'a', 'b', 'c'};
   const wchar_t surrogate[] = {(wchar_t)0xD800, 0};
   const wchar_t beyond[] = {L'a', (wchar_t)0x110000, (wchar_t)-1, 0};
   Check({
       CASE("(null)", "%s", (char *)NULL),
       CASE("(null)", "%S", (wchar_t *)NULL),
       CASE("(null)", "%ls", (wchar_t *)NULL),
       CASE("(nu", "%.3s", (char *)NULL),
       // A precision never keeps part of a character.
       CASE("     ", "%5.2s", "\xE2\x82\xAC"),
       CASE("ab", "%.3s", "ab\xE2\x82\xAC"),
       CASE("ab", "%.4s", "ab\xE2\x82\xAC"),
       CASE("ab\xE2\x82\xAC", "%.5s",
            "ab\xE2\x82\xAC"
            "x"),
       CASE("ab    |", "%-6.4s|", "ab\xE2\x82\xAC"),
       CASE("abc", "%.3s", unterminated),
       CASE("  abc", "%5s", "abc"),
       // Wide strings are encoded as UTF-8 by the engine, not the locale.
       CASE("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "%ls", L"a\u00e9\u20ac\U0001F600"),
       CASE("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "%S", L"a\u00e9\u20ac\U0001F600"),
       CASE("\xED\xA0\x80", "%ls", surrogate),
       CASE("a\xEF\xBF\xBD\xEF\xBF\xBD", "%ls", beyond),
       CASE("\xC3\xA9", "%.3ls", L"\u00e9\u00e9"),
       CASE("\xE2\x82\xAC", "%.5ls", L"\u20ac\u20ac"),
       CASE("\xE2\x82\xAC\xE2\x82\xAC", "%.6ls", L"\u20ac\u20ac"),
       CASE("", "%.3ls", L"\U0001F600"),
       CASE("", "%.0ls", L"abc"),
       CASE("  \xE2\x82\xAC|", "%5ls|", L"\u20ac"),
       CASE("x  x|", "%c%3c|", 'x', 'x'),
       CASE("x  |", "%-3c|", 'x'),
       CASE("AB", "%lc%C", (wint_t)L'A', (wint_t)L'B'),
   });
   // The C locale has no multibyte form for U+00E9: the whole call fails.
   EXPECT_EQ(kFailed, Format("ok %lc", (wint_t)0xE9));
}

TEST(PrintfEngine, UnknownConversionsPrintThemselves)
{
   Check({
       CASE("a|5", "%a|%d", 5),
       CASE("A", "%A"),
       CASE("    k", "%5k"),
       CASE("%", "%%"),
       CASE("%  |", "%-3%|"),
       CASE("y3", "%y%d", 3),
       CASE("100", "100%"),
       CASE("100", "100%-5"),
       CASE("", ""),
   });
}

TEST(PrintfEngine, FloatingPoint)
{
   Check({
       CASE("3.142", "%.3f", 3.14159),
       CASE("1.234568e+04", "%e", 12345.678),
       CASE("1.234568E+04", "%E", 12345.678),
       CASE("1.000000e+100", "%e", 1e100),
       CASE("1e+100", "%.15g", 1e100),
       CASE("99999.9", "%g", 99999.95),
       CASE("0.0001234", "%g", 0.0001234),
       CASE("1e-05", "%g", 1e-5),
       CASE("1E-10", "%G", 1e-10),
       CASE("1.00000", "%#g", 1.0),
       CASE("1e+06 100000", "%g %g", 1e6, 1e5),
       CASE("2", "%.0g", 1.5),
       CASE("1.", "%#.0f", 1.0),
       CASE("1e+04 1.e+04", "%.0e %#.0e", 12345.0, 12345.0),
       CASE("0.000000 0.000000e+00 0", "%f %e %g", 0.0, 0.0, 0.0),
       CASE("-0.000000", "%f", -0.0),
       CASE("-000003.50", "%010.2f", -3.5),
       CASE("2.5     |", "%-8.1f|", 2.5),
       CASE("+1.0e+00", "%+.1e", 1.0),
       CASE("0.00", "%.2f", 0.001),
       CASE("1.500000", "%Lf", 1.5L),
       CASE("1.5", "%I64g", 1.5L),
       CASE("1.500000", "%.*f", -1, 1.5),
       CASE("    3.14", "%*.*f", 8, 2, 3.14159),
       // The converter gives at most 17 significant digits.
       CASE("1.0000000000000001000e-01", "%.19e", 0.1),
   });
}

TEST(PrintfEngine, InfinityAndNanSpellings)
{
   Check({
       CASE("inf", "%f", INFINITY),
       CASE("-inf", "%f", -INFINITY),
       CASE("NAN", "%E", NAN),
       CASE("inf nan INF", "%e %g %G", INFINITY, NAN, INFINITY),
       CASE("-INF", "%F", -INFINITY),
       CASE("-nan", "%f", -NAN),
       CASE("nan", "%.3f", NAN),
       CASE("+inf", "%+f", INFINITY),
       // Zero padding is meaningless for a word: blanks instead.
       CASE("   inf", "%06f", INFINITY),
       CASE("inf   |", "%-6e|", INFINITY),
       CASE("inf", "%Lf", (long double)INFINITY),
   });
}

TEST(PrintfEngine, PositionalArguments)
{
   Check({
       CASE("b a", "%2$s %1$s", "a", "b"),
       CASE("2.5 7 x", "%3$.1f %1$d %2$s", 7, "x", 2.5),
       CASE("1.500000 3", "%2$Lf %1$d", 3, 1.5L),
       CASE("    3.14", "%1$*2$.*3$f", 3.14159, 8, 2),
       // Unnumbered directives go on from the last numbered one.
       CASE("b c", "%2$s %s", "a", "b", "c"),
       // Argument 2 is never named: it is read as an int to reach 3.
       CASE("x 7", "%3$s %1$d", 7, 99, "x"),
       CASE("987654321", "%9$s%8$s%7$s%6$s%5$s%4$s%3$s%2$s%1$s", "1", "2", "3", "4", "5", "6", "7",
            "8", "9"),
       // More than 7 arguments of mixed types, beyond the inline tables.
       CASE("x 1.5 1099511627776 2.25 c 1F 12 -3 300 last",
            "%10$s %9$.1f %8$lld %7$.2Lf %6$c %5$p %4$x %3$hd %2$d %1$s", "last", 300, -3, 0x12,
            (void *)0x1f, 'c', 2.25L, 1LL << 40, 1.5, "x"),
   });
}

TEST(PrintfEngine, CountStoresThroughTheNamedSize)
{
   int i = -1;
   signed char hh = -1;
   short h = -1;
   long l = -1;
   long long ll = -1;
   size_t z = 0;
   intmax_t j = -1;
   EXPECT_EQ("abc", Format("abc%n", &i));
   EXPECT_EQ(3, i);
   EXPECT_EQ(300u, Format("%300d%hhn", 1, &hh).size());
   EXPECT_EQ((signed char)300, hh);
   EXPECT_EQ(70000u, Format("%70000d%hn%ln%lln%zn%jn", 1, &h, &l, &ll, &z, &j).size());
   EXPECT_EQ((short)70000, h);
   EXPECT_EQ(70000, l);
   EXPECT_EQ(70000, ll);
   EXPECT_EQ(70000u, z);
   EXPECT_EQ(70000, j);
   EXPECT_EQ("b a", Format("%2$s%3$n %1$s", "a", "b", &i));
   EXPECT_EQ(1, i);

   // The count includes what a bounded buffer dropped.
   char buf[4];
   EXPECT_EQ(10, Bounded(buf, sizeof buf, "%s%n", "abcdefghij", &i));
   EXPECT_EQ(10, i);
}

TEST(PrintfEngine, BoundedModeStoresSizeMinusOneAndCountsTheRest)
{
   const char twenty[] = "abcdefghijklmnopqrst";
   struct {
      size_t size;
      const char *stored; // null: nothing at all is written
   } cases[] = {
       {0, NULL},    {1, ""},      {10, "abcdefghi"}, {20, "abcdefghijklmnopqrs"},
       {21, twenty}, {30, twenty},
   };
   for (const auto &c : cases) {
      char buf[32];
      memset(buf, '#', sizeof buf);
      EXPECT_EQ(20, Bounded(buf, c.size, "%s", twenty)) << "size " << c.size;
      size_t used = 0;
      if (c.stored != NULL) {
         EXPECT_STREQ(c.stored, buf) << "size " << c.size;
         used = strlen(c.stored) + 1;
      }
      for (size_t k = used; k < sizeof buf; k++) {
         ASSERT_EQ('#', buf[k]) << "size " << c.size << " byte " << k;
      }
   }

   // The engine cuts at size - 1 bytes; a character boundary is the
   // bounded formatters' business.
   char buf[3];
   EXPECT_EQ(6, Bounded(buf, sizeof buf, "\xE2\x82\xAC\xE2\x82\xAC"));
   EXPECT_STREQ("\xE2\x82", buf);

   // Widths beyond the buffer are counted, not written.
   char small[8];
   EXPECT_EQ(100000000, Bounded(small, sizeof small, "%100000000d", 1));
   EXPECT_STREQ("       ", small);
   // A total beyond the largest int cannot be returned: the call fails,
   // leaving what it stored terminated.
   EXPECT_EQ(INT_MAX, Bounded(small, sizeof small, "%2147483647d", 1));
   memset(small, '#', sizeof small);
   EXPECT_EQ(-1, Bounded(small, sizeof small, "%2147483647d%d", 1, 2));
   EXPECT_STREQ("       ", small);
}

TEST(PrintfEngine, AllocatingModeGrowsForLongOutput)
{
   // Lengths around the 64-byte steps of the first buffer and far beyond.
   for (size_t n : {0, 1, 60, 61, 62, 63, 64, 65, 127, 128, 129, 1000, 4095, 4096, 100000}) {
      std::string text(n, 'x');
      if (n > 0) {
         text[n / 2] = 'm';
      }
      EXPECT_EQ("<" + text + ">", Format("<%s>", text.c_str())) << "length " << n;
   }
   EXPECT_EQ(std::string(100000, ' ') + "7", Format("%100001d", 7));

   // Many directives, each several pieces, reusing two numbered arguments.
   std::string format;
   std::string want;
   for (int i = 0; i < 300; i++) {
      format += "[%1$-20s|%2$020d]";
      want += "[ab                  |00000000000000000001]";
   }
   EXPECT_EQ(want, Format(format.c_str(), "ab", 1));
}

// Where the engine and the C library agree -- plain integer and float
// conversions within 17 significant digits -- their outputs must be equal.
TEST(PrintfEngine, PlainNumbersMatchTheCLibrary)
{
   const char *intFormats[] = {"%d",    "%5d",    "%-5d|", "%05d",  "%+d",   "% d", "%.3d", "%.0d",
                               "%8.3d", "%08.3d", "%x",    "%#x",   "%X",    "%#X", "%#o",  "%o",
                               "%u",    "%#5x",   "%#05x", "%#.3o", "% 05d", "%i",  "%hd",  "%hhx"};
   const int ints[] = {0, 1, -1, 7, 42, -42, 255, 4096, INT_MAX, INT_MIN, 123456789};
   for (const char *f : intFormats) {
      for (int v : ints) {
         char want[256];
         snprintf(want, sizeof want, f, v);
         EXPECT_EQ(want, Format(f, v)) << "format \"" << f << "\" value " << v;
      }
   }

   const char *longFormats[] = {"%ld", "%lx", "%lu",  "%lo",   "%lld",     "%llX", "%jd",
                                "%zu", "%zd", "%#lo", "%20ld", "%-20lld|", "%+ld"};
   const long long longs[] = {0, 1, -1, LLONG_MAX, LLONG_MIN, 1LL << 40, -(1LL << 33)};
   for (const char *f : longFormats) {
      for (long long v : longs) {
         char want[256];
         snprintf(want, sizeof want, f, v);
         EXPECT_EQ(want, Format(f, v)) << "format \"" << f << "\" value " << v;
      }
   }

   // Not "%#.3g": the C library drops the zeros that '#' keeps when the
   // value rounds up to a new power of ten (1.e+03 for 999.9995).
   const char *floatFormats[] = {
       "%f",      "%.0f",  "%.1f", "%.2f",   "%.3f",   "%10.4f", "%-10.2f|", "%+f",   "% f",
       "%010.3f", "%#.0f", "%e",   "%.0e",   "%.1e",   "%.3e",   "%.10e",    "%E",    "%#e",
       "%#.0e",   "%g",    "%.0g", "%.1g",   "%.2g",   "%.3g",   "%.10g",    "%.15g", "%.17g",
       "%G",      "%#g",   "%+g",  "%12.5e", "%-12g|", "%.15f",  "%.16e",    "%F"};
   const double doubles[] = {0.0,        -0.0,    1,      -1,        0.5,      1.5,
                             2.5,        0.1,     0.3,    1.0 / 3,   2.0 / 3,  3.14159265358979,
                             123456.789, 1e-5,    1e-4,   9.9999e-5, 1e15,     1e16,
                             1e17,       1e22,    1e23,   1e100,     1e-100,   1e-300,
                             DBL_MAX,    DBL_MIN, 5e-324, 999.9995,  99999.95, 0.000123456,
                             9.9999999,  0.125,   0.05,   0.15,      0.45,     6.02214076e23};
   for (const char *f : floatFormats) {
      for (double v : doubles) {
         char want[512];
         snprintf(want, sizeof want, f, v);
         EXPECT_EQ(want, Format(f, v)) << "format \"" << f << "\" value " << v;
      }
   }
}

} // namespace
