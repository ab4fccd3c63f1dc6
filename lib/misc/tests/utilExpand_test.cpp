// Expansion of "~" and "$NAME" in path strings.
#include "utilExpand.h"

#include "LogCapture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{

std::string Expand(const char *s)
{
   char *out = Util_ExpandString(s);
   std::string result = out != nullptr ? out : "(null)";
   free(out);
   return result;
}

class UtilExpandString : public ::testing::Test
{
protected:
   void SetUp() override
   {
      const char *home = getenv("HOME");
      savedHome = home != nullptr ? home : "";
      hadHome = home != nullptr;
      setenv("HOME", "/home/u", 1);
      setenv("PEVO_EXPAND_A", "alpha", 1);
      setenv("PEVO_EXPAND_EMPTY", "", 1);
      unsetenv("NOPE");
      unsetenv("PID");
      unsetenv("pid");
      unsetenv("USER");
   }
   void TearDown() override
   {
      if (hadHome) {
         setenv("HOME", savedHome.c_str(), 1);
      } else {
         unsetenv("HOME");
      }
   }
   std::string savedHome;
   bool hadHome = false;
};

TEST_F(UtilExpandString, ExpandsHomeAndVariables)
{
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
      if (std::string(c.in).find("$USER") != std::string::npos && getuid() != 0) {
         continue; // the fallback is the real user's name
      }
      PevoTest::LogCapture logCapture;
      EXPECT_EQ(c.out, Expand(c.in)) << c.in;
      std::string log = logCapture.Take();
      if (c.logs == nullptr) {
         EXPECT_EQ("", log) << c.in;
      } else {
         EXPECT_NE(std::string::npos, log.find(c.logs)) << c.in << ": " << log;
      }
   }
}

TEST_F(UtilExpandString, UnsetHomeKeepsTheTilde)
{
   unsetenv("HOME");
   PevoTest::LogCapture logCapture2;
   EXPECT_EQ("~/x", Expand("~/x"));
   EXPECT_NE(std::string::npos, logCapture2.Take().find(
                                    "Could not expand environment variable HOME."));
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
   EXPECT_EQ(expected, Expand(fifty.c_str()));

   std::string tooMany = fifty + "$PEVO_EXPAND_A"; // 101 pieces
   PevoTest::LogCapture logCapture3;
   EXPECT_EQ("(null)", Expand(tooMany.c_str()));
   std::string log = logCapture3.Take();
   EXPECT_NE(std::string::npos,
             log.find("Util_ExpandString: Filename \"" + tooMany + "\" has too many chunks."))
       << log;
}

} // namespace
