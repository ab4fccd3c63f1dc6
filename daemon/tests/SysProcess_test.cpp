// Child processes driven as the daemon drives them: the real poll loop, SIGCHLD
// read from a signalfd on it, the reaper per record, and real /bin/sh children.
#include "SysProcess.h"
#include "SysProcessImpl.h"
#include "ChildSetup.h"
#include "PevoConfig.h"
#include "platform/Platform.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "hostinfo.h"
#include "pollDefault.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Pevo::SysProcess;
using Pevo::SysProcessExecOptions;
using Pevo::SysProcessLimits;
using PevoTest::LogCapture;
using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

// Every Shell call runs this shell with "-c" and a script.
const char kShell[] = "/bin/sh";

// Monotonic time in microseconds, so the test deadlines do not move if the wall clock changes.
int64_t NowUs()
{
   return static_cast<int64_t>(Hostinfo_MonotonicTimeNs() / 1000);
}

// Puts one int, in practice a pid, into a printf format to build an expected log line; snprintf
// cuts anything past 511 characters.
std::string Format(const char *format, int value)
{
   char text[512];
   snprintf(text, sizeof text, format, value);
   return text;
}

// Splits on newlines without an empty last element: "a\nb\n" gives {"a","b"}.
std::vector<std::string> Lines(const std::string &text)
{
   std::vector<std::string> lines;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
   }
   return lines;
}

// Creates each level of an absolute path in turn, ignoring errors such as existing directories:
// for "/x/y/z" it makes "/x", "/x/y", then the whole path, because substr with npos takes
// everything before it returns. The search starts at index 1 to skip the leading slash.
void MakeDirs(const std::string &path)
{
   for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
      mkdir(path.substr(0, at).c_str(), 0755);
      if (at == std::string::npos) {
         return;
      }
   }
}

// The CapEff line of /proc/self/status is a hexadecimal mask in which bit n is capability n; when
// no such line is found the answer is false.
bool HasCapability(int capability)
{
   std::istringstream status(ReadFile("/proc/self/status"));
   for (std::string line; std::getline(status, line);) {
      if (line.compare(0, 7, "CapEff:") == 0) {
         return (std::stoull(line.substr(7), nullptr, 16) >> capability) & 1;
      }
   }
   return false;
}

// The downcast gives the tests the state machine's state through GetState, which SysProcess itself
// does not offer.
Pevo::SysProcessImpl *Impl(SysProcess *process)
{
   return static_cast<Pevo::SysProcessImpl *>(process);
}

// What the callbacks of one process saw.
struct Seen {
   // Counts exit callbacks; tests expect exactly one per run, never zero or two.
   int exits = 0;
   int exitCode = -1;
   // Captured text per stream: index 0 is stdout and 1 is stderr, the stream numbers passed to
   // OnStream.
   std::string output[2];
   // Copied inside the exit callback, so a test can prove that all output arrived before the exit
   // was reported.
   std::string outputAtExit[2];
   // Number of stream callbacks per stream, used to show a closed pipe stops being reported.
   int streamCalls[2] = {0, 0};
   int forceKills = 0;
   int coreDumps = 0;

   // Reads until Read returns 0 or -1, so one callback drains everything available; with
   // non-blocking pipes an empty pipe ends the loop with -1 instead of blocking the poll loop.
   static void OnStream(SysProcess *process, int stream, void *data)
   {
      auto *seen = static_cast<Seen *>(data);
      seen->streamCalls[stream]++;
      char buffer[4096];
      ssize_t count;
      while ((count = process->Read(stream, buffer, sizeof buffer)) > 0) {
         seen->output[stream].append(buffer, static_cast<size_t>(count));
      }
   }
   static int OnExit(SysProcess *process, void *data)
   {
      auto *seen = static_cast<Seen *>(data);
      seen->exits++;
      seen->exitCode = process->GetExitCode();
      seen->outputAtExit[0] = seen->output[0];
      seen->outputAtExit[1] = seen->output[1];
      return 0;
   }
   static int OnForceKill(SysProcess *, void *data)
   {
      static_cast<Seen *>(data)->forceKills++;
      return 0;
   }
   // The 42 is returned so a test can check that NotifyCoreDump hands back the callback's own
   // result.
   static int OnCoreDump(SysProcess *, void *data)
   {
      static_cast<Seen *>(data)->coreDumps++;
      return 42;
   }
};

/*
 * The daemon's SIGCHLD path: the signal blocked, a signalfd on the main poll
 * class, and the reaper once per record read. Reaping can be paused (the
 * watch removed) to hold ended children as zombies: SIGCHLD stays pending.
 */
class SysProcessTest : public ::testing::Test
{
protected:
   // One signalfd for the whole program: SIGCHLD stays blocked from the first SetUp on, so each
   // later test reuses the descriptor instead of making another.
   static int signalFd_;

   // Calls the reaper once for every record read; signals that arrive together may merge into one
   // record, so ReapChildren must collect every ended child, not just one.
   static void OnSignalFd(void *)
   {
      signalfd_siginfo record;
      while (read(signalFd_, &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
         Pevo::ReapChildren();
      }
   }

   // SIGCHLD is blocked before the signalfd is created so it stays pending and is delivered
   // through the descriptor rather than by the signal's default handling.
   void SetUp() override
   {
      if (signalFd_ < 0) {
         sigset_t set;
         sigemptyset(&set);
         sigaddset(&set, SIGCHLD);
         ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &set, nullptr));
         // Non-blocking lets OnSignalFd stop when no records remain, and close-on-exec keeps the
         // descriptor out of every child started.
         signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
         ASSERT_GE(signalFd_, 0);
      }
      // The order matters: the sandbox and Platform come first, then the poll loop and the pid
      // table, and only then is the signalfd watched so reaping has a table to consult.
      UseSandbox(dir_);
      Poll_InitDefault();
      Pevo::CreatePidTable();
      ResumeReaping();
   }

   void TearDown() override
   {
      // Clearing first cancels children that still run while the poll loop and reaper exist; only
      // then is the watch removed and the loop shut down.
      processes_.clear(); // cancels what still runs
      PauseReaping();
      Poll_Exit();
      // Collect every child this test started, so none is reaped as a stranger later.
      int64_t deadline = NowUs() + 10000000;
      // waitpid returns 0 while children live but none has ended, a pid when it collects one, and
      // -1 once none remain; the loop ends on -1 or after ten seconds.
      while (waitpid(-1, nullptr, WNOHANG) >= 0 && NowUs() < deadline) {
         usleep(1000);
      }
   }

   // PEVO_SANDBOX_DIR points Platform at a directory under the test's TempDir, so cgroup paths
   // used by children land there; Init must be run again whenever the sandbox changes.
   void UseSandbox(const TempDir &dir)
   {
      std::string sandbox = dir.File("sandbox");
      mkdir(sandbox.c_str(), 0755);
      setenv("PEVO_SANDBOX_DIR", sandbox.c_str(), 1);
      ASSERT_TRUE(Pevo::Platform::Init());
   }

   static std::string CgroupRoot() { return Pevo::Platform::CgroupRoot(); }

   // Removing the watch stops the reaper from running: ended children stay zombies and their
   // SIGCHLD records wait in the signalfd until reaping resumes. watching_ makes repeated calls
   // harmless.
   void PauseReaping()
   {
      if (watching_) {
         Poll_RemoveDevice(OnSignalFd, nullptr, true);
         watching_ = false;
      }
   }
   void ResumeReaping()
   {
      if (!watching_) {
         ASSERT_EQ(POLL_SUCCESS, Poll_AddDevice(OnSignalFd, nullptr, signalFd_, true));
         watching_ = true;
      }
   }

   // Runs main-class poll passes until done() is true or maxUs (20 s by default) has passed;
   // done() is checked first, so a condition already true returns at once without a pass.
   static bool RunUntil(const std::function<bool()> &done, int64_t maxUs = 20000000)
   {
      int64_t deadline = NowUs() + maxUs;
      while (!done()) {
         if (NowUs() > deadline) {
            return false;
         }
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 10000);
      }
      return true;
   }
   // A condition that never holds makes this run the loop for the whole period; the false result
   // is ignored.
   static void RunFor(int64_t us)
   {
      RunUntil([] { return false; }, us);
   }

   // The vector owns the process, so the raw pointer returned stays valid until TearDown clears
   // the vector, however many processes are added.
   SysProcess *NewProcess(const std::string &name = "svc")
   {
      processes_.emplace_back(SysProcess::Create(name));
      return processes_.back().get();
   }

   // Options with the exit callback and captures reporting into seen.
   static SysProcessExecOptions Options(Seen &seen, bool capture = false)
   {
      SysProcessExecOptions options;
      options.exitCallback = Seen::OnExit;
      options.clientData = &seen;
      if (capture) {
         options.stdoutCallback = Seen::OnStream;
         options.stderrCallback = Seen::OnStream;
      }
      return options;
   }

   static bool Shell(SysProcess *process, const std::string &script,
                     const SysProcessExecOptions &options,
                     const std::vector<std::string> &extraEnv = {})
   {
      return process->Exec(kShell, {"-c", script}, extraEnv, options);
   }

   // Starts a shell that ignores SIGTERM and waits until it says so.
   SysProcess *StartTermIgnoringChild(Seen &seen, const std::string &name = "svc")
   {
      SysProcess *process = NewProcess(name);
      EXPECT_TRUE(Shell(process, "trap '' TERM; echo ready; exec sleep 60", Options(seen, true)));
      EXPECT_TRUE(RunUntil([&] { return seen.output[0] == "ready\n"; }));
      return process;
   }

   // WNOWAIT leaves the child waitable, so this check does not reap it; the memset makes si_pid 0
   // when WNOHANG finds no ended child.
   static bool IsZombie(pid_t pid)
   {
      siginfo_t info;
      memset(&info, 0, sizeof info);
      return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
   }

   TempDir dir_;
   std::vector<std::unique_ptr<SysProcess>> processes_;
   bool watching_ = false;
};

int SysProcessTest::signalFd_ = -1;

// Exit codes 0 to 255 come through unchanged, while any death by signal is reported as 1, with or
// without a core limit. One SysProcess object runs every case, so Exec must work again after an
// exit.
TEST_F(SysProcessTest, ExitCodesPassThroughAndSignalDeathsReportOne)
{
   struct Case {
      const char *script;
      int exitCode;
   } cases[] = {
       {"exit 0", 0},        {"exit 7", 7},        {"exit 255", 255},
       {"kill -KILL $$", 1}, {"kill -TERM $$", 1}, {"ulimit -c 0; kill -SEGV $$", 1},
   };
   SysProcess *process = NewProcess();
   for (const Case &c : cases) {
      SCOPED_TRACE(c.script);
      Seen seen;
      ASSERT_TRUE(Shell(process, c.script, Options(seen)));
      EXPECT_FALSE(process->IsExited());
      ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
      EXPECT_EQ(1, seen.exits);
      EXPECT_EQ(c.exitCode, seen.exitCode);
      EXPECT_TRUE(process->IsExited());
      EXPECT_FALSE(process->IsExecTimedOut());
   }
}

TEST_F(SysProcessTest, ChildDumpingCoreReportsOne)
{
   // The core must land in the test's directory: only a relative pattern guarantees that.
   std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
   // An empty pattern or one that is absolute or piped to a program would put the core outside
   // dir_, so the test is skipped rather than run without a dump.
   if (pattern.empty() || pattern[0] == '/' || pattern[0] == '|') {
      GTEST_SKIP() << "core pattern " << pattern << " would write outside the test directory";
   }
   Seen seen;
   SysProcessExecOptions options = Options(seen);
   options.workingDir = dir_.path().c_str();
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "ulimit -c 100000; kill -SEGV $$", options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ(1, seen.exitCode);
   // Depending on the kernel's settings the core is named "core" or "core.<pid>", so either file
   // counts.
   bool dumped = access(dir_.File("core").c_str(), F_OK) == 0 ||
                 access(dir_.File("core." + std::to_string(process->GetPid())).c_str(), F_OK) == 0;
   EXPECT_TRUE(dumped) << "the child did not dump core, so the dumped case was not exercised";
}

// Set-up failures in the child end it with 254 and a line naming the child's pid.
TEST_F(SysProcessTest, SetupFailuresEndTheChildWith254AndTheirLogLine)
{
   // Per-case state: paths, the command to run, the options and limits; options hold raw pointers,
   // so the strings they point into must live in this struct until the run ends.
   struct Env {
      std::string dir, cgroupRoot;
      std::string command = kShell;
      SysProcessExecOptions options;
      SysProcessLimits limits;
      std::string text; // keeps option strings alive
   };
   struct Case {
      const char *label;
      std::function<void(Env &)> prepare;
      std::vector<std::string> expected; // "%d" is the child's pid
   };
   const std::string enoent = strerror(ENOENT);
   // fs.nr_open is the kernel's ceiling for RLIMIT_NOFILE; a limit one above it makes setrlimit
   // fail with EPERM in the child, as the fd-limit case expects.
   long nrOpen = atol(ReadFile("/proc/sys/fs/nr_open").c_str());
   Case cases[] = {
       {"unknown run-as user",
        [](Env &e) { e.options.runAsUser = "pevo-no-such-account"; },
        {"[Child %d] Entry corresponding to user pevo-no-such-account not found\n"}},
       {"missing working directory",
        [](Env &e) {
           e.text = e.dir + "/missing";
           e.options.workingDir = e.text.c_str();
        },
        {"[Child %d] Failed to set working directory. Error " + enoent + "\n"}},
       {"cgroup controller is not a directory",
        [](Env &e) {
           // A regular file named "memory" makes creating the service's cgroup directory beneath
           // it fail with ENOTDIR.
           MakeDirs(e.cgroupRoot);
           WriteFile(e.cgroupRoot + "/memory", "");
           e.limits.cgroupName = "web";
           e.options.limits = &e.limits;
        },
        {"[Child %d] Unable to enable memory accounting. Mkdir Error: " +
         std::string(strerror(ENOTDIR)) + ", SANDBOX/memory/system.slice/web.service/\n"}},
       {"cgroup.procs cannot be opened",
        [](Env &e) {
           // Making cgroup.procs a directory lets the directories be created but makes opening the
           // file fail with EISDIR, which gives two log lines.
           MakeDirs(e.cgroupRoot + "/memory/system.slice/web.service/cgroup.procs");
           e.limits.cgroupName = "web";
           e.options.limits = &e.limits;
        },
        {"Fopen Error: " + std::string(strerror(EISDIR)) +
             ", SANDBOX/memory/system.slice/web.service/cgroup.procs\n",
         "[Child %d] Unable to enable memory accounting.\n"}},
       {"memory limit cannot be written",
        [](Env &e) {
           // All three controllers exist so placing the child succeeds; only memory.limit_in_bytes
           // is a directory, so just the limit write fails.
           for (const char *controller : {"memory", "cpuacct", "blkio"}) {
              MakeDirs(e.cgroupRoot + "/" + controller + "/system.slice");
           }
           MakeDirs(e.cgroupRoot + "/memory/system.slice/web.service/memory.limit_in_bytes");
           e.limits.cgroupName = "web";
           e.limits.memoryLimit = 1 << 20;
           e.options.limits = &e.limits;
        },
        {"[Child %d] Unable to set memory limits.\n"}},
       {"fd limit above the kernel's maximum",
        [nrOpen](Env &e) {
           e.limits.fdLimit = static_cast<uint64_t>(nrOpen) + 1;
           e.options.limits = &e.limits;
        },
        {"[Child %d] Failed to set fd limit. Error: " + std::string(strerror(EPERM)) + "\n"}},
       {"redirect file cannot be created",
        [](Env &e) {
           // The redirect's parent directory does not exist, so creating the file fails with
           // ENOENT; this line is tagged with the service name and "[Process: %d]", not "[Child
           // %d]".
           e.text = e.dir + "/missing/out";
           e.options.redirectBase = e.text.c_str();
        },
        {"<svc> [Process: %d] Failed to redirect std-stream. Error: " + enoent + "\n"}},
       {"old redirect files cannot be checked",
        [](Env &e) {
           // A plain file used as a directory makes the existence check of the old redirect file
           // fail with ENOTDIR before any rotation.
           WriteFile(e.dir + "/plain", "");
           e.text = e.dir + "/plain/out";
           e.options.redirectBase = e.text.c_str();
        },
        {"Failed to check existence of file: DIR/plain/out.stdout. Error: " +
             std::string(strerror(ENOTDIR)) + "\n",
         "[Child %d] Failed to fetch a file name for stream redirection.\n"}},
       {"command that cannot be executed",
        [](Env &e) { e.command = e.dir + "/no-such-program"; },
        {}},
   };
   for (Case &c : cases) {
      SCOPED_TRACE(c.label);
      TempDir dir;
      // Each case gets its own TempDir and sandbox, so cgroup files made by one case cannot change
      // the result of the next.
      UseSandbox(dir);
      Env env;
      env.dir = dir.path();
      env.cgroupRoot = CgroupRoot();
      Seen seen;
      env.options = Options(seen);
      c.prepare(env);

      SysProcess *process = NewProcess();
      LogCapture log;
      ASSERT_TRUE(process->Exec(env.command, {"-c", "exit 0"}, {}, env.options));
      ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
      EXPECT_EQ(254, seen.exitCode);
      std::string text = log.Text();
      for (std::string line : c.expected) {
         // Each placeholder is replaced at its first occurrence only; "SANDBOX" becomes the cgroup
         // root and "DIR" the case's directory.
         for (auto [from, to] :
              {std::pair<std::string, std::string>{"SANDBOX", env.cgroupRoot}, {"DIR", env.dir}}) {
            size_t at = line.find(from);
            if (at != std::string::npos) {
               line.replace(at, from.size(), to);
            }
         }
         // GetPid still returns the child's pid after it has ended, which the expected line needs.
         EXPECT_NE(std::string::npos, text.find(Format(line.c_str(), process->GetPid())))
             << "missing: " << line << "in:\n"
             << text;
      }
      if (c.expected.empty()) {
         EXPECT_EQ(std::string::npos, text.find("[Child ")) << text;
      }
   }
}

TEST_F(SysProcessTest, RunAsUserGetsItsIdentityAndEnvironment)
{
   // The test needs a "nobody" account and enough privilege to switch to it.
   struct passwd *nobody = getpwnam("nobody");
   ASSERT_NE(nullptr, nobody);
   std::string uid = std::to_string(nobody->pw_uid);
   std::string gid = std::to_string(nobody->pw_gid);
   std::string expectedEnv =
       std::string(nobody->pw_name) + "|" + nobody->pw_dir + "|" + nobody->pw_shell;

   Seen seen;
   SysProcessExecOptions options = Options(seen, true);
   options.runAsUser = "nobody";
   SysProcess *process = NewProcess();
   // Prints the uid, the gid, all group ids and the three variables set for the user, one line
   // each.
   ASSERT_TRUE(Shell(process, "id -u; id -g; id -G; echo \"$USER|$HOME|$SHELL\"", options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ(0, seen.exitCode) << seen.output[1];
   std::vector<std::string> lines = Lines(seen.output[0]);
   ASSERT_EQ(4u, lines.size()) << seen.output[0];
   EXPECT_EQ(uid, lines[0]);
   EXPECT_EQ(gid, lines[1]);
   // The daemon's own supplementary groups (root's) must not follow the child.
   std::vector<std::string> groups;
   std::istringstream in(lines[2]);
   for (std::string group; in >> group;) {
      groups.push_back(group);
   }
   EXPECT_NE(groups.end(), std::find(groups.begin(), groups.end(), gid)) << lines[2];
   EXPECT_EQ(groups.end(), std::find(groups.begin(), groups.end(), "0")) << lines[2];
   EXPECT_EQ(expectedEnv, lines[3]);
}

// Extra entries are appended after every inherited one in the given order, even when one repeats
// an inherited name; the run-as user's HOME, USER and SHELL replace inherited entries where they
// stand.
TEST_F(SysProcessTest, ExtraEnvironmentFollowsTheInheritedEntries)
{
   struct passwd *nobody = getpwnam("nobody");
   ASSERT_NE(nullptr, nobody);
   std::string savedHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
   setenv("HOME", "/root-home", 1); // inherited; the run-as user's home replaces it in place
   Seen seen;
   SysProcessExecOptions options = Options(seen, true);
   options.runAsUser = "nobody";
   SysProcess *process = NewProcess();
   // /usr/bin/env with no arguments prints its environment in order, one entry per line, so the
   // last two lines must be the two extras.
   ASSERT_TRUE(process->Exec("/usr/bin/env", {}, {"PEVO_EXTRA=1", "HOME=/extra-home"}, options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   setenv("HOME", savedHome.c_str(), 1);
   ASSERT_EQ(0, seen.exitCode);

   std::vector<std::string> lines = Lines(seen.output[0]);
   // At least the three user entries plus the two extras must be present.
   ASSERT_GE(lines.size(), 5u);
   EXPECT_EQ("PEVO_EXTRA=1", lines[lines.size() - 2]);
   EXPECT_EQ("HOME=/extra-home", lines[lines.size() - 1]);
   std::vector<std::string> inherited(lines.begin(), lines.end() - 2);
   auto count = [&](const std::string &line) {
      return std::count(inherited.begin(), inherited.end(), line);
   };
   // Exactly one HOME among the inherited entries, and it is nobody's home, so the replacement did
   // not add a second entry.
   EXPECT_EQ(1, count("HOME=" + std::string(nobody->pw_dir)));
   EXPECT_EQ(1, count("USER=" + std::string(nobody->pw_name)));
   EXPECT_EQ(1, count("SHELL=" + std::string(nobody->pw_shell)));
   EXPECT_EQ(0, count("HOME=/root-home"));
   EXPECT_EQ(1, count("PATH=" + std::string(getenv("PATH"))));
}

// A time-out of 0 kills the child at once; it is reported as timed out and, like any death by
// signal, with exit code 1.
TEST_F(SysProcessTest, ExecutionTimeOutOfZeroKillsAtOnce)
{
   Seen seen;
   SysProcessExecOptions options = Options(seen);
   options.execTimeout = 0;
   SysProcess *process = NewProcess();
   LogCapture log;
   ASSERT_TRUE(Shell(process, "exec sleep 60", options));
   // A ten-second bound, well under the sixty-second sleep, so success can only come from the
   // kill.
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }, 10000000));
   EXPECT_EQ(1, seen.exitCode);
   EXPECT_TRUE(process->IsExecTimedOut());
   EXPECT_TRUE(log.Contains(
       Format("<svc> SysProcess exec timed out. Force kill. Pid %d\n", process->GetPid())));
}

// A negative time-out sets no timer: the child sleeps a second and ends with its own code 3.
TEST_F(SysProcessTest, NegativeExecutionTimeOutArmsNothing)
{
   Seen seen;
   SysProcessExecOptions options = Options(seen);
   options.execTimeout = -1;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "sleep 1; exit 3", options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ(3, seen.exitCode);
   EXPECT_FALSE(process->IsExecTimedOut());
}

TEST_F(SysProcessTest, ExecutionTimerEndsWithTheChild)
{
   Seen seen;
   SysProcessExecOptions options = Options(seen);
   // One unit of time-out; the 1.5 s RunFor below passes it.
   options.execTimeout = 1;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "exit 0", options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   RunFor(1500000); // past the time-out: a timer left armed would mark the run timed out
   EXPECT_EQ(0, seen.exitCode);
   EXPECT_FALSE(process->IsExecTimedOut());
   EXPECT_TRUE(process->IsExited());
}

// StopWithSignal(1, SIGTERM) enters STOPPING with a one-unit stop timer; the child ignores the
// signal, so only the timer ends it, by force kill.
TEST_F(SysProcessTest, ChildIgnoringTermIsForceKilledAfterTheStopTimeOut)
{
   Seen seen;
   SysProcess *process = StartTermIgnoringChild(seen);
   // A force-kill callback armed with a time-out of 1; it fires only when a killed child has not
   // been reaped by then.
   process->SetForceKillCallback(Seen::OnForceKill, 1);
   LogCapture log;
   ASSERT_TRUE(process->StopWithSignal(1, SIGTERM));
   EXPECT_EQ(Pevo::SYSPROCESS_STOPPING, Impl(process)->GetState());
   RunFor(500000);
   EXPECT_EQ(0, seen.exits) << "SIGTERM was ignored, so only the stop timer may end it";
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ(1, seen.exitCode);
   EXPECT_TRUE(log.Contains(
       Format("<svc> Sysprocess clean stop timed out. Force kill. Pid %d\n", process->GetPid())));
   RunFor(1500000); // past the force-kill time-out: the reaped child must not trigger it
   EXPECT_EQ(0, seen.forceKills);
}

// Kill(true, 0) enters KILLING; while reaping is paused the killed child stays a zombie, so the
// force-kill callback fires after its time-out, but not within the first half second.
TEST_F(SysProcessTest, ForceKillCallbackFiresWhenTheKilledChildHasNotEnded)
{
   Seen seen;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "exec sleep 60", Options(seen)));
   process->SetForceKillCallback(Seen::OnForceKill, 1);
   PauseReaping(); // the killed child stays unreaped, as one stuck in the kernel would
   ASSERT_TRUE(process->Kill(true, 0));
   EXPECT_EQ(Pevo::SYSPROCESS_KILLING, Impl(process)->GetState());
   RunFor(500000);
   EXPECT_EQ(0, seen.forceKills);
   ASSERT_TRUE(RunUntil([&] { return seen.forceKills > 0; }, 5000000));
   EXPECT_EQ(1, seen.forceKills);
   // The exit is not reported while the child is unreaped; after reaping resumes it arrives once,
   // with code 1, and the callback does not fire again.
   EXPECT_EQ(0, seen.exits);
   ResumeReaping();
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ(1, seen.exitCode);
   EXPECT_EQ(1, seen.forceKills);
}

// Exec is refused in every state but idle, a forced kill is allowed only once, a second stop is
// refused while one runs, and a plain Kill from RUNNING moves to STOPPING. A refused call changes
// neither the state nor the pid and starts nothing.
TEST_F(SysProcessTest, OperationsRefusedInStatesThatDoNotAllowThem)
{
   // Each state is reached with a child that ignores SIGTERM.
   enum Reach { RUNNING, STOPPING, KILLING };
   struct Case {
      const char *label;
      Reach reach;
      std::function<bool(SysProcess *)> call;
      bool allowed;
      Pevo::SysProcessState after;
   } cases[] = {
       {"Exec in RUNNING", RUNNING,
        [](SysProcess *p) {
           return p->Exec(kShell, {"-c", "exit 0"}, {}, {});
        },
        false, Pevo::SYSPROCESS_RUNNING},
       {"Exec in STOPPING", STOPPING,
        [](SysProcess *p) {
           return p->Exec(kShell, {"-c", "exit 0"}, {}, {});
        },
        false, Pevo::SYSPROCESS_STOPPING},
       {"Exec in KILLING", KILLING,
        [](SysProcess *p) {
           return p->Exec(kShell, {"-c", "exit 0"}, {}, {});
        },
        false, Pevo::SYSPROCESS_KILLING},
       {"Kill without force in STOPPING", STOPPING, [](SysProcess *p) { return p->Kill(false, 5); },
        false, Pevo::SYSPROCESS_STOPPING},
       {"Kill with force in STOPPING", STOPPING, [](SysProcess *p) { return p->Kill(true, 0); },
        true, Pevo::SYSPROCESS_KILLING},
       {"Kill with force in KILLING", KILLING, [](SysProcess *p) { return p->Kill(true, 0); },
        false, Pevo::SYSPROCESS_KILLING},
       {"StopWithSignal in STOPPING", STOPPING,
        [](SysProcess *p) { return p->StopWithSignal(5, SIGTERM); }, false,
        Pevo::SYSPROCESS_STOPPING},
       {"StopWithCommand in KILLING", KILLING,
        [](SysProcess *p) {
           return p->StopWithCommand(kShell, {"-c", "exit 0"}, 5);
        },
        false, Pevo::SYSPROCESS_KILLING},
       {"Kill without force in RUNNING", RUNNING, [](SysProcess *p) { return p->Kill(false, -1); },
        true, Pevo::SYSPROCESS_STOPPING},
   };
   for (Case &c : cases) {
      SCOPED_TRACE(c.label);
      Seen seen;
      SysProcess *process = StartTermIgnoringChild(seen);
      pid_t pid = process->GetPid();
      if (c.reach == STOPPING) {
         // With no stop timer the process stays in STOPPING however long the case takes.
         ASSERT_TRUE(process->StopWithSignal(-1 /* no stop timer */, SIGTERM));
      } else if (c.reach == KILLING) {
         // Reaping is paused so the killed child is not reaped, which would move the state out of
         // KILLING before the call.
         PauseReaping();
         ASSERT_TRUE(process->Kill(true, 0));
      }
      LogCapture log;
      EXPECT_EQ(c.allowed, c.call(process));
      EXPECT_EQ(c.after, Impl(process)->GetState());
      EXPECT_EQ(pid, process->GetPid());
      EXPECT_FALSE(log.Contains("Constructed command")) << "something was started";
      // Resumed before Cancel so the case's child is reaped and reaping is running for the next
      // case.
      ResumeReaping();
      process->Cancel();
   }
}

// A stop signal of -1 sends SIGTERM with a warning; the shell's TERM trap exits with 15, which
// proves SIGTERM itself arrived.
TEST_F(SysProcessTest, EmptyStopSignalSendsTermWithAWarning)
{
   Seen seen;
   SysProcess *process = NewProcess();
   // The short sleeps keep the shell itself in control, so its trap runs soon after the signal
   // instead of after one long sleep.
   ASSERT_TRUE(Shell(process, "trap 'exit 15' TERM; echo ready; while :; do sleep 0.1; done",
                     Options(seen, true)));
   ASSERT_TRUE(RunUntil([&] { return seen.output[0] == "ready\n"; }));
   LogCapture log;
   ASSERT_TRUE(process->StopWithSignal(10, -1));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ(15, seen.exitCode) << "the shell's TERM trap did not run";
   EXPECT_TRUE(log.Contains(
       "<svc> Found empty StopSignal parameter in config file. Defaulting to SIGTERM\n"));
}

// The stop command is a second child that sends SIGTERM to the service; it is not tracked, so its
// end is logged as an untracked pid, while the service's own pid never is.
TEST_F(SysProcessTest, StopCommandStopsTheChildAndIsReapedUntracked)
{
   Seen seen;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "trap 'exit 15' TERM; echo ready; while :; do sleep 0.1; done",
                     Options(seen, true)));
   ASSERT_TRUE(RunUntil([&] { return seen.output[0] == "ready\n"; }));
   LogCapture log;
   ASSERT_TRUE(process->StopWithCommand(
       kShell, {"-c", "kill -TERM " + std::to_string(process->GetPid())}, 10));
   EXPECT_EQ(Pevo::SYSPROCESS_STOPPING, Impl(process)->GetState());
   // Waits for both the service's exit and the stop command's untracked reap, whichever order they
   // come in.
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0 && log.Contains("A non tracked pid"); }));
   EXPECT_EQ(15, seen.exitCode);
   EXPECT_FALSE(log.Contains(Format("A non tracked pid %d ", process->GetPid())));
}

// Cancel returns the process to IDLE at once, closes the capture pipe and kills the child without
// ever calling the exit callback; the child is later reaped as untracked.
TEST_F(SysProcessTest, CancelledChildIsKilledAndLaterReapedAsUntracked)
{
   Seen seen;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "echo ready; exec sleep 60", Options(seen, true)));
   ASSERT_TRUE(RunUntil([&] { return seen.output[0] == "ready\n"; }));
   pid_t pid = process->GetPid();
   LogCapture log;
   process->Cancel();
   EXPECT_EQ(Pevo::SYSPROCESS_IDLE, Impl(process)->GetState());
   EXPECT_EQ(-1, process->Read(0, nullptr, 0)) << "the capture pipe should be closed";
   EXPECT_TRUE(log.Contains(Format("<svc> Cancelling execution of pid %d\n", pid)));
   ASSERT_TRUE(
       RunUntil([&] { return log.Contains(Format("A non tracked pid %d terminated.\n", pid)); }));
   EXPECT_EQ(0, seen.exits);
}

// Cancel on a process that already ended keeps its ended state and exit code.
TEST_F(SysProcessTest, CancelAfterExitKeepsTheProcessExited)
{
   Seen seen;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "exit 4", Options(seen, true)));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   process->Cancel();
   EXPECT_TRUE(process->IsExited());
   EXPECT_EQ(4, process->GetExitCode());
}

// 300000 bytes is more than a Linux pipe holds by default, so the child blocks until the loop
// reads; the exit callback must still see every byte of both streams.
TEST_F(SysProcessTest, CapturePipesDeliverAllOutputBeforeTheExitCallback)
{
   Seen seen;
   SysProcess *process = NewProcess();
   // More than a pipe holds, written faster than one loop pass reads.
   ASSERT_TRUE(Shell(process, "head -c 300000 /dev/zero | tr '\\000' x; echo done >&2; exit 5",
                     Options(seen, true)));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ(5, seen.exitCode);
   EXPECT_EQ(std::string(300000, 'x'), seen.outputAtExit[0]);
   EXPECT_EQ("done\n", seen.outputAtExit[1]);
}

TEST_F(SysProcessTest, ClosedCaptureStopsBeingWatched)
{
   Seen seen;
   SysProcess *process = NewProcess();
   // Both streams are closed while the shell keeps running for a second, so the pipes sit at end
   // of file before the child ends.
   ASSERT_TRUE(Shell(process, "echo bye; exec >&- 2>&-; sleep 1", Options(seen, true)));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   EXPECT_EQ("bye\n", seen.output[0]);
   // A pipe at end of file stays readable; still watched it would be reported every pass.
   EXPECT_LT(seen.streamCalls[0], 20);
   EXPECT_LT(seen.streamCalls[1], 20);
}

// Here stdout is captured while a redirect base is also given: captured stdout goes only to the
// callback, stderr goes to the file, and both files start with the start line.
TEST_F(SysProcessTest, CaptureWinsOverRedirectFileOfTheSameStream)
{
   Seen seen;
   SysProcessExecOptions options = Options(seen);
   options.stdoutCallback = Seen::OnStream;
   std::string base = dir_.File("web");
   options.redirectBase = base.c_str();
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "echo out; echo err >&2", options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   std::string startLine = Format("Starting service process with pid: %d.\n", process->GetPid());
   EXPECT_EQ("out\n", seen.output[0]);
   EXPECT_EQ(startLine, ReadFile(base + ".stdout"));
   EXPECT_EQ(startLine + "err\n", ReadFile(base + ".stderr"));
}

// Each run shifts older redirect files down: base.stdout is the newest, base-0 the run before it,
// up to base-(keep-1); anything older is dropped. With keep 2 and five runs, web.stdout holds
// run4, web-0 run3, web-1 run2, and web-2 does not exist.
TEST_F(SysProcessTest, RedirectRotationKeepsTheConfiguredNumberOfOldFiles)
{
   const Pevo::PevoConfig *config = Pevo::PevoConfig::Get();
   // The limit comes from the daemon configuration when one is loaded, otherwise from PevoSettings
   // defaults.
   const int keep =
       (config != nullptr ? config->Settings() : Pevo::PevoSettings()).streamRedirectedFilesLimit;
   std::string base = dir_.File("web");
   SysProcess *process = NewProcess();
   std::vector<pid_t> pids;
   for (int run = 0; run < keep + 3; run++) {
      Seen seen;
      SysProcessExecOptions options = Options(seen);
      options.redirectBase = base.c_str();
      ASSERT_TRUE(Shell(process, "echo run" + std::to_string(run), options));
      ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
      pids.push_back(process->GetPid());
   }
   // runsAgo 0 is the newest run: pids.size()-1-runsAgo picks its index, whose pid and "run" line
   // the file must hold.
   auto expected = [&](size_t runsAgo) {
      size_t run = pids.size() - 1 - runsAgo;
      return Format("Starting service process with pid: %d.\n", pids[run]) + "run" +
             std::to_string(run) + "\n";
   };
   EXPECT_EQ(expected(0), ReadFile(base + ".stdout"));
   for (int k = 0; k < keep; k++) {
      EXPECT_EQ(expected(k + 1), ReadFile(base + "-" + std::to_string(k) + ".stdout")) << k;
      EXPECT_EQ(0, access((base + "-" + std::to_string(k) + ".stderr").c_str(), F_OK));
   }
   EXPECT_NE(0, access((base + "-" + std::to_string(keep) + ".stdout").c_str(), F_OK));
   EXPECT_NE(0, access((base + "-" + std::to_string(keep) + ".stderr").c_str(), F_OK));
}

// Six children end while reaping is paused; their signals merge into one pending SIGCHLD, yet
// every child must be collected with its own code, 10 to 15.
TEST_F(SysProcessTest, ChildrenEndingTogetherAreAllReaped)
{
   const int count = 6;
   Seen seen[count];
   PauseReaping();
   for (int i = 0; i < count; i++) {
      ASSERT_TRUE(Shell(NewProcess("svc" + std::to_string(i)), "exit " + std::to_string(10 + i),
                        Options(seen[i])));
   }
   // All end before the daemon looks: their SIGCHLDs merge into one pending signal.
   for (auto &process : processes_) {
      pid_t pid = process->GetPid();
      // The loop still runs while waiting, but without the signalfd watch nothing reaps the
      // children, so each stays a zombie.
      ASSERT_TRUE(RunUntil([&] { return IsZombie(pid); }));
   }
   ResumeReaping();
   ASSERT_TRUE(RunUntil([&] {
      for (const Seen &s : seen) {
         if (s.exits == 0) {
            return false;
         }
      }
      return true;
   }));
   for (int i = 0; i < count; i++) {
      EXPECT_EQ(10 + i, seen[i].exitCode);
   }
}

// With the sandbox hierarchy present for the three controllers, the child's pid is written to
// web.service/cgroup.procs in each, the memory limit is written, and the soft fd limit is set
// exactly.
TEST_F(SysProcessTest, LimitsPlaceTheChildInTheSandboxCgroupsAndSetItsFdLimit)
{
   std::string root = CgroupRoot();
   for (const char *controller : {"memory", "cpuacct", "blkio"}) {
      MakeDirs(root + "/" + controller + "/system.slice");
   }
   struct rlimit current;
   ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &current));
   struct Case {
      const char *label;
      uint64_t fdLimit;
   };
   std::vector<Case> cases = {{"below the hard limit", 1000}};
   // Raising the hard limit takes CAP_SYS_RESOURCE, which a container may withhold.
   if (current.rlim_max != RLIM_INFINITY && HasCapability(CAP_SYS_RESOURCE)) {
      cases.push_back({"above the hard limit", current.rlim_max + 1000});
   }
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      Seen seen;
      SysProcessLimits limits;
      limits.cgroupName = "web";
      limits.fdLimit = c.fdLimit;
      limits.memoryLimit = 123456789;
      SysProcessExecOptions options = Options(seen, true);
      options.limits = &limits;
      SysProcess *process = NewProcess();
      ASSERT_TRUE(Shell(process, "ulimit -n; ulimit -Hn", options));
      ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
      ASSERT_EQ(0, seen.exitCode) << seen.output[1];
      std::vector<std::string> lines = Lines(seen.output[0]);
      ASSERT_EQ(2u, lines.size());
      EXPECT_EQ(std::to_string(c.fdLimit), lines[0]);
      // "unlimited" becomes "-1", which stoull turns into the largest unsigned long long, so any
      // fd limit passes the hard-limit check.
      EXPECT_LE(c.fdLimit, std::stoull(lines[1] == "unlimited" ? "-1" : lines[1]));
      for (const char *controller : {"memory", "cpuacct", "blkio"}) {
         EXPECT_EQ(std::to_string(process->GetPid()),
                   ReadFile(root + "/" + controller + "/system.slice/web.service/cgroup.procs"))
             << controller;
      }
      EXPECT_EQ("123456789",
                ReadFile(root + "/memory/system.slice/web.service/memory.limit_in_bytes"));
   }
}

// No cgroup hierarchy exists in this sandbox: children still start without a "[Child " line, and
// the unapplied memory limit is logged once per cgroup name, so "web" used twice gives one line.
TEST_F(SysProcessTest, MissingCgroupHierarchyRunsUnconfinedAndWarnsOnceAboutTheMemoryLimit)
{
   LogCapture log;
   for (const char *name : {"web", "web", "db"}) {
      Seen seen;
      SysProcessLimits limits;
      limits.cgroupName = name;
      limits.memoryLimit = 1 << 20;
      SysProcessExecOptions options = Options(seen);
      options.limits = &limits;
      ASSERT_TRUE(Shell(NewProcess(name), "exit 0", options));
      ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
      EXPECT_EQ(0, seen.exitCode);
   }
   std::string text = log.Text();
   EXPECT_EQ(std::string::npos, text.find("[Child "));
   auto count = [&](const std::string &needle) {
      size_t n = 0;
      // Advancing one character after each match counts every occurrence of the needle.
      for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
         n++;
      }
      return n;
   };
   EXPECT_EQ(1u, count("<web> Memory limit of 1048576 bytes not applied")) << text;
   EXPECT_EQ(1u, count("<db> Memory limit of 1048576 bytes not applied")) << text;
}

TEST_F(SysProcessTest, ChildInheritsNoDescriptorBeyondItsStreams)
{
   // Opened without close-on-exec and copied to descriptor 700, so only closing in the child can
   // keep these out of it.
   int stray = open("/dev/null", O_RDONLY); // not close-on-exec
   ASSERT_GE(stray, 0);
   ASSERT_EQ(700, dup2(stray, 700));
   struct rlimit current;
   ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &current));
   Seen seen;
   SysProcessLimits limits;
   // As high as the child may go: closing must neither take one call per slot nor stop short.
   limits.fdLimit = current.rlim_max == RLIM_INFINITY ? 1 << 20 : current.rlim_max;
   SysProcessExecOptions options = Options(seen, true);
   options.limits = &limits;
   SysProcess *process = NewProcess();
   // The shell checks its own descriptor table under /proc, so only descriptors the child really
   // holds are printed.
   ASSERT_TRUE(Shell(process,
                     "for fd in 0 1 2 " + std::to_string(stray) +
                         " 700; do [ -e /proc/$$/fd/$fd ] && echo $fd; done",
                     options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   close(700);
   close(stray);
   EXPECT_EQ("0\n1\n2\n", seen.output[0]);
}

TEST_F(SysProcessTest, ChildStartsWithSigpipeAtItsDefault)
{
   // SIGPIPE is ignored in the parent first; an ignored signal would otherwise stay ignored across
   // the child's exec.
   signal(SIGPIPE, SIG_IGN); // as the daemon runs
   Seen seen;
   SysProcessExecOptions options = Options(seen, true);
   SysProcess *process = NewProcess();
   // SigIgn is a hexadecimal mask; SIGPIPE (13) is bit 12, the 0x1000 of its last four digits.
   ASSERT_TRUE(Shell(process, "grep SigIgn /proc/$$/status", options));
   ASSERT_TRUE(RunUntil([&] { return seen.exits > 0; }));
   // The mask is the last field of the SigIgn line, after the final space or tab.
   std::string mask = seen.output[0].substr(seen.output[0].find_last_of(" \t") + 1);
   unsigned long bits = strtoul(mask.c_str(), nullptr, 16);
   EXPECT_EQ(0u, bits & (1ul << (SIGPIPE - 1))) << seen.output[0];
}

// A stand-in daemon (a forked copy of this test) starts the child and dies; the child is
// reparented to this test, which can then see whether it was killed with the daemon.
TEST_F(SysProcessTest, KillOnDaemonDeathTakesTheChildDownWithTheDaemon)
{
   ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
   for (bool killOnDaemonDeath : {true, false}) {
      SCOPED_TRACE(killOnDaemonDeath ? "kill on daemon death" : "outlives the daemon");
      std::string base = dir_.File(killOnDaemonDeath ? "killed" : "survivor");
      int report[2];
      ASSERT_EQ(0, pipe(report));
      pid_t daemon = fork();
      ASSERT_GE(daemon, 0);
      if (daemon == 0) {
         SysProcessExecOptions options;
         options.killOnDaemonDeath = killOnDaemonDeath;
         options.redirectBase = base.c_str();
         SysProcess *process = SysProcess::Create("svc");
         if (!process->Exec("/bin/sleep", {"60"}, {}, options)) {
            _exit(1);
         }
         pid_t child = process->GetPid();
         // The start line is written after the death signal is set up.
         while (ReadFile(base + ".stdout").empty()) {
            usleep(1000);
         }
         ssize_t written = write(report[1], &child, sizeof child);
         _exit(written == sizeof child ? 0 : 1);
      }
      close(report[1]);
      pid_t child = 0;
      // The pid arrives through the pipe because the forked copy cannot share its SysProcess with
      // this process.
      ASSERT_EQ(static_cast<ssize_t>(sizeof child), read(report[0], &child, sizeof child));
      close(report[0]);
      ASSERT_EQ(daemon, waitpid(daemon, nullptr, 0));

      int status = 0;
      pid_t ended = 0;
      // Waits up to two seconds in 10 ms steps; ended stays 0 while the child lives.
      for (int64_t deadline = NowUs() + 2000000; ended == 0 && NowUs() < deadline;) {
         ended = waitpid(child, &status, WNOHANG);
         usleep(10000);
      }
      // A survivor is killed and collected here so no child outlives the case.
      if (ended == 0) {
         kill(child, SIGKILL);
         waitpid(child, nullptr, 0);
      }
      if (killOnDaemonDeath) {
         ASSERT_EQ(child, ended) << "the child outlived the daemon";
         EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      } else {
         EXPECT_EQ(0, ended) << "the child died with the daemon";
      }
   }
}

// The daemon can die between fork and the child's prctl; the kernel then never sends the
// signal. A child whose parent is no longer the process that forked it ends by itself.
TEST_F(SysProcessTest, AChildWhoseDaemonDiedBeforeTheSignalWasSetEndsAtOnce)
{
   for (bool daemonGone : {true, false}) {
      SCOPED_TRACE(daemonGone ? "daemon gone" : "daemon alive");
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
         // The plan is filled in this forked copy and RunChild replaces it with the command; the
         // expected results show a daemonPid that differs from the current parent ends the child
         // by SIGKILL instead of running /bin/true.
         Pevo::ChildPlan plan;
         plan.command = "/bin/true";
         plan.argStorage = {"true"};
         plan.killOnDaemonDeath = true;
         // Our parent stands in for a daemon that lived (its pid) or died (any other pid).
         plan.daemonPid = daemonGone ? getpid() : getppid();
         // Seal is called only after every field of the plan is set.
         plan.Seal();
         Pevo::RunChild(plan, -1);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      if (daemonGone) {
         EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      } else {
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
   }
}

// NotifyCoreDump returns the tracked process's callback result and leaves it RUNNING; an untracked
// pid, or one whose run was cancelled, returns 0 without calling the callback.
TEST_F(SysProcessTest, CoreDumpNoticeReachesTheTrackedProcess)
{
   Seen seen;
   SysProcessExecOptions options = Options(seen);
   options.coreDumpCallback = Seen::OnCoreDump;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "exec sleep 60", options));
   EXPECT_EQ(42, Pevo::NotifyCoreDump(process->GetPid()));
   EXPECT_EQ(1, seen.coreDumps);
   EXPECT_EQ(Pevo::SYSPROCESS_RUNNING, Impl(process)->GetState());
   EXPECT_EQ(0, Pevo::NotifyCoreDump(getpid())); // not a tracked child
   process->Cancel();
   EXPECT_EQ(0, Pevo::NotifyCoreDump(process->GetPid()));
   EXPECT_EQ(1, seen.coreDumps);
}

// Read refuses streams that are not captured: 1 is stderr, which has no callback here, and -1 is
// no stream. A captured stream with nothing to read returns -1 with EAGAIN.
TEST_F(SysProcessTest, ReadRefusesStreamsThatAreNotCaptured)
{
   Seen seen;
   SysProcessExecOptions options = Options(seen);
   options.stdoutCallback = Seen::OnStream;
   SysProcess *process = NewProcess();
   ASSERT_TRUE(Shell(process, "exec sleep 60", options));
   char byte;
   EXPECT_EQ(-1, process->Read(1, &byte, 1));
   EXPECT_EQ(-1, process->Read(2, &byte, 1));
   EXPECT_EQ(-1, process->Read(-1, &byte, 1));
   // errno is cleared first so the EAGAIN checked below must come from this Read call.
   errno = 0;
   EXPECT_EQ(-1, process->Read(0, &byte, 1));
   EXPECT_EQ(EAGAIN, errno);
}

} // namespace
