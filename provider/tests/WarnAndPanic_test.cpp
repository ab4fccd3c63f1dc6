// The provider's warning and panic ends write to standard error and nothing
// else; Panic leaves through exit(3), so exit handlers still run.
#include "WarnAndPanic.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"

// A forked child keeps the parent's record of threads it does not have (the
// daemon client's, when those tests ran first), so the leak check at its exit
// would take their memory for leaks. The sanitizer asks this hook.
static bool inForkedChild = false;
extern "C" int __lsan_is_turned_off()
{
   return inForkedChild ? 1 : 0;
}

namespace
{

struct ChildResult {
   int status = -1; // exit status, or -1 when the child did not exit normally
   std::string stderrText;
};

// Runs body in a forked child whose standard error goes to a file.
ChildResult RunWithStderrCaptured(const PevoTest::TempDir &dir, const std::function<void()> &body)
{
   std::string errPath = dir.File("stderr");
   fflush(nullptr);
   pid_t pid = fork();
   if (pid == 0) {
      inForkedChild = true;
      int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
         _exit(100);
      }
      body();
      fflush(stderr);
      _exit(0);
   }
   ChildResult result;
   int status = 0;
   if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
   }
   result.stderrText = PevoTest::ReadFile(errPath);
   return result;
}

TEST(WarnPrint, WritesTheFormattedTextAsItIs)
{
   struct Case {
      std::function<void()> call;
      std::string expected;
   };
   const Case cases[] = {
       {[] { Warn_Print("User not in UTF-8\n"); }, "User not in UTF-8\n"},
       {[] { Warn_Print("%s=%d", "caf\xC3\xA9", 42); }, "caf\xC3\xA9=42"},
       {[] { Warn_Print("%s", ""); }, ""},
   };
   for (const auto &c : cases) {
      PevoTest::TempDir dir;
      ChildResult result = RunWithStderrCaptured(dir, c.call);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ(c.expected, result.stderrText);
   }
}

std::string exitMarker;

void WriteExitMarker()
{
   PevoTest::WriteFile(exitMarker, "exit handler ran");
}

TEST(ProviderPanic, WritesTheTextAndExitsWith255RunningExitHandlers)
{
   PevoTest::TempDir dir;
   exitMarker = dir.File("marker");
   ChildResult result = RunWithStderrCaptured(dir, [] {
      atexit(WriteExitMarker);
      Panic("VERIFY %s:%d\n", "lib/unicode/codeset", 12);
   });
   EXPECT_EQ(255, result.status);
   EXPECT_EQ("VERIFY lib/unicode/codeset:12\n", result.stderrText);
   EXPECT_EQ("exit handler ran", PevoTest::ReadFile(exitMarker));
}

// The base library's own checks end in the provider's Panic, not in the
// daemon's, which would leave a core and exit without running exit handlers.
TEST(ProviderPanic, TheBaseLibrarysAssertionsEndHere)
{
   PevoTest::TempDir dir;
   exitMarker = dir.File("marker");
   ChildResult result = RunWithStderrCaptured(dir, [] {
      atexit(WriteExitMarker);
      VERIFY(exitMarker.empty());
   });
   EXPECT_EQ(255, result.status);
   EXPECT_EQ(0u, result.stderrText.find("VERIFY provider/tests/WarnAndPanic_test:"))
       << result.stderrText;
   EXPECT_EQ("exit handler ran", PevoTest::ReadFile(exitMarker));
}

} // namespace
