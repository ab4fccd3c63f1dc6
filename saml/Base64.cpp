// Base64 coding of the SAML library, kept apart from the runtime's so the
// library stands alone.
#include "saml/Base64.h"

#include <cctype>
#include <cstdint>

namespace Saml
{

namespace
{

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one character of the standard alphabet to its 6-bit value, the inverse of kAlphabet;
// anything else, including '=' and white space, gives -1.
int DigitValue(char c)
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

bool IsBlank(char c)
{
   return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

} // namespace

std::string Base64Encode(const std::vector<unsigned char> &bytes)
{
   std::string text;
   // Four characters for every started group of three bytes, padding included: 5 bytes reserve 4 *
   // ((5 + 2) / 3) = 8.
   text.reserve(4 * ((bytes.size() + 2) / 3));
   size_t i = 0;
   for (; i + 3 <= bytes.size(); i += 3) {
      unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
      text += kAlphabet[b0 >> 2];
      text += kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
      text += kAlphabet[((b1 & 15) << 2) + (b2 >> 6)];
      text += kAlphabet[b2 & 63];
   }
   // One or two leftover bytes become two or three characters plus "=" padding; for example, the
   // single byte 255 gives 255 >> 2 = 63 ('/') and (3 << 4) = 48 ('w'), so "/w==".
   size_t left = bytes.size() - i;
   if (left == 1) {
      unsigned b0 = bytes[i];
      text += kAlphabet[b0 >> 2];
      text += kAlphabet[(b0 & 3) << 4];
      text += "==";
   } else if (left == 2) {
      unsigned b0 = bytes[i], b1 = bytes[i + 1];
      text += kAlphabet[b0 >> 2];
      text += kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
      text += kAlphabet[(b1 & 15) << 2];
      text += "=";
   }
   return text;
}

std::vector<unsigned char> Base64Decode(const std::string &text, std::string &error)
{
   std::vector<unsigned char> bytes;
   size_t end = text.size();
   // Trailing blanks are dropped first so the padding tests below can compare positions against
   // end; empty or all-blank text returns an empty vector with error untouched.
   while (end > 0 && IsBlank(text[end - 1])) {
      end--;
   }
   if (end == 0) {
      return bytes;
   }
   // Only a capacity hint: three bytes per four characters, one fewer for each of the last two
   // characters that is '='.
   int64_t room = static_cast<int64_t>(end / 4) * 3;
   for (size_t k = 1; k <= 2 && k <= end; k++) {
      if (text[end - k] == '=') {
         room--;
      }
   }
   if (room > 0) {
      bytes.reserve(room);
   }

   uint64_t value = 0; // carries over between groups; only the low 24 bits matter
   size_t i = 0;
   while (i < end) {
      // White space is skipped only before a group; inside a group it fails DigitValue and is
      // reported as an invalid character.
      if (isspace(static_cast<unsigned char>(text[i]))) {
         i++;
         continue;
      }
      for (int n = 0; n < 4; n++, i++) {
         if (i >= end) {
            error = "Truncated Base64!";
            return {};
         }
         char c = text[i];
         // A '=' shifts in a zero digit and ends decoding. As the last character it follows three
         // digits and yields two bytes; as the second-to-last it follows two digits and yields
         // one. Anywhere else it is bad padding. For example, "/w==" builds 63 * 64 + 48 = 4080,
         // shifts it to 261120, and 261120 >> 10 = 255.
         if (c == '=') {
            value <<= 6;
            if (i == end - 1) {
               bytes.push_back(static_cast<unsigned char>(value >> 16));
               bytes.push_back(static_cast<unsigned char>(value >> 8));
               return bytes;
            }
            if (i == end - 2) {
               bytes.push_back(static_cast<unsigned char>(value >> 10));
               return bytes;
            }
            error = "Invalid Padding in Base 64!";
            return {};
         }
         int digit = DigitValue(c);
         if (digit < 0) {
            error = "Non-Valid Character in Base 64!";
            return {};
         }
         value = (value << 6) + digit;
      }
      bytes.push_back(static_cast<unsigned char>(value >> 16));
      bytes.push_back(static_cast<unsigned char>(value >> 8));
      bytes.push_back(static_cast<unsigned char>(value));
   }
   return bytes;
}

} // namespace Saml
