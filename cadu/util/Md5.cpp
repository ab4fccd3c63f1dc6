/*
 * Md5.cpp -- MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of
 * sixteen steps, the bit length appended little-endian.
 */
#include "util/Md5.h"

#include <string.h>

#include <ios>

namespace Cadu
{

namespace
{

inline uint32_t RotateLeft(uint32_t x, int n)
{
   // Every rotation used here lies between 4 and 23, so neither shift is by 32.
   return (x << n) | (x >> (32 - n));
}

// The four round functions; Transform picks one for each run of sixteen steps.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
   return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z)
{
   return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z)
{
   return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z)
{
   return y ^ (x | ~z);
}

// Per step: the sine-derived constant T[i] and the rotation of its round.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The row is the round and the column is the step modulo 4.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

// The state starts at MD5's four initial chaining words, with no bits counted and an empty buffer.
Md5::Md5() : mBitCount(0), mState{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, mBuffer{} {}

void Md5::Transform(const unsigned char *block)
{
   uint32_t x[16];
   for (int i = 0; i < 16; i++) {
      // Words are read little-endian: bytes 01 02 03 04 give 0x04030201.
      x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
             static_cast<uint32_t>(block[4 * i + 2]) << 16 |
             static_cast<uint32_t>(block[4 * i + 3]) << 24;
   }

   uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
   for (int step = 0; step < 64; step++) {
      int round = step / 16;
      uint32_t f;
      int k;
      switch (round) {
      case 0:
         f = F(b, c, d);
         k = step;
         break;
      case 1:
         f = G(b, c, d);
         // Each round visits the sixteen message words in its own order; round 1 begins at step 16
         // with word 81 % 16 = 1.
         k = (5 * step + 1) % 16;
         break;
      case 2:
         f = H(b, c, d);
         k = (3 * step + 5) % 16;
         break;
      default:
         f = I(b, c, d);
         k = (7 * step) % 16;
         break;
      }
      uint32_t rotated = RotateLeft(a + f + x[k] + kSine[step], kShift[round][step % 4]);
      // The registers shift by one each step, so the newly mixed value lands in b.
      a = d;
      d = c;
      c = b;
      b = b + rotated;
   }
   // Feed-forward: the block's result is added to the state the block started from.
   mState[0] += a;
   mState[1] += b;
   mState[2] += c;
   mState[3] += d;
}

void Md5::Update(const void *data, size_t length)
{
   if (length == 0) {
      return;
   }
   const unsigned char *input = static_cast<const unsigned char *>(data);
   // The count of bytes already buffered, taken before this call's length is added.
   size_t used = static_cast<size_t>((mBitCount >> 3) & 63);
   mBitCount += static_cast<uint64_t>(length) << 3;

   size_t room = 64 - used;
   // With 10 bytes buffered and 100 arriving, room is 54. The buffer is filled and transformed, no
   // whole block is left at offset 54, and the last 46 bytes are buffered.
   if (length < room) {
      memcpy(mBuffer + used, input, length);
      return;
   }
   memcpy(mBuffer + used, input, room);
   Transform(mBuffer);
   size_t i = room;
   for (; i + 64 <= length; i += 64) {
      Transform(input + i);
   }
   memcpy(mBuffer, input + i, length - i);
}

void Md5::Update(const std::string &data)
{
   Update(data.data(), data.size());
}

Md5::DigestBytes Md5::Digest() const
{
   // Padding goes into a copy, so this context's count and buffer stay untouched.
   Md5 copy(*this);
   unsigned char length[8];
   for (int i = 0; i < 8; i++) {
      // The length is taken from this context before padding changes the copy's count, and is laid
      // out as a little-endian 64-bit bit count.
      length[i] = static_cast<unsigned char>(mBitCount >> (8 * i));
   }
   // Pad with 0x80 and zeros to 56 bytes modulo 64, then the original length.
   static const unsigned char kPadding[64] = {0x80};
   size_t used = static_cast<size_t>((mBitCount >> 3) & 63);
   // With 10 bytes buffered, 46 padding bytes bring the total to 56. With 60 buffered, 60 are
   // added to reach 120, so the 8-byte length ends a second block.
   size_t padding = used < 56 ? 56 - used : 120 - used;
   copy.Update(kPadding, padding);
   copy.Update(length, sizeof length);

   DigestBytes digest;
   for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) {
         // Each state word is emitted low byte first.
         digest[4 * i + j] = static_cast<unsigned char>(copy.mState[i] >> (8 * j));
      }
   }
   return digest;
}

std::string Md5::HexDigest() const
{
   static const char kHex[] = "0123456789abcdef";
   std::string text;
   text.reserve(32);
   for (unsigned char byte : Digest()) {
      // High nibble first, so byte 0xa5 becomes "a5".
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
   }
   return text;
}

std::streamsize MD5Sink::write(const char *s, std::streamsize n)
{
   if (n > 0) {
      mContext->Update(s, static_cast<size_t>(n));
   }
   // n is reported as written even when it is zero or negative, so the stream never sees a short
   // write.
   return n;
}

} // namespace Cadu
