// Base64: encoding with padding, decoding with white space, and every decoder error.
#include "util/Base64.h"

#include <gtest/gtest.h>

#include <string>

using Cadu::Base64Decode;
using Cadu::Base64Encode;

namespace
{

// The exact error texts Base64Decode writes into its error argument; every failure case compares
// against one of these, so a wording change in the decoder must be made here too.
const char kInvalidCharacter[] = "Non-Valid Character in Base 64!";
const char kTruncated[] = "Truncated Base64!";
const char kInvalidPadding[] = "Invalid Padding in Base 64!";

// Builds a string from raw byte values, so NUL and bytes above 0x7F can be written as numbers; the
// iterator-range constructor keeps embedded zeros that a C string literal would cut off.
std::string Bytes(std::initializer_list<unsigned char> list)
{
   return std::string(list.begin(), list.end());
}

// One encoding expectation: the input bytes and the exact text Base64Encode must return for them.
struct EncodeCase {
   std::string bytes;
   std::string text;
};

TEST(CaduBase64, EncodesRfc4648VectorsAndBinaryBytes)
{
   // The table covers inputs of zero to six bytes, so every padding amount appears: one leftover
   // byte gives two pads and two leftover bytes give one. Worked case: 0xFF 0xEE is 11111111
   // 11101110, split into 111111 111110 111000 (zero-filled), which is 63, 62 and 56, or "/", "+"
   // and "4", then one "=".
   const EncodeCase cases[] = {
       {"", ""},
       {Bytes({0x00}), "AA=="},
       {Bytes({0x00, 0x00}), "AAA="},
       {Bytes({0x00, 0x00, 0x00}), "AAAA"},
       {"f", "Zg=="},
       {"fo", "Zm8="},
       {"foo", "Zm9v"},
       {"foob", "Zm9vYg=="},
       {"fooba", "Zm9vYmE="},
       {"foobar", "Zm9vYmFy"},
       {Bytes({0xFF, 0xFF, 0xFF}), "////"},
       {Bytes({0xFB, 0xEF, 0xBE}), "++++"},
       {Bytes({0xFF, 0xEE}), "/+4="},
   };
   for (const EncodeCase &c : cases) {
      // The length is streamed rather than the bytes, because binary inputs do not print readably.
      EXPECT_EQ(Base64Encode(c.bytes), c.text) << "bytes of length " << c.bytes.size();
   }
}

TEST(CaduBase64, EncodedLengthIsFourPerStartedGroupWithoutLineBreaks)
{
   std::string bytes;
   for (size_t n = 0; n < 200; n++) {
      std::string text = Base64Encode(bytes);
      // Text length must be 4 times the number of started 3-byte groups. For example, n = 4 gives
      // (4 + 2) / 3 = 2 groups and 8 characters; n = 0 gives 0.
      EXPECT_EQ(text.size(), 4 * ((n + 2) / 3)) << n;
      // No line break may appear at any length, up to 199 bytes, whose text is 268 characters.
      EXPECT_EQ(text.find('\n'), std::string::npos) << n;
      // The byte is appended after encoding, so step n encodes exactly n bytes; the formula
      // spreads the values across the byte range.
      bytes += static_cast<char>(n * 37 + 11);
   }
}

TEST(CaduBase64, EveryByteValueSurvivesARoundTrip)
{
   std::string all;
   for (int i = 0; i < 256; i++) {
      all += static_cast<char>(i);
   }
   // Cutting 0 to 3 bytes gives lengths 256, 255, 254 and 253, whose remainders by 3 are 1, 0, 2
   // and 1, so every padding form is decoded from all byte values.
   for (size_t cut = 0; cut < 4; cut++) {
      std::string bytes = all.substr(cut);
      std::string error;
      EXPECT_EQ(Base64Decode(Base64Encode(bytes), error), bytes) << cut;
      // A successful decode must not write anything into the error text.
      EXPECT_EQ(error, "") << cut;
   }
}

// One decoding expectation; name labels the case in failure output, since many texts are mostly
// white space.
struct DecodeCase {
   const char *name;
   std::string text;
   std::string bytes;
};

TEST(CaduBase64, DecodesValidTexts)
{
   // White space (blank, tab, CR, LF, VT, FF) is accepted before, after and between 4-character
   // groups, but not inside one. After a group's first "=", its last character is not examined, as
   // the "Zg=!" case shows.
   const DecodeCase cases[] = {
       {"empty", "", ""},
       {"only blanks and newlines", "  \n\r\n\t ", ""},
       {"one byte", "AA==", Bytes({0x00})},
       {"two bytes", "AAA=", Bytes({0x00, 0x00})},
       {"rfc vectors", "Zm9vYmFy", "foobar"},
       {"one pad", "Zm9vYmE=", "fooba"},
       {"two pads", "Zm9vYg==", "foob"},
       {"trailing newlines after padding", "Zg==\n\n", "f"},
       {"trailing mix after padding", "Zm8=\r\n\t \n", "fo"},
       {"trailing newline without padding", "Zm9v\n", "foo"},
       {"leading white space", " \n\tZm9v", "foo"},
       {"blank between groups", "Zm9v YmFy", "foobar"},
       {"newlines between groups", "Zm9v\r\nYmFy", "foobar"},
       {"vertical tab and form feed between groups", "Zm9v\v\fYmFy", "foobar"},
       {"line-wrapped", "Zm9v\nYmFy\nZg==\n", "foobarf"},
       {"character after a first = is not examined", "Zg=!", "f"},
       {"high bits", "/+4=", Bytes({0xFF, 0xEE})},
   };
   for (const DecodeCase &c : cases) {
      std::string error;
      // The name is streamed, because a failing text may be mostly invisible white space.
      EXPECT_EQ(Base64Decode(c.text, error), c.bytes) << c.name;
      EXPECT_EQ(error, "") << c.name;
   }
}

// One rejected text and the exact error text it must produce.
struct ErrorCase {
   const char *name;
   std::string text;
   const char *error;
};

TEST(CaduBase64, RejectsBadTextsWithTheirErrorAndNoBytes)
{
   // When several faults are present, a misplaced "=" is reported as invalid padding even if the
   // length is also wrong. For example, "Zm9v=" has five characters yet gives kInvalidPadding.
   // White space is counted out of the length, so "Zm9vYm \n" has six characters and is truncated.
   const ErrorCase cases[] = {
       {"length not a multiple of four", "Zm9vY", kTruncated},
       {"three characters", "Zm9", kTruncated},
       {"truncated before trailing blanks", "Zm9vYm \n", kTruncated},
       {"single character", "A", kTruncated},
       {"single character with blanks", "  A\n", kTruncated},
       {"blank inside a group", "Zm 9v", kInvalidCharacter},
       {"newline inside a group", "Zm9v Ym\nFy", kInvalidCharacter},
       {"character outside the alphabet", "Zm9-", kInvalidCharacter},
       {"url-safe alphabet", "_-8=", kInvalidCharacter},
       {"non-ascii byte", "Zm9\xC3\xA9", kInvalidCharacter},
       {"NUL byte", std::string("Zm\0v", 4), kInvalidCharacter},
       {"three pads", "Z===", kInvalidPadding},
       {"pad then more than one character", "Zg==Zg==", kInvalidPadding},
       {"pad in the middle", "Zm=vYmFy", kInvalidPadding},
       {"single pad", "=", kInvalidPadding},
       {"single pad with blanks", "\n = \n", kInvalidPadding},
       {"pad opening a group", "Zm9v=", kInvalidPadding},
       {"pad opening a group, one more", "Zm9v==", kInvalidPadding},
       {"pad after one character", "A=", kInvalidPadding},
       {"pad after one character, one more", "Zm9vA==", kInvalidPadding},
       {"one pad after two characters at the end", "Zm9vZm=", kInvalidPadding},
       {"one more after three characters and pad", "Zm9vZm8=A", kInvalidPadding},
       {"blank between pads", "Zg= =", kInvalidPadding},
   };
   for (const ErrorCase &c : cases) {
      std::string error;
      // Every failure returns an empty string; no partial bytes from the groups decoded before the
      // fault are returned.
      EXPECT_EQ(Base64Decode(c.text, error), "") << c.name;
      EXPECT_EQ(error, c.error) << c.name;
   }
}

TEST(CaduBase64, SuccessLeavesTheErrorTextAlone)
{
   // The error text is filled in beforehand, to show that success leaves it as it was. Callers
   // that test it for emptiness must clear it themselves.
   std::string error = "left over";
   EXPECT_EQ(Base64Decode("Zm9v", error), "foo");
   EXPECT_EQ(error, "left over");
   // A text of only blanks is a success with no bytes, so the error text is again untouched.
   EXPECT_EQ(Base64Decode("  ", error), "");
   EXPECT_EQ(error, "left over");
}

TEST(CaduBase64, ShortTextsNeverReachBeforeTheirStart)
{
   // A decoder that finds the group of a "=" by looking back a fixed distance
   // would index before the first character of each of these.
   const char *texts[] = {"=", "A", "A=", "==", "AA=", "=A", "\n=", "=\n", " A", "AB="};
   // Each text is copied into a std::string, so the decoder sees exactly its characters and
   // length.
   for (const char *t : texts) {
      std::string text(t);
      std::string error;
      EXPECT_EQ(Base64Decode(text, error), "") << t;
      // Only that some error is set is checked; these texts mix truncation and padding faults, so
      // which one is reported is left open.
      EXPECT_NE(error, "") << t;
   }
}

} // namespace
