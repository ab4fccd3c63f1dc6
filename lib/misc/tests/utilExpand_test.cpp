// Expansion of "~" and "$NAME" in path strings.
#include "utilExpand.h"

#include "LogCapture.h"
#include "ScopedEnv.h"
#include "Take.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{

// Take hands the returned buffer to a std::string; when Util_ExpandString returns null, the tests
// below expect the text "(null)".
std::string Expand(const char *s)
{
   return PevoTest::Take(Util_ExpandString(s));
}

// The variables the expansions below read, as the cases expect them.
class UtilExpandString : public ::testing::Test
{
protected:
   // The nullptr entries leave NOPE, PID, pid and USER unset. That way the undefined-variable log
   // and the PID and USER fallbacks are what the cases reach.
   PevoTest::ScopedEnv home_{"HOME", "/home/u"};
   PevoTest::ScopedEnv a_{"PEVO_EXPAND_A", "alpha"};
   PevoTest::ScopedEnv empty_{"PEVO_EXPAND_EMPTY", ""};
   PevoTest::ScopedEnv nope_{"NOPE", nullptr};
   PevoTest::ScopedEnv pidUpper_{"PID", nullptr};
   PevoTest::ScopedEnv pidLower_{"pid", nullptr};
   PevoTest::ScopedEnv user_{"USER", nullptr};
};

TEST_F(UtilExpandString, ExpandsHomeAndVariables)
{
   // Unset $PID falls back to getpid(), so the expected text is built at run time rather than
   // written into the cases.
   std::string pid = std::to_string(getpid());
   struct Case {
      const char *in;
      std::string out;
      const char *logs; // expected text in the log, or null for none
   } cases[] = {
       {"/plain/path", "/plain/path", nullptr},
       {"~/x", "/home/u/x", nullptr},
       {"~", "/home/u", nullptr},
       {"a~/x", "a~/x", nullptr}, // only a leading tilde counts
       {"$NOPE/x", "/x", "Environment variable 'NOPE' not defined in '$NOPE/x'."},
       {"$PID.log", pid + ".log", nullptr},
       {"$pid.log", pid + ".log", nullptr}, // any case
       {"a$", "a$", nullptr},
       {"$", "$", nullptr},
       {"$/x$", "$/x$", nullptr},
       {"$PEVO_EXPAND_A-$PEVO_EXPAND_A", "alpha-alpha", nullptr},
       {"x$PEVO_EXPAND_EMPTY.y", "x.y", nullptr},
       {"~root/x", "/root/x", nullptr},
       {"~pevo-no-such-user/x", "~pevo-no-such-user/x",
        "Could not get passwd for user 'pevo-no-such-user'."},
       {"/tmp/korvel-$USER", "/tmp/korvel-root", nullptr},
   };
   for (const Case &c : cases) {
      // The expected text is fixed as root, so the $USER case runs only when getuid() is 0.
      if (std::string(c.in).find("$USER") != std::string::npos && getuid() != 0) {
         continue; // the fallback is the real user's name
      }
      // A fresh capture per case, so a log line left by one case cannot satisfy or spoil the next
      // case's check.
      PevoTest::LogCapture logCapture;
      EXPECT_EQ(c.out, Expand(c.in)) << c.in;
      std::string log = logCapture.Take();
      if (c.logs == nullptr) {
         // Cases with null logs must produce no log text at all, not merely lack one particular
         // message.
         EXPECT_EQ("", log) << c.in;
      } else {
         EXPECT_NE(std::string::npos, log.find(c.logs)) << c.in << ": " << log;
      }
   }
}

TEST_F(UtilExpandString, UnsetHomeKeepsTheTilde)
{
   // With HOME gone, UtilExpandHome logs and returns null, and Util_ExpandString then appends the
   // tilde piece unchanged.
   unsetenv("HOME");
   PevoTest::LogCapture logCapture2;
   EXPECT_EQ("~/x", Expand("~/x"));
   EXPECT_NE(std::string::npos,
             logCapture2.Take().find("Could not expand environment variable HOME."));
}

TEST_F(UtilExpandString, AtMostOneHundredPieces)
{
   std::string fifty; // "$A-" is two pieces: "$PEVO_EXPAND_A" and "-"
   for (int i = 0; i < 50; i++) {
      fifty += "$PEVO_EXPAND_A-";
   }
   std::string expected;
   for (int i = 0; i < 50; i++) {
      expected += "alpha-";
   }
   // Fifty repeats make exactly 100 pieces, which is UTIL_EXPAND_MAX_CHUNKS, so this string still
   // expands in full.
   EXPECT_EQ(expected, Expand(fifty.c_str()));

   std::string tooMany = fifty + "$PEVO_EXPAND_A"; // 101 pieces
   PevoTest::LogCapture logCapture3;
   // One piece over the limit makes Util_ExpandString log and return null instead of a partial
   // result.
   EXPECT_EQ("(null)", Expand(tooMany.c_str()));
   std::string log = logCapture3.Take();
   EXPECT_NE(std::string::npos,
             log.find("Util_ExpandString: Filename \"" + tooMany + "\" has too many chunks."))
       << log;
}

} // namespace
