// Caller-chosen text made safe for one log line.
#include "log/Printable.h"

#include <gtest/gtest.h>

namespace
{

TEST(PrintableTest, ControlCharactersAndBackslashesBecomeEscapes)
{
   // Each pair is the input, then the expected output; the NUL case passes its length because a
   // literal would end at the zero byte, and the UTF-8 bytes and tilde come back unchanged.
   const std::pair<std::string, std::string> cases[] = {
       {"root", "root"},
       {"", ""},
       {"a\nb", "a\\x0ab"},
       {"tab\there", "tab\\x09here"},
       {std::string("nul\0x", 5), "nul\\x00x"},
       {"del\x7f", "del\\x7f"},
       {"back\\slash", "back\\x5cslash"},
       {"caf\xc3\xa9 ~", "caf\xc3\xa9 ~"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.second, Cadu::Log::Printable(c.first)) << c.first;
   }
}

} // namespace
