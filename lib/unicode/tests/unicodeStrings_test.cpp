// Code-point string operations, validation, escaping and the conversions into
// and out of UTF-8.
#include "ForkedChild.h"
#include "NoCoreDump.h"
#include "Take.h"
#include "unicode.h"
#include "../unicodeInt.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>

using PevoTest::Take;

namespace
{

// Indexes into this string count code points, so the é at index 1 covers bytes 1 and 2, and every
// later index sits one byte before its byte offset.
const char hello[] = "h\xC3\xA9llo"; // héllo: five code points, six bytes

// Unicode_Substr takes its start and length in code points: start 1 with length 3 gives the two
// bytes of é plus "ll". A start at or past the five code points gives an empty string, and a
// length of -1, or one that runs past the end, stops at the end.
TEST(UnicodeSubstr, CountsCodePointsAndClampsTheRange)
{
   struct Case {
      UnicodeIndex start, length;
      const char *expected;
   } cases[] = {
       {1, 3, "\xC3\xA9ll"}, {9, 2, ""}, {2, -1, "llo"}, {0, 100, hello}, {4, 1, "o"}, {5, 1, ""},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.expected, Take(Unicode_Substr(hello, c.start, c.length)))
          << c.start << "," << c.length;
   }
}

// Both finders return an index counted in code points from the start of the whole string, not from
// the start of the searched range, and -1 when there is no match. The needle is first cut to its
// own range.
TEST(UnicodeFind, FirstAndLastOccurrenceByCodePoint)
{
   struct Case {
      bool last;
      const char *str;
      UnicodeIndex start, length;
      const char *needle;
      UnicodeIndex needleStart, needleLength;
      UnicodeIndex expected;
   } cases[] = {
       {false, "/a/b", 1, -1, "/", 0, -1, 2},
       {true, "/a/b", 0, -1, "/", 0, -1, 2},
       {true, "/a/b", 0, -1, "x", 0, -1, -1},
       {false, "/a/b", 0, -1, "/", 0, -1, 0},
       // Multi-byte text: indexes are code points, not bytes.
       {false, "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", 1, -1, "\xC3\xA9", 0, -1, 2},
       {true, "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", 0, -1, "\xC3\xA9t", 0, -1, 4},
       {false,
        "\xE2\x82\xAC"
        "1\xE2\x82\xAC"
        "2",
        0, -1,
        "x\xE2\x82\xAC"
        "2",
        1, -1, 2},
       // The needle range must lie inside the searched range.
       {false, "abcabc", 0, 3, "bc", 0, -1, 1},
       {true, "abcabc", 0, 3, "bc", 0, -1, 1},
       {false, "abcabc", 4, 2, "abc", 0, -1, -1},
       // An empty needle range gives the searched range's start, for both directions.
       {false, "abc", 1, -1, "zz", 0, 0, 1},
       {true, "abc", 2, -1, "", 0, -1, 2},
   };
   // In the euro case the needle "x€2" taken from code point 1 is "€2". It starts at code point 2
   // of "€1€2" although its bytes start at byte 4, because each € is three bytes.
   for (const Case &c : cases) {
      UnicodeIndex got = c.last ? Unicode_FindLastSubstrInRange(c.str, c.start, c.length, c.needle,
                                                                c.needleStart, c.needleLength)
                                : Unicode_FindSubstrInRange(c.str, c.start, c.length, c.needle,
                                                            c.needleStart, c.needleLength);
      EXPECT_EQ(c.expected, got) << c.str << " / " << c.needle << (c.last ? " (last)" : "");
   }
}

// Unicode_CompareRange returns -1, 0 or 1, and a string that is a prefix of the other sorts first.
// After folding, "Straße" meets 's' with ß (U+00DF) and so sorts above it. The dotted capital I
// (U+0130) stays above 'i' because it is left unfolded.
TEST(UnicodeCompare, SimpleCaseFoldingOnly)
{
   struct Case {
      const char *a;
      const char *b;
      bool ignoreCase;
      int expected;
   } cases[] = {
       {"abc", "abc", false, 0},
       {"abc", "abd", false, -1},
       {"abd", "abc", false, 1},
       {"ab", "abc", false, -1},
       {"ABC", "abc", true, 0},
       {"ABC", "abc", false, -1},
       // Sigma in all three forms folds to one.
       {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", true, 0},
       // No full folding: sharp s is not "ss".
       {"Stra\xC3\x9F"
        "e",
        "STRASSE", true, 1},
       // The Kelvin sign folds to k, fullwidth A to fullwidth a, A-grave to a-grave.
       {"\xE2\x84\xAA", "k", true, 0},
       {"\xEF\xBC\xA1", "\xEF\xBD\x81", true, 0},
       {"\xC3\x80", "\xC3\xA0", true, 0},
       // Turkic dotted capital I does not fold.
       {"\xC4\xB0", "i", true, 1},
       // At a difference a surrogate pair counts as its code point, so U+1F600 sorts above U+FF5A.
       {"\xF0\x9F\x98\x80", "\xEF\xBD\x9A", false, 1},
   };
   // Case is ignored only when asked: without it 'A' (0x41) sorts below 'a' (0x61), so "ABC"
   // against "abc" gives -1.
   for (const Case &c : cases) {
      EXPECT_EQ(c.expected, Unicode_CompareRange(c.a, 0, -1, c.b, 0, -1, c.ignoreCase))
          << c.a << " vs " << c.b;
   }
   // Ranges are code points: "é" of "héllo" against the É of "XÉ".
   EXPECT_EQ(0, Unicode_CompareRange(hello, 1, 1, "X\xC3\x89", 1, 1, true));
   // Range 2,2 of "héllo" is "ll". It equals the whole of "ll" taken with a length of -1.
   EXPECT_EQ(0, Unicode_CompareRange(hello, 2, 2, "ll", 0, -1, false));
}

// Every byte below 0x20, every byte from 0x7F up, and the backslash become \xHH in upper-case hex.
// Other bytes are kept, so "plain ~text" comes back unchanged.
TEST(UnicodeEscape, UnprintableBytesAndBackslashBecomeHex)
{
   // The lone 0xC3 is escaped as one byte even though the encoding is UTF-8, because escaping
   // never decodes.
   EXPECT_EQ("A\\x5C\\xC3\\x0A", Take(Unicode_EscapeBuffer("A\\\xC3\n", 4, ENCODING_UTF8)));
   // An explicit length of 4 lets the escape run past the embedded NUL, which shows as \x00.
   EXPECT_EQ("a\\x00b\\x7F", Take(Unicode_EscapeBuffer("a\0b\x7F", 4, ENCODING_UTF8)));
   EXPECT_EQ("plain ~text", Take(Unicode_EscapeBuffer("plain ~text", -1, ENCODING_UTF8)));
   // A length of -1 on UTF-16 text runs to the NUL unit.
   const uint16_t wide[] = {'h', 'i', 0};
   // With -1 the length comes from Unicode_LengthInBytes, which counts 16-bit units up to the zero
   // unit: 2 units, so 4 bytes. Each byte is then escaped on its own, so the zero bytes of the
   // units show as \x00.
   EXPECT_EQ("h\\x00i\\x00", Take(Unicode_EscapeBuffer(wide, -1, ENCODING_UTF16LE)));
}

// Unicode_IsValidUtf8 runs the table-driven state machine. Unicode_LengthInCodePoints walks
// UnicodeUtf8Decode, which checks only lead ranges, continuation bytes, truncation and overlong
// forms.
TEST(UnicodeValidation, StrictValidatorAgainstLenientDecoder)
{
   // An encoded surrogate: one code point to the decoder, invalid to the validator.
   EXPECT_FALSE(Unicode_IsValidUtf8("\xED\xA0\x80"));
   EXPECT_EQ(1, Unicode_LengthInCodePoints("\xED\xA0\x80"));

   struct Case {
      const char *bytes;
      bool valid;
      UnicodeIndex codePoints;
   } cases[] = {
       {"", true, 0},
       {hello, true, 5},
       {"\xF0\x9F\x98\x80", true, 1},
       {"\xF4\x8F\xBF\xBF", true, 1},  // U+10FFFF
       {"\xF4\x90\x80\x80", false, 1}, // above U+10FFFF: the decoder lets it through
       {"\xC0\xAF", false, -1},        // overlong '/'
       {"\xE0\x80\xAF", false, -1},    // overlong, three bytes
       {"\xF0\x80\x80\xAF", false, -1},
       {"\x80", false, -1}, // stray continuation
       {"\xC3", false, -1}, // truncated at the end
       {"\xE2\x82", false, -1},
       {"\xF5\x80\x80\x80", false, -1},
       {"\xEF\xBF\xBF", true, 1},
   };
   // The codePoints column is -1 exactly where the decoder fails. The row above U+10FFFF still
   // decodes, because F4 is an allowed lead and 0x110000 passes the minimum check.
   for (const Case &c : cases) {
      EXPECT_EQ(c.valid, Unicode_IsValidUtf8(c.bytes))
          << Take(Unicode_EscapeBuffer(c.bytes, -1, 0));
      EXPECT_EQ(c.codePoints, Unicode_LengthInCodePoints(c.bytes))
          << Take(Unicode_EscapeBuffer(c.bytes, -1, 0));
   }
   // A length of 2 limits the check to "ab". With 3 the machine ends while still waiting for a
   // continuation byte, outside the accept state, so the answer is false.
   EXPECT_TRUE(Unicode_IsValidUtf8WithLength("ab\xC3", 2));
   EXPECT_FALSE(Unicode_IsValidUtf8WithLength("ab\xC3", 3));

   // A null buffer counts as valid before the encoding is even looked at.
   EXPECT_TRUE(Unicode_IsBufferValid(nullptr, -1, ENCODING_UTF8));
   EXPECT_TRUE(Unicode_IsBufferValid("abc", -1, ENCODING_US_ASCII));
   EXPECT_FALSE(Unicode_IsBufferValid(hello, -1, ENCODING_US_ASCII));
   EXPECT_FALSE(Unicode_IsBufferValid("\xED\xA0\x80", 3, ENCODING_UTF8));
   // ISO-8859-1 takes the default branch of Unicode_IsBufferValid, so CodeSet_IsValid decides on
   // the byte 0xE9.
   EXPECT_TRUE(Unicode_IsBufferValid("caf\xE9", 4, Unicode_EncodingNameToEnum("ISO-8859-1")));
}

// Out of UTF-8, US-ASCII refuses the whole string if any byte is 0x80 or more, and a null input
// gives null.
TEST(UnicodeConversion, OutOfUtf8)
{
   EXPECT_EQ(nullptr, Unicode_GetAllocBytes("caf\xC3\xA9", ENCODING_US_ASCII));
   EXPECT_EQ("cafe", Take((char *)Unicode_GetAllocBytes("cafe", ENCODING_US_ASCII)));
   EXPECT_EQ(nullptr, Unicode_GetAllocBytes(nullptr, ENCODING_UTF8));

   size_t length = 0;
   // A length of 5 stops before "!". "caf" and the two bytes of é become four Latin-1 bytes.
   char *latin1 = (char *)Unicode_GetAllocBytesWithLength(
       "caf\xC3\xA9!", Unicode_EncodingNameToEnum("latin1"), 5, &length);
   EXPECT_EQ(4u, length);
   EXPECT_EQ("caf\xE9", Take(latin1));
   // Strict: a character the target lacks gives null.
   EXPECT_EQ(nullptr, Unicode_GetAllocBytes("\xE2\x82\xAC", Unicode_EncodingNameToEnum("latin1")));

   // UTF-16LE goes through CodeSet_Utf8ToUtf16le. The reported length is 4 bytes for two units,
   // and the check reads 6 bytes so that it also sees the two-byte zero terminator.
   char *wide = (char *)Unicode_GetAllocBytesWithLength("h\xC3\xA9", ENCODING_UTF16LE, -1, &length);
   ASSERT_NE(nullptr, wide);
   EXPECT_EQ(std::string("h\0\xE9\0\0\0", 6), std::string(wide, 6));
   EXPECT_EQ(4u, length);
   free(wide);
}

// Into UTF-8, a surrogate pair joins into one four-byte sequence, and bytes that cannot be read
// are replaced rather than refused.
TEST(UnicodeConversion, IntoUtf8Substitutes)
{
   const uint16_t wide[] = {'h', 0xE9, 0xD83D, 0xDE00, 0};
   EXPECT_EQ("h\xC3\xA9\xF0\x9F\x98\x80", Take(Unicode_Alloc(wide, ENCODING_UTF16LE)));
   // Encoding 8 is the ISO-8859-1 row of the table. The length of 4 leaves "xyz" out, and 0xE9
   // becomes C3 A9.
   EXPECT_EQ("caf\xC3\xA9", Take(Unicode_AllocWithLength("caf\xE9xyz", 4, 8)));
   // "a\xFF b" fails validation, so it misses the copying shortcut. The converter then substitutes
   // U+FFFD, the bytes EF BF BD, for the 0xFF.
   EXPECT_EQ("a\xEF\xBF\xBD"
             "b",
             Take(Unicode_Alloc("a\xFF"
                                "b",
                                ENCODING_UTF8)));
   EXPECT_EQ(nullptr, Unicode_Alloc(nullptr, ENCODING_UTF8));

   char *list[] = {(char *)"one", nullptr, (char *)"caf\xE9", nullptr};
   // With -1 the count is the elements before the first null plus one, here 2. Unicode_Alloc turns
   // the null element into a null entry, so only entry 0 needs freeing.
   char **utf8 = Unicode_AllocList(list, -1, 8);
   // A negative count takes the elements up to the first null and that null.
   EXPECT_STREQ("one", utf8[0]);
   EXPECT_EQ(nullptr, utf8[1]);
   free(utf8[0]);
   free(utf8);
   // A count of 3 converts past the first null: entry 1 is null and entry 2 holds "café" in UTF-8.
   utf8 = Unicode_AllocList(list, 3, 8);
   EXPECT_STREQ("caf\xC3\xA9", utf8[2]);
   free(utf8[0]);
   free(utf8[2]);
   free(utf8);
}

// The terminator is not counted: two 16-bit units give 4, three 32-bit units give 12, and UTF-8
// counts bytes, 6 for "héllo".
TEST(UnicodeMeasure, LengthInBytesByUnitWidth)
{
   const uint16_t wide[] = {'a', 'b', 0};
   const uint32_t wider[] = {'a', 'b', 'c', 0};
   EXPECT_EQ(4u, Unicode_LengthInBytes(wide, ENCODING_UTF16LE));
   EXPECT_EQ(12u, Unicode_LengthInBytes(wider, ENCODING_UTF32));
   EXPECT_EQ(6u, Unicode_LengthInBytes(hello, ENCODING_UTF8));
}

TEST(UnicodeJoinAndReplace, BuildNewStrings)
{
   // Unicode_Join appends its arguments up to the null one, and a null first argument gives null.
   EXPECT_EQ("a/b\xC3\xA9/c", Take(Unicode_Join("a", "/", "b\xC3\xA9", "/c", nullptr)));
   EXPECT_EQ(nullptr, Unicode_Join(nullptr, "x", nullptr));
   // Ranges are code points on both sides: position 1 of "héllo", the é, is replaced by position 1
   // of "XEX".
   EXPECT_EQ("hEllo", Take(Unicode_ReplaceRange(hello, 1, 1, "XEX", 1, 1)));
   EXPECT_EQ("h\xC3\xA9\xE2\x82\xAC",
             Take(Unicode_ReplaceRange(hello, 2, -1, "\xE2\x82\xAC", 0, -1)));
   // A range length of 0 inserts without removing anything.
   EXPECT_EQ("<"
             "h\xC3\xA9llo",
             Take(Unicode_ReplaceRange(hello, 0, 0, "<", 0, -1)));
   EXPECT_EQ("x=5", Take(Unicode_Format("%s=%d", "x", 5)));
}

// StrUtil_StrToUint moves the pointer past the digits only on success. On overflow, on a non-digit
// or on empty text it returns false and leaves the pointer alone, so consumed is 0.
TEST(StrUtil, NumbersAndPrefixes)
{
   struct Case {
      const char *text;
      bool ok;
      uint32_t value;
      size_t consumed;
   } cases[] = {
       {"42rest", true, 42, 2},     {"4294967295", true, 4294967295u, 10},
       {"4294967296", false, 0, 0}, {"x1", false, 0, 0},
       {"", false, 0, 0},
   };
   for (const Case &c : cases) {
      const char *p = c.text;
      uint32_t value = 0;
      EXPECT_EQ(c.ok, StrUtil_StrToUint(&value, &p)) << c.text;
      if (c.ok) {
         EXPECT_EQ(c.value, value);
      }
      EXPECT_EQ(c.consumed, (size_t)(p - c.text)) << c.text;
   }
   // An empty prefix matches any string, and a prefix longer than the string never matches.
   EXPECT_TRUE(StrUtil_StartsWith("windows-1252", "windows-"));
   EXPECT_TRUE(StrUtil_StartsWith("x", ""));
   EXPECT_FALSE(StrUtil_StartsWith("win", "windows"));
}

// Each string operation checks its UTF-8 inputs and stops with its own name in the message. The
// bad string may be the searched one, as with 0xFF and the stray 0x80, or the needle, as with the
// overlong C0 AF.
TEST(UnicodeDeathTest, InvalidUtf8StopsTheStringOperations)
{
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          free(Unicode_Substr("a\xFF", 0, 1));
       },
       "Unicode_Substr: invalid UTF8 string @");
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          Unicode_FindSubstrInRange("abc", 0, -1, "\xC0\xAF", 0, -1);
       },
       "Unicode_FindSubstrInRange: invalid UTF8 string @");
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          Unicode_FindLastSubstrInRange("\x80", 0, -1, "a", 0, -1);
       },
       "Unicode_FindLastSubstrInRange: invalid UTF8 string @");
}

// The loop looks for the value whose preferred name is NATS-SEFI, an unsupported row that
// Unicode_EncodingEnumToName still names. The converter cannot read it even with substitution, so
// the panic shows the escaped bytes: the backslash as \x5C and 0x01 as \x01.
TEST(UnicodeDeathTest, UnconvertibleBufferStopsWithItsBytes)
{
   // A character set that no converter knows cannot even substitute.
   StringEncoding unknownToConverters = ENCODING_UNKNOWN;
   for (StringEncoding e = 0; e <= ENCODING_LAST; e++) {
      if (strcmp(Unicode_EncodingEnumToName(e), "NATS-SEFI") == 0) {
         unknownToConverters = e;
      }
   }
   ASSERT_NE(ENCODING_UNKNOWN, unknownToConverters);
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          free(Unicode_AllocWithLength("a\\\x01", 3, unknownToConverters));
       },
       "Unicode_AllocWithLength: Couldn't convert invalid buffer \\[a\\\\x5C\\\\x01\\] from "
       "NATS-SEFI to Unicode");
}

// Both init tests run in a child because Unicode_GetCurrentEncoding keeps the encoding it computes
// for the rest of the process.
TEST(UnicodeInit, SecondCallLeavesTheVectorsAlone)
{
   std::string report = PevoTest::RunInChild([]() {
      PevoTest::Report r;
      setenv("G_FILENAME_ENCODING", "ISO-8859-1", 1);
      char arg0[] = "prog";
      char arg1[] = "caf\xE9";
      char *args[] = {arg0, arg1, nullptr};
      char env0[] = "K=\xE9";
      char *env[] = {env0, nullptr};
      char **argv = args;
      char **envp = env;
      // With the codeset set to ISO-8859-1, the byte 0xE9 in argv and envp comes out as C3 A9. It
      // lands in new vectors that keep their null terminators.
      Unicode_Init(2, &argv, &envp);
      r.True("argv replaced", argv != args);
      r.Equal("argv[1]", std::string("caf\xC3\xA9"), std::string(argv[1]));
      r.True("argv ends in null", argv[2] == nullptr);
      r.Equal("envp[0]", std::string("K=\xC3\xA9"), std::string(envp[0]));
      r.True("envp ends in null", envp[1] == nullptr);
      r.True("iconv mode without the data file", !CodeSetUsesIcu());

      char **firstArgv = argv;
      char **again = args;
      char **againEnv = env;
      // A second call leaves the vectors it is given untouched.
      Unicode_Init(2, &again, &againEnv);
      r.True("second call leaves argv", again == args);
      r.True("second call leaves envp", againEnv == env);
      (void)firstArgv;
      return r.text();
   });
   EXPECT_EQ("", report);
}

TEST(UnicodeInit, WideVectorsAreTheSource)
{
   std::string report = PevoTest::RunInChild([]() {
      PevoTest::Report r;
      unsetenv("G_FILENAME_ENCODING");
      const uint16_t w0[] = {'p', 0};
      const uint16_t w1[] = {0x20AC, 0};
      const uint16_t *wideArgv[] = {w0, w1, nullptr};
      char *narrow[] = {(char *)"ignored", (char *)"ignored", nullptr};
      char **argv = narrow;
      // The wide argv is the source here and the narrow strings are ignored, so argv[1] is U+20AC
      // in UTF-8.
      UnicodeInitInternal(2, nullptr, wideArgv, nullptr, &argv, nullptr);
      r.Equal("argv[1]", std::string("\xE2\x82\xAC"), std::string(argv[1]));
      return r.text();
   });
   EXPECT_EQ("", report);
}

TEST(UnicodeInitDeathTest, UnsupportedLocalEncodingStops)
{
   // The child must start afresh: the current codeset is decided once per process.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          setenv("G_FILENAME_ENCODING", "EUC-JP", 1);
          Unicode_Init(0, nullptr, nullptr);
       },
       "Unsupported local character encoding \"EUC-JP\"");
}

} // namespace
