// MD5: the RFC 1321 test suite, block boundaries, digests of a live context and the stream sink.
#include "util/Md5.h"

#include <boost/iostreams/stream.hpp>

#include <gtest/gtest.h>

#include <string>

using Cadu::Md5;
using Cadu::MD5Sink;

namespace
{

// An input and its MD5 digest as lowercase hex.
struct DigestCase {
   std::string input;
   const char *hex;
};

// Concatenates piece times times; Repeat("1234567890", 8) is 80 bytes.
std::string Repeat(const std::string &piece, int times)
{
   std::string text;
   for (int i = 0; i < times; i++) {
      text += piece;
   }
   return text;
}

// One-shot digest: a fresh context, a single Update, then the hex form.
std::string HexOf(const std::string &input)
{
   Md5 md5;
   md5.Update(input);
   return md5.HexDigest();
}

TEST(CaduMd5, MatchesTheRfc1321TestSuite)
{
   const DigestCase cases[] = {
       {"", "d41d8cd98f00b204e9800998ecf8427e"},
       {"a", "0cc175b9c0f1b6a831c399e269772661"},
       {"abc", "900150983cd24fb0d6963f7d28e17f72"},
       {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
       {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
       {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "d174ab98d277d9f5a5611c2c9f419d9f"},
       {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
   };
   for (const DigestCase &c : cases) {
      EXPECT_EQ(HexOf(c.input), c.hex) << '"' << c.input << '"';
   }
}

TEST(CaduMd5, PaddingIsRightAroundTheBlockBoundaries)
{
   // 55 bytes still take the length in the same block, 56 need a second one.
   const DigestCase cases[] = {
       {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
       {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
       {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
       {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
       {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
       {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
       {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
   };
   // MD5 appends a 0x80 byte and an 8-byte length. 55 + 1 + 8 = 64 fills one block exactly, and 56
   // bytes spill into a second. The 63, 64 and 65 cases test the block edge itself.
   for (const DigestCase &c : cases) {
      EXPECT_EQ(HexOf(c.input), c.hex) << c.input.size() << " bytes";
   }
}

TEST(CaduMd5, FeedingInAnyPiecesGivesTheSameDigest)
{
   std::string input;
   for (int i = 0; i < 300; i++) {
      input += static_cast<char>(i * 7 + 3);
   }
   const std::string whole = HexOf(input);
   // Step sizes below, at and above the 64-byte block, so pieces start and end at every kind of
   // position inside a block.
   const size_t steps[] = {1, 3, 55, 63, 64, 65, 127};
   for (size_t step : steps) {
      Md5 md5;
      for (size_t pos = 0; pos < input.size(); pos += step) {
         // substr shortens the last piece when 300 is not a multiple of the step; for example, a
         // step of 64 ends with 44 bytes.
         std::string piece = input.substr(pos, step);
         md5.Update(piece.data(), piece.size());
      }
      EXPECT_EQ(md5.HexDigest(), whole) << "pieces of " << step;
   }
}

TEST(CaduMd5, ZeroLengthUpdateChangesNothing)
{
   Md5 md5;
   md5.Update("ab");
   // A null pointer with zero length must be accepted and add nothing.
   md5.Update(nullptr, 0);
   md5.Update("");
   md5.Update("c");
   EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CaduMd5, DigestLeavesTheContextOpenForMoreData)
{
   Md5 md5;
   md5.Update("message ");
   // Both digest forms are taken mid-stream. The later Update and digests must come out as if they
   // had never been called.
   md5.HexDigest();
   md5.Digest();
   md5.Update("digest");
   EXPECT_EQ(md5.HexDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
   EXPECT_EQ(md5.HexDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(CaduMd5, HexDigestSpellsTheDigestBytes)
{
   Md5 md5;
   md5.Update("abc");
   // Digest returns the 16 raw bytes in the same order that HexDigest spells them.
   const Md5::DigestBytes expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                      0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
   EXPECT_EQ(md5.Digest(), expected);
}

TEST(CaduMd5, StreamOverTheSinkFeedsEveryByteWritten)
{
   Md5 md5;
   md5.Update("message");
   {
      // The sink writes into md5, which already holds "message". Leaving the inner block destroys
      // the stream, so everything written has reached md5 before HexDigest is read.
      boost::iostreams::stream<MD5Sink> out(md5);
      out << ' ' << "dig";
      out.write("est", 3);
      out.flush();
   }
   EXPECT_EQ(md5.HexDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(CaduMd5, SmallStreamBufferStillDeliversLongTexts)
{
   Md5 md5;
   std::string text(5000, 'a');
   {
      // A 16-byte buffer forces the 5000 bytes through many small writes to the sink; the digest
      // must match a one-shot digest.
      boost::iostreams::stream<MD5Sink> out(MD5Sink(&md5), 16);
      out << text;
      out.flush();
   }
   EXPECT_EQ(md5.HexDigest(), HexOf(text));
}

} // namespace
