/*
 * Base64.cpp -- encoder and decoder of the runtime's Base64.
 */
#include "util/Base64.h"

#include <ctype.h>

namespace Cadu
{

namespace
{

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const char kInvalidCharacter[] = "Non-Valid Character in Base 64!";
const char kTruncated[] = "Truncated Base64!";
const char kInvalidPadding[] = "Invalid Padding in Base 64!";

// The 6-bit value of c, or -1 when c is not in the alphabet ("=" included).
int SextetOf(char c)
{
   if (c >= 'A' && c <= 'Z') {
      return c - 'A';
   }
   if (c >= 'a' && c <= 'z') {
      return c - 'a' + 26;
   }
   if (c >= '0' && c <= '9') {
      return c - '0' + 52;
   }
   if (c == '+') {
      return 62;
   }
   if (c == '/') {
      return 63;
   }
   return -1;
}

bool IsTrailingBlank(char c)
{
   return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

} // namespace

std::string Base64Encode(const std::string &bytes)
{
   std::string text;
   text.reserve((bytes.size() + 2) / 3 * 4);
   size_t i = 0;
   for (; i + 3 <= bytes.size(); i += 3) {
      unsigned b0 = static_cast<unsigned char>(bytes[i]);
      unsigned b1 = static_cast<unsigned char>(bytes[i + 1]);
      unsigned b2 = static_cast<unsigned char>(bytes[i + 2]);
      text += kAlphabet[b0 >> 2];
      text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
      text += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
      text += kAlphabet[b2 & 63];
   }
   size_t left = bytes.size() - i;
   if (left == 1) {
      unsigned b0 = static_cast<unsigned char>(bytes[i]);
      text += kAlphabet[b0 >> 2];
      text += kAlphabet[(b0 & 3) << 4];
      text += "==";
   } else if (left == 2) {
      unsigned b0 = static_cast<unsigned char>(bytes[i]);
      unsigned b1 = static_cast<unsigned char>(bytes[i + 1]);
      text += kAlphabet[b0 >> 2];
      text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
      text += kAlphabet[(b1 & 15) << 2];
      text += '=';
   }
   return text;
}

std::string Base64Decode(const std::string &text, std::string &error)
{
   size_t end = text.size();
   while (end > 0 && IsTrailingBlank(text[end - 1])) {
      end--;
   }

   std::string bytes;
   bytes.reserve(end / 4 * 3);
   int group[4];
   size_t filled = 0;
   for (size_t i = 0; i < end; i++) {
      char c = text[i];
      if (filled == 0 && isspace(static_cast<unsigned char>(c))) {
         continue;
      }
      if (c == '=') {
         /*
          * Padding must complete the group it stands in: "xxx=" at the very
          * end, or "xx=" followed by exactly one more character. Checking the
          * group's own count, rather than looking back a fixed distance,
          * keeps a stray "=" from decoding characters of an earlier group or
          * reading before the start of the text.
          */
         size_t following = end - i - 1;
         if (following == 0 && filled == 3) {
            bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            bytes += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
            return bytes;
         }
         if (following == 1 && filled == 2) {
            bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            return bytes;
         }
         error = kInvalidPadding;
         return std::string();
      }
      int sextet = SextetOf(c);
      if (sextet < 0) {
         error = kInvalidCharacter;
         return std::string();
      }
      group[filled++] = sextet;
      if (filled == 4) {
         bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
         bytes += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
         bytes += static_cast<char>(((group[2] & 3) << 6) | group[3]);
         filled = 0;
      }
   }
   if (filled != 0) {
      error = kTruncated;
      return std::string();
   }
   return bytes;
}

} // namespace Cadu
