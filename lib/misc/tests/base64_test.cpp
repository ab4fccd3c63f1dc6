// Base64 vectors (RFC 4648), the buffer-size rule and the decoder's errors.
#include "base64.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

TEST(Base64, EncodesTheStandardVectors)
{
   struct Case {
      std::string in, out;
   } cases[] = {
       {"", ""},
       {"f", "Zg=="},
       {"fo", "Zm8="},
       {"foo", "Zm9v"},
       {"foob", "Zm9vYg=="},
       {"fooba", "Zm9vYmE="},
       {"foobar", "Zm9vYmFy"},
       {"abc", "YWJj"},
       {std::string("\xFB\xFF\x00", 3), "+/8A"},
   };
   // Each vector is encoded and decoded back; lengths start at 99, so a length left unwritten
   // shows up.
   for (const Case &c : cases) {
      char buf[64];
      size_t length = 99;
      ASSERT_TRUE(Base64_Encode(c.in.data(), c.in.size(), buf, sizeof buf, &length)) << c.in;
      EXPECT_EQ(c.out, std::string(buf)) << c.in;
      EXPECT_EQ(c.out.size(), length);

      unsigned char decoded[64];
      size_t decodedLength = 99;
      ASSERT_TRUE(Base64_DecodeString(c.out.c_str(), decoded, sizeof decoded, &decodedLength));
      EXPECT_EQ(c.in, std::string((char *)decoded, decodedLength));
   }
}

TEST(Base64, EncodeNeedsRoomForTheNul)
{
   char buf[5];
   size_t length = 99;
   // Encoding takes 4 characters per 3 input bytes plus the NUL, so "abc" needs 5 bytes and "abcd"
   // needs 9; a failure sets length to 0.
   EXPECT_FALSE(Base64_Encode("abc", 3, buf, 4, &length)); // 4 characters, no NUL
   EXPECT_EQ(0u, length);
   EXPECT_TRUE(Base64_Encode("abc", 3, buf, 5, &length));
   EXPECT_EQ(4u, length);
   EXPECT_FALSE(Base64_Encode("abcd", 4, buf, 5, &length));
   // Even empty input needs one byte for the NUL, and the length pointer may be null.
   EXPECT_FALSE(Base64_Encode("", 0, buf, 0, &length));
   EXPECT_TRUE(Base64_Encode("", 0, buf, 1, nullptr));
   EXPECT_STREQ("", buf);
}

TEST(Base64, DecoderSkipsBlanksAndStopsAtTheEnd)
{
   struct Case {
      std::string text;
      size_t room;
      bool ok;
      std::string bytes;
   } cases[] = {
       {"Zm9v\nYmFy", 16, true, "foobar"}, // a line break inside
       {" Zm9v\tYmFy\r\n", 16, true, "foobar"},
       {"Zm9v*mFy", 16, false, ""},     // not in the alphabet
       {"Zg==Zm9v", 16, true, "f"},     // stops at the first '='
       {"Zm9vYmFy", 6, true, "foobar"}, // exactly the room needed
       {"Zm9vYmFy", 5, false, ""},      // one byte short
       {"Zm9vYg", 16, true, "foob"},    // no padding
       {"", 0, true, ""},
   };
   for (const Case &c : cases) {
      unsigned char out[16];
      size_t length = 99;
      bool ok = Base64_DecodeString(c.text.c_str(), out, c.room, &length);
      EXPECT_EQ(c.ok, ok) << c.text;
      // Bytes are compared only when success was both expected and reported.
      if (c.ok && ok) {
         EXPECT_EQ(c.bytes, std::string((char *)out, length)) << c.text;
      }
   }
   // The text length bounds the scan.
   unsigned char out[16];
   size_t length = 0;
   // With a length of 4 the decoder sees only "Zm9v", so the '*' after it is never read.
   ASSERT_TRUE(Base64_Decode("Zm9v*", 4, out, sizeof out, &length));
   EXPECT_EQ("foo", std::string((char *)out, length));
}

} // namespace
