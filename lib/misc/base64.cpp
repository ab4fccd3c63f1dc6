// Base64 with the standard alphabet. Decoding classifies every byte through one
// table so that blanks and line breaks inside stored ids are tolerated.
#include "base64.h"

#include <stdint.h>

// Maps a 6-bit value, 0 to 63, to its character; the decode table is built from the same string.
static const char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum {
   BASE64_ILLEGAL = -1, /* fails the decode */
   BASE64_SKIP = -2,    /* blank or control character 9 to 13 */
   BASE64_END = -3,     /* '=' or NUL */
};

struct Base64DecodeTable {
   int8_t value[256];
   // Every byte starts illegal; the alphabet, blanks and end markers then overwrite their own
   // slots, which never overlap.
   constexpr Base64DecodeTable() : value()
   {
      for (int i = 0; i < 256; i++) {
         value[i] = BASE64_ILLEGAL;
      }
      for (int i = 0; i < 64; i++) {
         value[(unsigned char)base64Alphabet[i]] = (int8_t)i;
      }
      value[' '] = BASE64_SKIP;
      for (int c = 9; c <= 13; c++) {
         value[c] = BASE64_SKIP;
      }
      value['='] = BASE64_END;
      value[0] = BASE64_END;
   }
};

static constexpr Base64DecodeTable base64Decode;

bool Base64_Encode(const void *src, size_t srcLength, char *dst, size_t dstSize, size_t *dstLength)
{
   const unsigned char *in = (const unsigned char *)src;
   // Three bytes per group, rounded up: 5 bytes give 2 groups.
   size_t groups = srcLength / 3 + (srcLength % 3 != 0);

   // Needs 4 characters per group plus the NUL: with 2 groups, dstSize 9 passes as (9 - 1) / 4 is
   // 2, while 8 fails as 7 / 4 is 1.
   if (dstSize == 0 || (dstSize - 1) / 4 < groups) {
      if (dstLength != NULL) {
         *dstLength = 0;
      }
      return false;
   }

   char *out = dst;
   size_t i = 0;
   for (; i + 3 <= srcLength; i += 3) {
      *out++ = base64Alphabet[in[i] >> 2];
      *out++ = base64Alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
      *out++ = base64Alphabet[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)];
      *out++ = base64Alphabet[in[i + 2] & 0x3F];
   }
   // One leftover byte makes two characters and two pads; two leftover bytes make three characters
   // and one pad.
   if (srcLength - i == 1) {
      *out++ = base64Alphabet[in[i] >> 2];
      *out++ = base64Alphabet[(in[i] & 0x03) << 4];
      *out++ = '=';
      *out++ = '=';
   } else if (srcLength - i == 2) {
      *out++ = base64Alphabet[in[i] >> 2];
      *out++ = base64Alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
      *out++ = base64Alphabet[(in[i + 1] & 0x0F) << 2];
      *out++ = '=';
   }
   *out = '\0';
   if (dstLength != NULL) {
      *dstLength = (size_t)(out - dst);
   }
   return true;
}

bool Base64_Decode(const char *src, size_t srcLength, void *dst, size_t dstSize, size_t *dstLength)
{
   unsigned char *out = (unsigned char *)dst;
   size_t written = 0;
   uint32_t accumulator = 0;
   int pendingBits = 0;

   *dstLength = 0;
   for (size_t i = 0; i < srcLength; i++) {
      int value = base64Decode.value[(unsigned char)src[i]];
      if (value == BASE64_END) {
         break;
      }
      if (value == BASE64_SKIP) {
         continue;
      }
      // Once dst is full, any further data character fails the decode, even one that would only
      // add pending bits.
      if (value == BASE64_ILLEGAL || written >= dstSize) {
         return false;
      }
      // Each character adds 6 bits; once 8 are pending the top 8 form a byte and only the rest
      // stay, so 4 characters make 3 bytes.
      accumulator = (accumulator << 6) | (uint32_t)value;
      pendingBits += 6;
      if (pendingBits >= 8) {
         pendingBits -= 8;
         out[written++] = (unsigned char)(accumulator >> pendingBits);
         accumulator &= (1u << pendingBits) - 1;
      }
   }
   *dstLength = written;
   return true;
}

bool Base64_DecodeString(const char *src, void *dst, size_t dstSize, size_t *dstLength)
{
   // SIZE_MAX leaves the end to the NUL, which the table maps to BASE64_END.
   return Base64_Decode(src, SIZE_MAX, dst, dstSize, dstLength);
}
