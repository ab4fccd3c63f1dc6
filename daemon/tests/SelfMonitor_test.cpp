// The liveness monitor and the system-failure decision. The monitor is made once per
// process, so each liveness case runs in a fresh child of the test program, with its own
// configuration and sandbox; a main loop that is never run stands for a stuck one.
#include "ManagerHarness.h"
#include "SelfMonitor.h"

#include "ForkedChild.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>

using namespace Pevo;
using namespace ManagerTest;
using PevoTest::Report;
using PevoTest::RunInChild;

namespace
{

TEST(SelfMonitorPeriods, TheTickIsAThirdOfTheCheckLessASecondAndNeverBelowOne)
{
   const struct {
      int32_t configured;
      int32_t checkSecs;
      int64_t tickUsec;
   } cases[] = {
       {300, 300, 99000000},
       {7, 7, 1000000},
       {6, 6, 1000000},
       // Smaller values would make the tick zero or negative: the check runs every 6 s.
       {5, 6, 1000000},
       {3, 6, 1000000},
       {1, 6, 1000000},
       {0, 6, 1000000},
       {-300, 6, 1000000},
       {INT32_MIN, 6, 1000000},
       // The tick in microseconds does not fit 32 bits.
       {INT32_MAX, INT32_MAX, (INT32_MAX / 3 - 1) * 1000000LL},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.checkSecs, SelfMonitor::CheckPeriodSecs(c.configured)) << c.configured;
      EXPECT_EQ(c.tickUsec, SelfMonitor::AliveTickUsec(c.configured)) << c.configured;
      EXPECT_GT(SelfMonitor::AliveTickUsec(c.configured), 0) << c.configured;
   }
}

// ---- System failure ----

class SystemFailureTest : public ManagerFixture
{
protected:
   // A reload keeps what the file leaves out: the key is written every time.
   void SetUp() override
   {
      ManagerFixture::SetUp();
      Configure({{"HaltOnSystemFailHA", "true"}});
   }
   void TearDown() override
   {
      PevoConfig::Get()->SetRecoveryActionProfile(RecoveryActionProfile::DEFAULT);
      Configure({{"HaltOnSystemFailHA", "true"}});
      ManagerFixture::TearDown();
   }
   std::string RebootLog() const { return d.Root() + "/sandbox/reboot.log"; }
};

TEST_F(SystemFailureTest, OnlyACriticalServiceUnderFailoverWithHaltRestartsTheSystem)
{
   WriteService("crit");
   WriteService("other");
   WriteProfiles("{\"CRITICAL\":[\"crit\"]}");
   Manager();
   const struct {
      RecoveryActionProfile profile;
      const char *halt;
      const char *service;
      bool reboots;
   } cases[] = {
       {RecoveryActionProfile::FAILOVER, "true", "crit", true},
       {RecoveryActionProfile::FAILOVER, "true", "other", false},
       {RecoveryActionProfile::FAILOVER, "true", "unknown", false},
       {RecoveryActionProfile::FAILOVER, "false", "crit", false},
       {RecoveryActionProfile::DEFAULT, "true", "crit", false},
       {RecoveryActionProfile::DEFAULT, "false", "crit", false},
   };
   for (const auto &c : cases) {
      Configure({{"HaltOnSystemFailHA", c.halt}});
      PevoConfig::Get()->SetRecoveryActionProfile(c.profile);
      unlink(RebootLog().c_str());
      LogCapture log;
      SelfMonitor::HandleSystemFailure(c.service);
      std::string what =
          std::string(c.service) + " halt " + c.halt + " profile " + RecoveryProfileName(c.profile);
      EXPECT_EQ(c.reboots ? "sync\nrestart\n" : "", ReadFile(RebootLog())) << what;
      EXPECT_EQ(c.reboots ? 1 : 0,
                CountOf(log.Take(), "System Failure, initiating system restart.\n"))
          << what;
   }
}

TEST_F(SystemFailureTest, EveryServicesStatisticsAreSavedBeforeTheRestart)
{
   WriteService("crit");
   WriteService("other");
   WriteProfiles("{\"CRITICAL\":[\"crit\"]}");
   Find("crit").FailCounters().processCrashCount = 3;
   Find("other").FailCounters().apiHealthFailCount = 2;
   PevoConfig::Get()->SetRecoveryActionProfile(RecoveryActionProfile::FAILOVER);
   unlink(RebootLog().c_str());
   SelfMonitor::HandleSystemFailure("crit");
   EXPECT_EQ("sync\nrestart\n", ReadFile(RebootLog()));
   EXPECT_EQ("{\"ApiHealthFailCount\":0,\"ProcessCrashCount\":3,\"ProcessCoredumpCount\":0}",
             ReadFile(d.StatsDir() + "/stats_crit.json"));
   EXPECT_EQ("{\"ApiHealthFailCount\":2,\"ProcessCrashCount\":0,\"ProcessCoredumpCount\":0}",
             ReadFile(d.StatsDir() + "/stats_other.json"));
}

// ---- Liveness, each in a child of its own ----

// A daemon of the child: configuration, sandbox and poll loop, all in a temporary directory.
struct ChildDaemon {
   PevoTest::TempDir dir;

   explicit ChildDaemon(const std::string &configJson)
   {
      mkdir(dir.File("cfg").c_str(), 0755);
      mkdir(dir.File("data").c_str(), 0755);
      mkdir(dir.File("sandbox").c_str(), 0755);
      PevoTest::WriteFile(dir.File("cfg/config.json"), configJson);
      setenv(Platform::kSandboxVariable, dir.File("sandbox").c_str(), 1);
      Platform::Init();
      PevoConfig::Create(dir.File("cfg"), dir.File("data"));
      Poll_InitDefault();
   }
   std::string RebootLog() const { return PevoTest::ReadFile(dir.File("sandbox/reboot.log")); }
   static void SetProfile(RecoveryActionProfile profile)
   {
      PevoConfig::Get()->SetRecoveryActionProfile(profile);
   }
   // Runs the main loop, so that the alive timer ticks.
   static void RunLoop(double seconds)
   {
      uint64_t end = Hostinfo_MonotonicTimeNs() + static_cast<uint64_t>(seconds * 1e9);
      while (Hostinfo_MonotonicTimeNs() < end) {
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 10000);
      }
   }
   // Leaves the main loop alone, as a stuck one would.
   static void Stuck(double seconds) { usleep(static_cast<useconds_t>(seconds * 1e6)); }
   // Leaves the loop alone until the sandbox's reboot log holds text, for at most 20 s.
   bool StuckUntilRebootLog(const std::string &text) const
   {
      for (int i = 0; i < 200 && RebootLog() != text; i++) {
         Stuck(0.1);
      }
      return RebootLog() == text;
   }
   // A service "crit", the only member of the profile "CRITICAL".
   void AddCriticalService() const
   {
      mkdir(dir.File("cfg/svcCfgfiles").c_str(), 0755);
      mkdir(dir.File("cfg/jarvoServerInstanceCfgfiles").c_str(), 0755);
      mkdir(dir.File("data/.svcStats").c_str(), 0755);
      PevoTest::WriteFile(dir.File("cfg/svcCfgfiles/crit.json"),
                          "{\"Name\":\"crit\",\"StartCommand\":\"/bin/true\"}");
      PevoTest::WriteFile(dir.File("cfg/profiles.json"), "{\"CRITICAL\":[\"crit\"]}");
   }
};

// Whether a thread of this process carries the liveness thread's name.
bool LivenessThreadRuns()
{
   DIR *tasks = opendir("/proc/self/task");
   bool found = false;
   while (struct dirent *entry = tasks ? readdir(tasks) : nullptr) {
      std::string comm =
          PevoTest::ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
      found = found || comm == "pevo-liveness\n";
   }
   if (tasks != nullptr) {
      closedir(tasks);
   }
   return found;
}

const char kStuckLine[] = "MainThread not alive, restarting the system!\n";

TEST(Liveness, AStuckLoopRestartsTheSystemOnlyUnderFailover)
{
   EXPECT_EQ("", RunInChild([] {
                Report report;
                ChildDaemon daemon("{\"CriticalHealthCheckFreqSecs\":6}");
                LogCapture log;
                report.True("monitor", SelfMonitor::Create() != nullptr);
                report.True("thread", LivenessThreadRuns());
                // DEFAULT: a check finds the loop stuck and does nothing.
                ChildDaemon::Stuck(7);
                report.Equal("reboot under DEFAULT", std::string(), daemon.RebootLog());
                // FAILOVER: the next check restarts; the thread goes on after a restart that
                // returns.
                ChildDaemon::SetProfile(RecoveryActionProfile::FAILOVER);
                report.True("reboot under FAILOVER", daemon.StuckUntilRebootLog("sync\nrestart\n"));
                report.Equal("log", 1, CountOf(log.Take(), kStuckLine));
                return report.text();
             }));
}

TEST(Liveness, ALoopThatTicksIsLeftAloneAndAStopEndsTheThread)
{
   EXPECT_EQ("", RunInChild([] {
                Report report;
                ChildDaemon daemon("{\"CriticalHealthCheckFreqSecs\":6}");
                ChildDaemon::SetProfile(RecoveryActionProfile::FAILOVER);
                LogCapture log;
                SelfMonitor *monitor = SelfMonitor::Create();
                report.True("same handle", monitor == SelfMonitor::Create());
                ChildDaemon::RunLoop(13);
                report.Equal("reboot", std::string(), daemon.RebootLog());
                report.Equal("ticks", true,
                             log.Take().find("Signal main thread alive...\n") != std::string::npos);
                // The tick keeps coming while the loop runs; a stop still ends the thread.
                SelfMonitor::Stop();
                for (int i = 0; i < 20 && LivenessThreadRuns(); i++) {
                   ChildDaemon::RunLoop(1);
                }
                report.True("thread ended", !LivenessThreadRuns());
                report.Equal("reboot after stop", std::string(), daemon.RebootLog());
                return report.text();
             }));
}

TEST(Liveness, DisabledThereIsNoThreadAndNoTickButSystemFailureStillDecides)
{
   EXPECT_EQ("", RunInChild([] {
                Report report;
                ChildDaemon daemon(
                    "{\"EnableLivenessCheck\":false,\"CriticalHealthCheckFreqSecs\":6}");
                SelfMonitor *monitor = SelfMonitor::Create();
                report.True("handle", monitor != nullptr);
                report.True("no thread", !LivenessThreadRuns());
                report.True("no tick", !Poll_RemoveTimer(SelfMonitor::OnAliveTimer, monitor, true));
                daemon.AddCriticalService();
                ChildDaemon::SetProfile(RecoveryActionProfile::FAILOVER);
                SelfMonitor::HandleSystemFailure("crit");
                report.Equal("reboot", std::string("sync\nrestart\n"), daemon.RebootLog());
                return report.text();
             }));
}

TEST(Liveness, AHeldAliveTimerIsNeverRegistered)
{
   EXPECT_EQ("", RunInChild([] {
                Report report;
                ChildDaemon daemon("{\"CriticalHealthCheckFreqSecs\":300}");
                setenv(Platform::kHoldAliveTimerVariable, "1", 1);
                SelfMonitor *monitor = SelfMonitor::Create();
                report.True("thread", LivenessThreadRuns());
                report.True("no tick", !Poll_RemoveTimer(SelfMonitor::OnAliveTimer, monitor, true));
                return report.text();
             }));
   EXPECT_EQ("", RunInChild([] {
                Report report;
                ChildDaemon daemon("{\"CriticalHealthCheckFreqSecs\":300}");
                SelfMonitor *monitor = SelfMonitor::Create();
                report.True("tick", Poll_RemoveTimer(SelfMonitor::OnAliveTimer, monitor, true));
                return report.text();
             }));
}

} // namespace
