// A text as a JSON string literal, for the configuration files tests write.
#ifndef PEVO_TESTING_JSONQUOTE_H
#define PEVO_TESTING_JSONQUOTE_H

#include <string>

namespace PevoTest
{

inline std::string Q(const std::string &text)
{
   std::string out = "\"";
   for (char c : text) {
      if (c == '"' || c == '\\') {
         out += '\\';
      }
      out += c;
   }
   return out + "\"";
}

} // namespace PevoTest

#endif
