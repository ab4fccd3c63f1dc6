// The core dump: the name of the core file worked out from fixture copies of
// the kernel's core_pattern and core_uses_pid, the wait for the child through
// injected fork and wait calls, and a real dump only where the host's limit
// and pattern keep the core inside the test's own directory.
#include "sig.h"
#include "../sigInt.h"

#include "ForkedChild.h"
#include "LogCapture.h"
#include "LogToStderr.h"
#include "NoCoreDump.h"
#include "Take.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// Returns the working directory. getcwd with a null buffer and size 0 allocates a string of the
// needed size, which is copied into the result and then freed.
std::string Cwd()
{
   char *cwd = getcwd(nullptr, 0);
   std::string out = cwd;
   free(cwd);
   return out;
}

// Points the core-name code at fixture files in a temporary directory instead of the kernel's, so
// each test writes the pattern and pid flag it needs.
class CoreFileName : public PevoTest::StderrLogTest
{
protected:
   void SetUp() override
   {
      StderrLogTest::SetUp();
      // Both paths are set before either file exists, so a missing file is a case the tests can
      // check.
      SigSetKernelFilesForTest(dir_.File("core_pattern").c_str(),
                               dir_.File("core_uses_pid").c_str());
   }
   void TearDown() override
   {
      // Passing NULL restores the kernel's own files, so later tests never read from this
      // fixture's deleted directory.
      SigSetKernelFilesForTest(nullptr, nullptr);
      StderrLogTest::TearDown();
   }

   // Asks for the core name of pid and checks that the returned pointer is the one stored through
   // the out-parameter. It then hands that string to Take, so both paths are checked on every
   // call.
   std::string Name(pid_t pid)
   {
      char *name = nullptr;
      char *result = SigGetCoreFileName(&name, pid);
      EXPECT_EQ(result, name);
      return PevoTest::Take(name);
   }

   TempDir dir_;
};

// Every case uses pid 4242. For example, "/cores/c-%p-%s" with a zero pid flag must come out as
// "/cores/c-4242-6", and "core" with the flag set comes out as the working directory plus
// "/core.4242".
TEST_F(CoreFileName, PatternsAndThePidSuffix)
{
   // The host name and working directory fill in the %H and %C placeholders of the expected names,
   // because neither is known when the table is written.
   struct utsname host;
   uname(&host);
   const std::string cwd = Cwd();
   const std::string cores = dir_.File("cores");
   struct Case {
      const char *what;
      std::string pattern;  /* "(none)": no file */
      std::string usesPid;  /* "(none)": no file */
      std::string expected; /* %C: working directory, %H: host name */
   } const cases[] = {
       {"relative, with core_uses_pid", "core\n", "1\n", "%C/core.4242"},
       {"relative, without core_uses_pid", "core\n", "0\n", "%C/core"},
       {"a pid in the pattern is not added twice", "core.%p", "1", "%C/core.4242"},
       {"absolute patterns take no directory", "/cores/c-%p-%s", "0", "/cores/c-4242-6"},
       {"ids, host, percent and unknown letters", "/c/%u.%g.%h.%%.%z.x", "0",
        "/c/" + std::to_string(getuid()) + "." + std::to_string(getgid()) + ".%H.%..x"},
       {"a lone percent ends the name and no pid is added", "/c/core.%", "1", "/c/core."},
       {"no pattern file reads as core", "(none)", "(none)", "%C/core"},
       {"core_uses_pid must be a nonzero number", "core", "abc", "%C/core"},
       {"a pattern too long for its 66 bytes reads as core", "/" + std::string(70, 'p'), "0",
        "%C/core"},
       {"the expansion stops at 64 characters without the pid", "/" + std::string(60, 'q') + "%p",
        "1", "/" + std::string(60, 'q')},
       {"a pipe to a program falls back to core", "|/usr/bin/catcher %p", "1", "%C/core.4242"},
   };
   // Both files are removed before each case, so a file written by an earlier case never reaches a
   // "(none)" case.
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      unlink(dir_.File("core_pattern").c_str());
      unlink(dir_.File("core_uses_pid").c_str());
      if (c.pattern != "(none)") {
         WriteFile(dir_.File("core_pattern"), c.pattern);
      }
      if (c.usesPid != "(none)") {
         WriteFile(dir_.File("core_uses_pid"), c.usesPid);
      }
      std::string expected = c.expected;
      // Replaces each %C. With a working directory of /tmp/w, "%C/core" becomes "/tmp/w/core".
      for (size_t pos; (pos = expected.find("%C")) != std::string::npos;) {
         expected.replace(pos, 2, cwd);
      }
      for (size_t pos; (pos = expected.find("%H")) != std::string::npos;) {
         expected.replace(pos, 2, host.nodename);
      }
      EXPECT_EQ(Name(4242), expected);
   }
}

// Besides falling back to a plain core name, a pattern starting with a pipe must be logged with
// the text after the pipe.
TEST_F(CoreFileName, PipePatternIsReportedAsUnreliable)
{
   WriteFile(dir_.File("core_pattern"), "|/usr/bin/catcher %p\n");
   PevoTest::LogCapture capture;
   Name(4242);
   EXPECT_TRUE(
       capture.Contains("Core dump pipes to process /usr/bin/catcher %p, core file unreliable\n"))
       << capture.Text();
}

// %e becomes the wildcard "*". With no match the pattern itself is returned; with exactly one
// match, that file is returned. A file for pid 4243 does not match, and a second match for 4242
// makes the name NULL.
TEST_F(CoreFileName, WildcardsResolveToTheOneMatchingFile)
{
   std::string cores = dir_.File("cores");
   mkdir(cores.c_str(), 0700);
   WriteFile(dir_.File("core_pattern"), cores + "/core.%e.%p\n");
   WriteFile(dir_.File("core_uses_pid"), "0\n");

   EXPECT_EQ(Name(4242), cores + "/core.*.4242") << "nothing matches: the pattern itself";
   WriteFile(cores + "/core.pevo.4242", "");
   WriteFile(cores + "/core.pevo.4243", "");
   EXPECT_EQ(Name(4242), cores + "/core.pevo.4242");
   WriteFile(cores + "/core.other.4242", "");
   EXPECT_EQ(Name(4242), "(null)") << "two matches name no file";
}

/* The wait for the child, with fork, wait and sleep injected. */

struct FakeChild {
   // What FakeFork returns. Any value other than 0 and -1 plays the parent's side with that child
   // pid.
   pid_t forkResult = 4321;
   int forkErrno = 0;
   // Must hold at least one answer, since FakeWait indexes size() - 1.
   std::vector<std::pair<pid_t, int>> waits; /* answers in turn; the last one repeats */
   size_t waitCalls = 0;
   unsigned sleeps = 0;
};
// A global, because the injected calls are plain function pointers with no context argument. Each
// case copies its own FakeChild in here.
FakeChild fake;

pid_t FakeFork()
{
   // errno is set even on success, so the failing-fork case finds EAGAIN for its message.
   errno = fake.forkErrno;
   return fake.forkResult;
}

pid_t FakeWait(pid_t, int *status, int)
{
   // The call count is clamped to the last answer. With answers {0,0},{0,0},{4321,s}, calls 0, 1
   // and 2 get each answer in turn, and every later call gets {4321,s}.
   size_t i = std::min(fake.waitCalls++, fake.waits.size() - 1);
   *status = fake.waits[i].second;
   if (fake.waits[i].first == -1) {
      errno = ECHILD;
   }
   return fake.waits[i].first;
}

// Counts sleeps instead of sleeping, so the 120-second timeout case finishes at once.
void FakeSleep(unsigned int)
{
   fake.sleeps++;
}

// Allows cores in the calling process (a child of the test) so the dump proceeds.
bool AllowCores()
{
   struct rlimit limit;
   getrlimit(RLIMIT_CORE, &limit);
   rlim_t want = 512u << 20;
   if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want) {
      want = limit.rlim_max;
   }
   struct rlimit allowed = {want, limit.rlim_max};
   return want > 0 && setrlimit(RLIMIT_CORE, &allowed) == 0;
}

TEST(CoreDumpWait, OutcomesOfTheWait)
{
   struct rlimit limit;
   getrlimit(RLIMIT_CORE, &limit);
   // A hard limit of 0 makes the dump skip the fork entirely, as ZeroLimitForksNothing shows, so
   // no outcome of the wait could be seen.
   if (limit.rlim_max == 0) {
      GTEST_SKIP() << "cores are forbidden here, so no dump is ever attempted";
   }
   struct Case {
      const char *what;
      FakeChild child;
      pid_t result;
      unsigned sleeps;
      std::vector<std::string> logged;
   };
   auto Waits = [](std::vector<std::pair<pid_t, int>> w) {
      FakeChild c;
      c.waits = w;
      return c;
   };
   FakeChild forkFails;
   forkFails.forkResult = -1;
   forkFails.forkErrno = EAGAIN;
   forkFails.waits = {{0, 0}};
   const Case cases[] = {
       {"a core after three polls",
        Waits({{0, 0}, {0, 0}, {4321, SIGABRT | 0x80}}),
        4321,
        2,
        {"Core dumped.\n"}},
       {"a child that died without a core",
        Waits({{4321, SIGABRT}}),
        -1,
        0,
        {"Child process 4321 failed to dump core (status 0x6).\n"}},
       {"a failing wait",
        Waits({{-1, 0}}),
        -1,
        0,
        {"Failed to wait for child process 4321: " + std::string(strerror(ECHILD)) + ".\n"}},
       {"another child", Waits({{777, 0}}), -1, 0, {"Wait for child process 4321 returned 777.\n"}},
       {"a child that never finishes",
        Waits({{0, 0}}),
        -1,
        120,
        {"Waiting (waitpid returned 0, status: 0) for child process 4321 to dump core...\n",
         "Timed out waiting for child process 4321.\n"}},
       {"a failing fork",
        forkFails,
        -1,
        0,
        {"Fork failed: " + std::string(strerror(EAGAIN)) + "\n"}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // Each case runs inside RunForkedKeepingCoreLimit, and its returned report text must be
      // empty. The raised limit, the restarted logging, the global fake and the injected calls
      // stay out of the test's own process.
      std::string problems = PevoTest::RunForkedKeepingCoreLimit([&c]() {
         PevoTest::Report report;
         if (!AllowCores()) {
            return std::string("cannot allow cores\n");
         }
         Log_Exit();
         PevoTest::LogToStderr();
         PevoTest::LogCapture capture;
         fake = c.child;
         SigCoreDumpOps ops = {FakeFork, FakeWait, FakeSleep};
         SigSetCoreDumpOpsForTest(&ops);
         pid_t pid = SigCoreDumpViaChild();
         report.Equal("result", c.result, pid);
         report.Equal("sleeps", c.sleeps, fake.sleeps);
         std::string text = capture.Text();
         // Every case, the failing fork included, must log a size limit line before anything else
         // happens.
         report.True("size limit line in " + text, text.find(" size limit\n") != std::string::npos);
         for (const std::string &line : c.logged) {
            report.True("logged " + line, text.find(line) != std::string::npos);
         }
         // Only the timeout case expects 120 sleeps. Its Waiting lines start at the 11th idle
         // poll, which gives 120 - 10 = 110 lines.
         if (c.sleeps == 120) {
            size_t waiting = 0;
            // pos++ moves past each match, so the same occurrence is never counted twice.
            for (size_t pos = 0; (pos = text.find("Waiting (", pos)) != std::string::npos; pos++) {
               waiting++;
            }
            report.Equal("waiting lines (from the 11th idle poll on)", (size_t)110, waiting);
         }
         return report.text();
      });
      EXPECT_EQ(problems, "");
   }
}

// With the core limit set to zero, the dump must log the ZERO message and never wait. The fake
// calls are installed anyway, so a fork would show up as wait calls rather than as a real child.
TEST(CoreDump, ZeroLimitForksNothing)
{
   std::string problems = PevoTest::RunForkedKeepingCoreLimit([]() {
      PevoTest::Report report;
      PevoTest::NoCoreDump();
      Log_Exit();
      PevoTest::LogToStderr();
      PevoTest::LogCapture capture;
      fake = FakeChild();
      fake.waits = {{0, 0}};
      SigCoreDumpOps ops = {FakeFork, FakeWait, FakeSleep};
      SigSetCoreDumpOpsForTest(&ops);
      Sig_CoreDump();
      report.Equal("wait calls", (size_t)0, fake.waitCalls);
      report.True("zero message",
                  capture.Contains("\nThe core dump limit is set to ZERO; no core dump should be "
                                   "expected\n"));
      report.True("no core reported", !capture.Contains("A core file is available"));
      return report.text();
   });
   EXPECT_EQ(problems, "");
}

// A real child and a real core, only where that core lands in our directory.
TEST(CoreDump, RealChildLeavesACoreInTheWorkingDirectory)
{
   // Only a pattern that is a bare relative name, with no pipe and no slash, puts the core in the
   // working directory; an empty pattern is skipped as well.
   std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
   if (pattern.empty() || pattern[0] == '|' || pattern[0] == '/' ||
       pattern.find('/') != std::string::npos) {
      GTEST_SKIP() << "the host's core pattern would put the core elsewhere: " << pattern;
   }
   struct rlimit limit;
   getrlimit(RLIMIT_CORE, &limit);
   if (limit.rlim_max == 0) {
      GTEST_SKIP() << "cores are forbidden here";
   }
   TempDir dir;
   std::string problems = PevoTest::RunForkedKeepingCoreLimit([&dir]() {
      PevoTest::Report report;
      // The chdir into the temporary directory is what makes a relative core land there.
      if (!AllowCores() || chdir(dir.path().c_str()) != 0) {
         return std::string("cannot prepare\n");
      }
      Log_Exit();
      PevoTest::LogToStderr();
      PevoTest::LogCapture capture;
      Sig_CoreDump();
      std::string text = capture.Text();
      report.True("dumped: " + text, text.find("Core dumped.\n") != std::string::npos);
      size_t at = text.find("A core file is available in \"");
      report.True("named", at != std::string::npos);
      if (at != std::string::npos) {
         size_t start = at + strlen("A core file is available in \"");
         // The name runs from just after the opening quote to the next quote.
         std::string name = text.substr(start, text.find('"', start) - start);
         struct stat st;
         report.True("the core " + name + " exists", stat(name.c_str(), &st) == 0);
         // rfind with position 0 checks whether the name starts with the directory. Cwd() is the
         // temporary directory here because of the chdir above.
         report.True("inside the directory", name.rfind(Cwd() + "/", 0) == 0);
         // The core is removed before TempDir cleans up its directory.
         unlink(name.c_str());
      }
      return report.text();
   });
   EXPECT_EQ(problems, "");
}

} // namespace
