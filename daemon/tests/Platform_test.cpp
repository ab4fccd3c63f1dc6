// The sandboxed platform layer: everything lands under $PEVO_SANDBOX_DIR and
// nothing acts on the machine. These tests link pevo_platform_sandbox.
#include "platform/Platform.h"

#include "PevoConfig.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <linux/capability.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace Pevo;
using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// Belt and braces: should the sandbox ever be built without PEVO_SANDBOX, a
// process without CAP_SYS_BOOT still cannot reboot the machine.
bool DropRebootCapability()
{
   // Version 3 of the capability header carries two 32-bit words for each set, and pid 0 in the
   // header addresses the calling thread.
   struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
   // Zeroed first; capget fills every word of the effective, permitted and inheritable sets before
   // they are edited and written back.
   struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
   if (syscall(SYS_capget, &header, data) != 0) {
      return false;
   }
   // The capability number selects a word and a bit within it; CAP_SYS_BOOT, 22, gives word 0 and
   // bit 1u << 22.
   const unsigned word = CAP_SYS_BOOT / 32;
   const uint32_t bit = 1u << (CAP_SYS_BOOT % 32);
   // The bit is cleared from the permitted set as well as the effective one, so the process cannot
   // raise it again later.
   data[word].effective &= ~bit;
   data[word].permitted &= ~bit;
   data[word].inheritable &= ~bit;
   // capset writes back all three sets of both words; a false result makes the forked child exit
   // with 3 before it calls Reboot.
   return syscall(SYS_capset, &header, data) == 0;
}

// Creates each ancestor of an absolute path in turn, like mkdir -p. The search starts at index 1
// so the leading '/' does not yield an empty prefix, and failures on ancestors are ignored.
bool MakeDirs(const std::string &path)
{
   for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
      mkdir(path.substr(0, at).c_str(), 0755);
   }
   // Only the last mkdir decides the result; EEXIST counts as success, so a second call for the
   // same path also returns true.
   return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// The "VmLck:" line of this process, in kB.
long LockedKilobytes()
{
   // Lines look like "VmLck:   0 kB"; strtol skips the spaces and stops at " kB". The -1 for a
   // missing line stays distinct from a real 0.
   std::ifstream status("/proc/self/status");
   std::string line;
   while (std::getline(status, line)) {
      if (line.compare(0, 6, "VmLck:") == 0) {
         return strtol(line.c_str() + 6, nullptr, 10);
      }
   }
   return -1;
}

// Each test gets a fresh TempDir as its sandbox, so files written by one test never reach another.
class SandboxTest : public testing::Test
{
protected:
   void SetUp() override
   {
      ASSERT_TRUE(Platform::IsSandbox()) << "tests must link pevo_platform_sandbox";
      // The variable must be set before Init, which is the call that reads it.
      setenv(Platform::kSandboxVariable, dir_.path().c_str(), 1);
      ASSERT_TRUE(Platform::Init());
      char resolved[PATH_MAX];
      // Expected paths are built from the canonical form of the directory, so a temporary path
      // reached through a symlink still matches what Platform reports.
      ASSERT_NE(nullptr, realpath(dir_.path().c_str(), resolved));
      root_ = resolved;
   }

   TempDir dir_;
   std::string root_;
};

} // namespace

// Every case must make Init fail and print a message that names the variable.
TEST(SandboxInit, RefusesToStartWithoutADirectory)
{
   TempDir dir;
   ASSERT_TRUE(WriteFile(dir.File("file"), "x"));
   struct Case {
      const char *name;
      const char *value; // null: unset
   } cases[] = {
       {"unset", nullptr},
       {"empty", ""},
       {"missing", "/nonexistent/pevo-sandbox"},
       {"a file", nullptr},
       {"the root directory", "/"},
   };
   // The file's path is only known at run time, so the "a file" case gets its value here; file
   // must outlive the loop because the case keeps only its c_str pointer.
   const std::string file = dir.File("file");
   cases[3].value = file.c_str();
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      if (c.value == nullptr) {
         unsetenv(Platform::kSandboxVariable);
      } else {
         setenv(Platform::kSandboxVariable, c.value, 1);
      }
      // Stderr is captured around each Init call so the refusal message can be searched for the
      // variable's name.
      testing::internal::CaptureStderr();
      EXPECT_FALSE(Platform::Init());
      EXPECT_NE(std::string::npos,
                testing::internal::GetCapturedStderr().find(Platform::kSandboxVariable));
   }
}

// Only absolute paths gain the root prefix, e.g. "/var/core" becomes root_ + "/var/core"; relative
// and empty paths come back unchanged.
TEST_F(SandboxTest, AbsolutePlatformPathsAreRootedInTheSandbox)
{
   struct Case {
      std::string in;
      std::string out;
   } cases[] = {
       {Platform::kGcoreProgram, root_ + "/usr/bin/gcore"},
       {Platform::kVestermProgram, root_ + "/usr/bin/vesterm"},
       {Platform::kPythonProgram, root_ + "/usr/bin/python"},
       {Platform::kCoreDir, root_ + "/var/core"},
       {Platform::kCorePatternFile, root_ + "/proc/sys/kernel/core_pattern"},
       {Platform::kTelemetryDatabase,
        root_ + "/etc/korvel/korvel-pevo/telemetry/db/PevoTelemetry.db"},
       {Platform::kUpdateConfFile, root_ + "/etc/soltra/appliance/update.conf"},
       {Platform::kApplianceCfgFile, root_ + "/etc/korvel/appliance/appliance.cfg"},
       {Platform::kInstanceCfgFile, root_ + "/etc/korvel-tesk/instance.cfg"},
       {Platform::kBuildInfoFile, root_ + "/etc/korvel/.buildInfo"},
       {"relative/path", "relative/path"},
       {"", ""},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.out, Platform::RootPath(c.in));
   }
   EXPECT_EQ(root_ + "/sys/fs/cgroup", Platform::CgroupRoot());
}

TEST_F(SandboxTest, CorePatternIsWrittenAndReadInTheSandbox)
{
   std::string pattern;
   // With no proc/sys/kernel in the sandbox yet, both calls fail with ENOENT, so writing the
   // pattern does not create missing parent directories.
   EXPECT_EQ(ENOENT, Platform::WriteCorePattern("/var/core/core.%e.%p"));
   EXPECT_EQ(ENOENT, Platform::ReadCorePattern(pattern));

   ASSERT_TRUE(MakeDirs(root_ + "/proc/sys/kernel"));
   const std::string file = root_ + "/proc/sys/kernel/core_pattern";
   // A pipe pattern is stored verbatim, and the plain write that follows replaces it rather than
   // appending to it.
   const std::string piped = "|/opt/korvel-pevo/pevo-coredumper %e %s %p";
   EXPECT_EQ(0, Platform::WriteCorePattern(piped));
   EXPECT_EQ(piped, ReadFile(file));
   EXPECT_EQ(0, Platform::WriteCorePattern("/var/core/core.%e.%p"));
   EXPECT_EQ("/var/core/core.%e.%p", ReadFile(file));

   // The kernel hands the pattern back with a newline.
   ASSERT_TRUE(WriteFile(file, "core\n"));
   // Reading strips the trailing newline, so "core\n" comes back as "core".
   EXPECT_EQ(0, Platform::ReadCorePattern(pattern));
   EXPECT_EQ("core", pattern);
}

TEST_F(SandboxTest, RebootIsOnlyRecorded)
{
   // Reboot runs in a forked child with core dumps off and CAP_SYS_BOOT dropped, so the test
   // process survives whatever the call does. Exit 3 marks a failed drop and exit 1 a failed
   // Reboot.
   pid_t child = fork();
   ASSERT_NE(-1, child);
   if (child == 0) {
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (!DropRebootCapability()) {
         _exit(3);
      }
      _exit(Platform::Reboot(true) == 0 && Platform::Reboot(false) == 0 ? 0 : 1);
   }
   int status = 0;
   ASSERT_EQ(child, waitpid(child, &status, 0));
   ASSERT_TRUE(WIFEXITED(status));
   EXPECT_EQ(0, WEXITSTATUS(status));
   // Each call appends one line in call order: true is recorded as restart and false as power-off.
   EXPECT_EQ("restart\npower-off\n", ReadFile(root_ + "/reboot.log"));
}

TEST_F(SandboxTest, ARebootThatCannotBeRecordedReportsTheError)
{
   // A directory at the log's path makes the append fail, and Reboot returns that errno, EISDIR,
   // instead of 0.
   ASSERT_EQ(0, mkdir((root_ + "/reboot.log").c_str(), 0755));
   EXPECT_EQ(EISDIR, Platform::Reboot(true));
}

TEST_F(SandboxTest, MemoryIsNotLocked)
{
   EXPECT_EQ(0, Platform::LockMemory());
   // VmLck of 0 shows that LockMemory reports success while locking nothing.
   EXPECT_EQ(0, LockedKilobytes());
   EXPECT_EQ(0, Platform::UnlockMemory());
}

TEST_F(SandboxTest, SocketBelongsToTheCallerAndToPevoapiOrTheCallersGroup)
{
   // The expected group depends on the machine: the primary group of a pevoapi account if one
   // exists, otherwise the test's own group.
   struct passwd *account = getpwnam("pevoapi");
   // Preset to -1 so that a GetSocketGroup that never writes gid cannot pass the comparison.
   gid_t gid = static_cast<gid_t>(-1);
   EXPECT_TRUE(Platform::GetSocketGroup(gid));
   EXPECT_EQ(account != nullptr ? account->pw_gid : getgid(), gid);
   EXPECT_EQ(getuid(), Platform::GetSocketOwner());
}

TEST_F(SandboxTest, TheAnalyticsReceiverPortComesOnlyFromTheEnvironment)
{
   struct Case {
      const char *value; // null: unset
      int port;          // 0: no receiver
   } cases[] = {
       {nullptr, 0}, {"", 0},    {"0", 0}, {"65536", 0},     {"-1", 0},        {"+80", 0},
       {"80x", 0},   {" 80", 0}, {"1", 1}, {"40123", 40123}, {"65535", 65535},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
      if (c.value == nullptr) {
         unsetenv(Platform::kAnalyticsPortVariable);
      } else {
         setenv(Platform::kAnalyticsPortVariable, c.value, 1);
      }
      // The -7 sentinel shows that a rejected value leaves port untouched.
      int port = -7;
      EXPECT_EQ(c.port != 0, Platform::GetAnalyticsPort(port));
      EXPECT_EQ(c.port != 0 ? c.port : -7, port);
   }
   // Unset afterwards so the value does not leak into later tests in the same process.
   unsetenv(Platform::kAnalyticsPortVariable);
}

TEST_F(SandboxTest, TheTelemetryPushHourCanOnlyBeShortened)
{
   struct Case {
      const char *value; // null: unset
      int64_t hourUsec;
   } cases[] = {
       {nullptr, 3600000000LL}, {"0", 3600000000LL},          {"abc", 3600000000LL},
       {"-5", 3600000000LL},    {"3600000001", 3600000000LL}, {"250000", 250000},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
      if (c.value == nullptr) {
         unsetenv(Platform::kTelemetryHourUsecVariable);
      } else {
         setenv(Platform::kTelemetryHourUsecVariable, c.value, 1);
      }
      EXPECT_EQ(c.hourUsec, Platform::TelemetryPushHourUsec());
      PevoSettings settings;
      settings.pevoTelemetryPushFreqHours = 3;
      // The settings' period multiplies the push hour, e.g. 3 hours with a 250000 us hour gives
      // 750000 us.
      EXPECT_EQ(3 * c.hourUsec, settings.TelemetryPushPeriodUsec());
   }
   unsetenv(Platform::kTelemetryHourUsecVariable);
}

TEST_F(SandboxTest, TheFlushBeforeARebootIsOnlyRecorded)
{
   // A sync is also only recorded, and its line comes before the restart line in the order of the
   // calls.
   EXPECT_EQ(0, Platform::SyncFileSystems());
   EXPECT_EQ(0, Platform::Reboot(true));
   EXPECT_EQ("sync\nrestart\n", ReadFile(root_ + "/reboot.log"));
}

TEST_F(SandboxTest, TheAliveTimerIsHeldOnlyWhenAskedWithOne)
{
   struct Case {
      const char *value; // null: unset
      bool held;
   } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"1", true}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
      if (c.value == nullptr) {
         unsetenv(Platform::kHoldAliveTimerVariable);
      } else {
         setenv(Platform::kHoldAliveTimerVariable, c.value, 1);
      }
      EXPECT_EQ(c.held, Platform::IsAliveTimerHeld());
   }
   unsetenv(Platform::kHoldAliveTimerVariable);
}

TEST_F(SandboxTest, TheFailoverTimeoutCanOnlyBeShortened)
{
   struct Case {
      const char *value; // null: unset
      uint32_t seconds;
   } cases[] = {{nullptr, 120}, {"0", 120}, {"x", 120}, {"-1", 120}, {"121", 120}, {"3", 3}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
      if (c.value == nullptr) {
         unsetenv(Platform::kFailoverTimeoutVariable);
      } else {
         setenv(Platform::kFailoverTimeoutVariable, c.value, 1);
      }
      EXPECT_EQ(c.seconds, Platform::FailoverTimeoutSec());
   }
   unsetenv(Platform::kFailoverTimeoutVariable);
}
