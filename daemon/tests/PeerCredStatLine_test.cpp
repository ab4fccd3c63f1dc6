// The stat-line parser of the peer walk reads a line exactly as sscanf "%d %63s %c %d" does:
// a table of the lines that matter, then random lines built from the characters that matter.
#include "PeerCred.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <string>

using Pevo::ParseProcessStatLine;
using Pevo::ProcessStatLine;

namespace
{

// What sscanf makes of the line: the four fields, or false when fewer convert.
bool Scanf(const std::string &line, ProcessStatLine &out)
{
   char command[64];
   if (sscanf(line.c_str(), "%d %63s %c %d", &out.pid, command, &out.state, &out.parent) < 4) {
      return false;
   }
   out.command = command;
   return true;
}

void ExpectSameAsScanf(const std::string &line)
{
   ProcessStatLine expected, parsed;
   bool scanned = Scanf(line, expected);
   ASSERT_EQ(scanned, ParseProcessStatLine(line.c_str(), parsed)) << "line: [" << line << "]";
   if (scanned) {
      EXPECT_EQ(expected.pid, parsed.pid) << line;
      EXPECT_EQ(expected.command, parsed.command) << line;
      EXPECT_EQ(expected.state, parsed.state) << line;
      EXPECT_EQ(expected.parent, parsed.parent) << line;
   }
}

TEST(ProcessStatLineTest, ParsesLikeScanf)
{
   const char *const lines[] = {
       "1234 (bash) S 1200 1234 1234 34816 1234 4194560 20",
       "1 (systemd) S 0 1 1 0 -1 4194560 79263 3",
       "77 (sleep) R 1\n",
       "5 (a b) S 1 5 5",                         // a blank in the name: the state is "b)"
       "42 (kworker/u16:3-events_unbound) I 2 0", // a long kernel thread name
       "42 (x) Z",                                // cut before the parent
       "42 (x) Z ",                               // only blanks after the state
       "42 (x) ",                                 // cut before the state
       "42",                                      // only the pid
       "",                                        // nothing at all
       "   \t\n",                                 // only white space
       "abc (x) S 1",                             // no pid
       "-7 (x) S -3",                             // signs
       "+7 (x) S +3",
       "- (x) S 1", // a sign without digits
       "7 (x) S -",
       "7\t(x)\tS\t9",                 // tabs between the fields
       "7 (x) S 99999999999999999999", // a parent past long: saturated, then cut to int
       "7 (x) S 4294967297",           // past int but within long: cut to int
       "7 (x) S -99999999999999999999",
       "99999999999 (x) S 1",
       "12 (0123456789012345678901234567890123456789012345678901234567890123) S 1",
       "12 (ü-name) S 3", // bytes past 127 are not white space
       "12 (x)\vS\f4\r",
   };
   for (const char *line : lines) {
      ExpectSameAsScanf(line);
   }
}

TEST(ProcessStatLineTest, RandomLinesParseLikeScanf)
{
   // Lines built from runs of what the parser tells apart: white space, signs and digits
   // (up to past the range of long), names, and single characters.
   const std::string spaces = " \t\n\v\f\r";
   const std::string letters = "()abSZ-+\xc3\xbc";
   std::mt19937 random(20240611);
   auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
   for (int i = 0; i < 20000; i++) {
      std::string line;
      for (size_t pieces = below(9); pieces > 0; pieces--) {
         switch (below(4)) {
         case 0:
            for (size_t n = below(3); n > 0; n--) {
               line += spaces[below(spaces.size())];
            }
            break;
         case 1:
            line += below(4) == 0 ? (below(2) == 0 ? "-" : "+") : "";
            for (size_t n = below(22); n > 0; n--) {
               line += static_cast<char>('0' + below(10));
            }
            break;
         case 2:
            for (size_t n = below(70); n > 0; n--) {
               line += letters[below(letters.size())];
            }
            break;
         default:
            line += letters[below(letters.size())];
            break;
         }
      }
      ExpectSameAsScanf(line);
      if (HasFatalFailure()) {
         return;
      }
   }
}

} // namespace
