// CRC-32: check values, the hex rendering, incremental feeding and the stream constructor.
#include "util/Crc32.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using Cadu::Crc32;

namespace
{

// 10000 bytes covering every byte value, more than two 4096-byte chunks.
std::string TenThousandBytes()
{
   // Because 131 is odd, i * 131 + 7 taken modulo 256 runs through all 256 byte values once every
   // 256 steps. The 10000 bytes therefore hold each value about 39 times in a scrambled order.
   std::string bytes;
   for (int i = 0; i < 10000; i++) {
      bytes += static_cast<char>((i * 131 + 7) & 255);
   }
   return bytes;
}

// The bytes 0 to 255 in ascending order.
std::string AllByteValues()
{
   std::string bytes;
   for (int i = 0; i < 256; i++) {
      bytes += static_cast<char>(i);
   }
   return bytes;
}

// One input and its CRC, written as ToString renders it: eight lowercase hex digits.
struct CrcCase {
   std::string input;
   const char *crc;
};

TEST(CaduCrc32, MatchesTheStandardCheckValues)
{
   // ToString zero-pads to eight digits; the CRC of "62" starts with two zeros and must still
   // render as 0012d20a.
   const CrcCase cases[] = {
       {"", "00000000"},
       {"123456789", "cbf43926"},
       {"a", "e8b7be43"},
       {"The quick brown fox jumps over the lazy dog", "414fa339"},
       {std::string(4, '\0'), "2144df1c"},
       {AllByteValues(), "29058c73"},
       {"62", "0012d20a"}, // leading zeros are kept
       {TenThousandBytes(), "29dbaf90"},
   };
   for (const CrcCase &c : cases) {
      // A fresh Crc32 per case, with the whole input given to one Update call.
      Crc32 crc;
      crc.Update(c.input);
      EXPECT_EQ(crc.ToString(), c.crc) << "input of length " << c.input.size();
   }
}

TEST(CaduCrc32, FeedingInPiecesEqualsFeedingAtOnceAndToStringDoesNotFinish)
{
   Crc32 pieces;
   pieces.Update("1234");
   // Two back-to-back ToString calls must agree, so reading the value does not alter the running
   // state.
   EXPECT_EQ(pieces.ToString(), pieces.ToString());
   pieces.Update("");
   pieces.Update("56789");
   EXPECT_EQ(pieces.ToString(), "cbf43926");

   // Both objects finish on the same ten bytes, fed in pieces in one and at once in the other, so
   // their renderings must match.
   pieces.Update("0");
   Crc32 whole;
   whole.Update("1234567890");
   EXPECT_EQ(pieces.ToString(), whole.ToString());
}

TEST(CaduCrc32, StreamConstructorEqualsUpdateWithTheSameBytes)
{
   // 4096 and 4097 bytes sit on and just past one read chunk, and TenThousandBytes spans more than
   // two chunks.
   const std::string cases[] = {"", "123456789", std::string(4096, 'x'), std::string(4097, 'y'),
                                TenThousandBytes()};
   for (const std::string &bytes : cases) {
      std::istringstream in(bytes);
      Crc32 fromStream(in);
      Crc32 fromUpdate;
      fromUpdate.Update(bytes);
      EXPECT_EQ(fromStream.ToString(), fromUpdate.ToString()) << bytes.size();
   }
}

TEST(CaduCrc32, StreamConstructorIgnoresAndKeepsTheStreamState)
{
   std::istringstream in("123456789");
   // The stream is put into a failed state first; the constructor must still read all nine bytes,
   // and afterwards restore exactly failbit.
   in.setstate(std::ios::failbit);
   Crc32 crc(in);
   EXPECT_EQ(crc.ToString(), "cbf43926");
   EXPECT_EQ(in.rdstate(), std::ios::failbit);

   std::istringstream empty("");
   Crc32 none(empty);
   EXPECT_EQ(none.ToString(), "00000000");
   // Reading an empty stream to its end must not leave eof or fail set behind.
   EXPECT_TRUE(empty.good());
}

TEST(CaduCrc32, StreamConstructorReadsOnlyWhatIsLeft)
{
   std::istringstream in("xx123456789");
   // Two bytes are consumed beforehand; the constructor reads from the current position, so only
   // "123456789" is hashed.
   in.ignore(2);
   Crc32 crc(in);
   EXPECT_EQ(crc.ToString(), "cbf43926");
}

} // namespace
