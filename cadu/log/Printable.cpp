/*
 * Copies the text byte by byte, writing each control byte, DEL and backslash as a backslash, x and
 * two lower-case hex digits.
 */
#include "log/Printable.h"

namespace Cadu
{
namespace Log
{

std::string Printable(const std::string &text)
{
   static const char hex[] = "0123456789abcdef";
   std::string printable;
   // Bytes are taken as unsigned, so those from 0x80 up, such as UTF-8 sequences, pass through
   // unchanged.
   for (unsigned char c : text) {
      if (c < 0x20 || c == 0x7f || c == '\\') {
         printable += "\\x";
         printable += hex[c >> 4];
         printable += hex[c & 0xf];
      } else {
         printable += char(c);
      }
   }
   return printable;
}

} // namespace Log
} // namespace Cadu
