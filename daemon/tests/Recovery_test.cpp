// Recovery on the real poll loop: services of the service manager run real /bin/sh children,
// crash (SIGKILL from the test), fail their health checks and dump core; the actions restart
// them, reboot the sandbox (reboot.log) or ask a scripted failover listener.
#include "ManagerHarness.h"
#include "Recovery.h"

#include "FakePevoServer.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>

using namespace Pevo;
using namespace ManagerTest;
using PevoTest::FakePevoServer;
using PevoTest::PevoHeaderBytes;

namespace
{

// A list of recorded texts, used for the hook calls and for the listener's raw requests.
typedef std::vector<std::string> Texts;

// The daemon's own recovery, with the calls that leave the service's hands recorded.
struct WatchHooks : ServiceHooks {
   // Every call that recovery hands out of the service, in order, as "system-failure <name>" or
   // "route-hook crashed <name>"; tests compare the whole list.
   Texts calls;
   // Returned by IsShutdownStarted; TearDown sets it so that stopping the services triggers no
   // recovery.
   bool shutdown = false;
   bool forwardSystemFailure = false;

   void HandleSystemFailure(const std::string &name) override
   {
      calls.push_back("system-failure " + name);
      // Off by default, so a system failure is only recorded; when it is on, the daemon's own
      // handling runs as well.
      if (forwardSystemFailure) {
         ServiceHooks::HandleSystemFailure(name);
      }
   }
   // The other cases come with every start and stop; recovery asks only this one.
   void RouteHook(Service &service, RouteHookCase which) override
   {
      if (which == RouteHookCase::CRASHED) {
         calls.push_back("route-hook crashed " + service.GetName());
      }
   }
   bool IsShutdownStarted() override { return shutdown; }
   int Count(const std::string &call) const
   {
      // Counts exact matches only, so the texts must include the service name.
      return static_cast<int>(std::count(calls.begin(), calls.end(), call));
   }
};

uint64_t NowMs()
{
   // Monotonic nanoseconds to milliseconds, the scale the tests use for lastFailureMs.
   return Hostinfo_MonotonicTimeNs() / 1000000;
}

class RecoveryTest : public ManagerFixture
{
protected:
   void SetUp() override
   {
      ManagerFixture::SetUp();
      SetServiceHooks(&watch);
      // The profile is global configuration, so it is reset here, and the reboot log is removed so
      // each test reads only the lines it caused.
      PevoConfig::Get()->SetRecoveryActionProfile(RecoveryActionProfile::DEFAULT);
      unlink(RebootLog().c_str());
   }
   void TearDown() override
   {
      PevoConfig::Get()->SetRecoveryActionProfile(RecoveryActionProfile::DEFAULT);
      // The manager's end stops nothing: stop every service first, without recovery.
      watch.shutdown = true;
      // Each service started through Start is stopped and awaited in turn; because shutdown is
      // already true, no retry or recovery follows the stop.
      for (const std::string &name : started_) {
         Outcome stop;
         Find(name).SetStop(Outcome::Record, &stop);
         Daemon::RunUntil([&] { return stop.done(); });
      }
      ManagerFixture::TearDown();
   }

   // Reboot.log of the sandboxed platform, which lives under the fixture's root.
   std::string RebootLog() const { return d.Root() + "/sandbox/reboot.log"; }

   // Starts a loaded service and waits until it is STARTED.
   Service &Start(const std::string &name)
   {
      Service &service = Find(name);
      Outcome start;
      service.SetStart(Outcome::Record, &start);
      EXPECT_TRUE(Daemon::RunUntil([&] { return start.done(); })) << name;
      // A successful start reports exactly one code, 0. The name is then kept so TearDown stops
      // the service.
      EXPECT_EQ(std::vector<uint32_t>{0}, start.codes) << name;
      started_.push_back(name);
      return service;
   }
   static pid_t Pid(Service &service) { return service.GetMainProcess().GetPid(); }

   // Kills the main process as a crash would end it.
   static void Crash(Service &service) { kill(Pid(service), SIGKILL); }

   // Waits until the service runs again with another main process.
   static bool Restarted(Service &service, pid_t old)
   {
      // The pid comparison keeps a service that still shows STARTED with the old process, before
      // its exit is handled, from counting as restarted.
      return Daemon::RunUntil([&] {
         return service.GetRunState() == ServiceRunState::STARTED && Pid(&service) != old;
      });
   }
   static pid_t Pid(Service *service) { return service->GetMainProcess().GetPid(); }

   WatchHooks watch;
   std::vector<std::string> started_;
};

// ---- Action lists ----

TEST_F(RecoveryTest, TheServicesEntryForTheCurrentProfileWinsEvenWhenEmpty)
{
   WriteService("svc", "\"RecoveryActionProfiles\":{\"FAILOVER\":{\"CRASH\":[\"NO_ACTION\","
                       "\"HAFAILOVER\"],\"HEALTHFAIL\":[]}}");
   WriteService("plain");
   typedef RecoveryActionList L;
   const RecoveryAction NO = RecoveryAction::NO_ACTION, RESTART = RecoveryAction::RESTART_SERVICE,
                        FAIL = RecoveryAction::HAFAILOVER;
   const struct {
      const char *service;
      RecoveryActionProfile profile;
      FailureType type;
      L expected;
   } cases[] = {
       {"svc", RecoveryActionProfile::DEFAULT, FailureType::CRASH, L{RESTART}},
       {"svc", RecoveryActionProfile::FAILOVER, FailureType::CRASH, L{NO, FAIL}},
       {"svc", RecoveryActionProfile::FAILOVER, FailureType::HEALTHFAIL, L{}},
       {"svc", RecoveryActionProfile::FAILOVER, FailureType::COREDUMP, L{}},
       {"svc", RecoveryActionProfile::DEFAULT, FailureType::HEALTHFAIL, L{NO, RESTART}},
       {"plain", RecoveryActionProfile::FAILOVER, FailureType::CRASH, L{RESTART}},
       {"plain", RecoveryActionProfile::FAILOVER, FailureType::HEALTHFAIL, L{NO, RESTART}},
   };
   for (const auto &c : cases) {
      // The profile is global, so each case sets it before asking for the list.
      PevoConfig::Get()->SetRecoveryActionProfile(c.profile);
      EXPECT_EQ(c.expected, GetRecoveryActionsFor(Find(c.service), c.type))
          << c.service << " " << static_cast<int>(c.profile) << " " << static_cast<int>(c.type);
   }
}

/*
 * The counter indexes the list and the last entry repeats. The restart of the
 * system is the action that shows: in the sandbox it only adds to reboot.log.
 */
TEST_F(RecoveryTest, TheCounterPicksTheActionAndSaturates)
{
   WriteService("svc");
   Service &service = Find("svc");
   typedef RecoveryActionList L;
   const RecoveryAction NO = RecoveryAction::NO_ACTION, REBOOT = RecoveryAction::RESTART_SYSTEM;
   const struct {
      L actions;
      int32_t counter;
      bool reboots;
      int32_t after;
   } cases[] = {
       {L{}, 0, false, 1},
       {L{NO, REBOOT}, 0, false, 1},
       {L{NO, REBOOT}, 1, true, 2},
       {L{NO, REBOOT}, 7, true, 8},
       {L{NO, REBOOT}, INT32_MAX, true, INT32_MAX},
       {L{REBOOT, NO}, INT32_MAX, false, INT32_MAX},
       // A counter edited into the statistics file below 0 counts as 0.
       {L{REBOOT, NO}, -3, true, -2},
   };
   for (const auto &c : cases) {
      unlink(RebootLog().c_str());
      int32_t counter = c.counter;
      // Zeroed so the GE check shows that every call stamps the current time, even one that takes
      // no action.
      service.lastFailureMs = 0;
      uint64_t before = NowMs();
      TakeRecoveryAction(service, c.actions, counter);
      EXPECT_EQ(c.after, counter) << c.counter;
      EXPECT_GE(service.lastFailureMs, before) << c.counter;
      // A system restart always writes "sync" before "restart"; the log is removed per case so
      // only that case's lines are read.
      EXPECT_EQ(c.reboots ? "sync\nrestart\n" : "", ReadFile(RebootLog())) << c.counter;
   }
}

TEST_F(RecoveryTest, ARestartOfTheSystemSavesTheStatisticsAndFlushesFirst)
{
   WriteService("svc");
   Service &service = Find("svc");
   // The statistics file is named after the service and removed first, so its content is what this
   // action writes.
   std::string stats = d.StatsDir() + "/stats_svc.json";
   unlink(stats.c_str());
   service.FailCounters().processCrashCount = 41;
   LogCapture log;
   int32_t &counter = service.FailCounters().processCrashCount;
   // The counter is a reference into the service's own counters, so the increment from 41 to 42 is
   // what the saved JSON shows.
   TakeRecoveryAction(service, {RecoveryAction::RESTART_SYSTEM}, counter);
   EXPECT_EQ("sync\nrestart\n", ReadFile(RebootLog()));
   EXPECT_EQ("{\"ApiHealthFailCount\":0,\"ProcessCrashCount\":42,\"ProcessCoredumpCount\":0}",
             ReadFile(stats));
   std::string text = log.Take();
   // The sandbox's reboot returns, as a refused one would.
   EXPECT_LT(text.find("Issuing system restart request.\n"),
             text.find("Failed to restart system.\n"));
   EXPECT_NE(std::string::npos, text.find("Failed to restart system.\n"));
}

// ---- Crashes ----

TEST_F(RecoveryTest, EachCrashRestartsTheServiceAndIsCounted)
{
   WriteService("svc");
   Service &service = Start("svc");
   LogCapture log;
   // Each crash waits for a new main process before the next, so the three are separate failures.
   for (int crash = 0; crash < 3; crash++) {
      pid_t old = Pid(service);
      Crash(service);
      ASSERT_TRUE(Restarted(service, old)) << crash;
   }
   EXPECT_EQ(3, service.FailCounters().processCrashCount);
   std::string text = log.Take();
   // The log shows the count before the increment: 0, 1 and 2, while the counter ends at 3.
   for (int count = 0; count < 3; count++) {
      EXPECT_EQ(1,
                CountOf(text, "<svc> Service exited unexpectedly. Crash count " +
                                  std::to_string(count) + ". Taking configured recovery action.\n"))
          << text;
   }
   EXPECT_EQ(3, CountOf(text, "<svc> Restarting service.\n"));
   // A restart stays within the service: no hook is called at all.
   EXPECT_EQ(Texts{}, watch.calls);
}

TEST_F(RecoveryTest, WithRecoveryOffACrashIsOnlyCountedAndReported)
{
   Configure({{"RecoverOnServiceCrash", "false"}});
   WriteService("svc");
   Service &service = Start("svc");
   // Preset to 5 to show that with recovery off the failure time is not stamped, although the
   // counter still rises.
   service.lastFailureMs = 5;
   LogCapture log;
   Crash(service);
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetRunState() == ServiceRunState::STOPPED; }));
   // Extra time in which a restart would show up; none does.
   Daemon::RunFor(0.3);
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_TRUE(service.IsFailStop());
   EXPECT_EQ(1, service.FailCounters().processCrashCount);
   EXPECT_EQ(5u, service.lastFailureMs);
   // The crashed route hook still runs with recovery off.
   EXPECT_EQ(Texts{"route-hook crashed svc"}, watch.calls);
   std::string text = log.Take();
   EXPECT_EQ(1, CountOf(text, "<svc> Service exited unexpectedly. Crash count 0. Recovery action "
                              "is disabled\n"));
   EXPECT_EQ(0, CountOf(text, "Restarting service"));
}

TEST_F(RecoveryTest, AFailoverEntryChangesWhatACrashDoesOnlyUnderFailover)
{
   WriteService("svc", "\"RecoveryActionProfiles\":{\"FAILOVER\":{\"CRASH\":[\"NO_ACTION\","
                       "\"HAFAILOVER\"]}}");
   WriteService("quiet", "\"RecoveryActionProfiles\":{\"FAILOVER\":{\"CRASH\":[]}}");
   Service &service = Start("svc");
   Service &quiet = Start("quiet");

   // DEFAULT: the daemon's crash list.
   pid_t old = Pid(service);
   Crash(service);
   ASSERT_TRUE(Restarted(service, old));

   PevoConfig::Get()->SetRecoveryActionProfile(RecoveryActionProfile::FAILOVER);
   // First crash under FAILOVER: index 1 of [NO_ACTION, HAFAILOVER] (the counter is at 1).
   // There is no listener: the request cannot be sent, which is a system failure.
   LogCapture log;
   Crash(service);
   // A failover that cannot be sent is reported only through HandleSystemFailure, so the test
   // waits for that hook call.
   ASSERT_TRUE(Daemon::RunUntil([&] { return !watch.calls.empty(); }));
   EXPECT_EQ(Texts{"system-failure svc"}, watch.calls);
   // After the failed failover the service is left stopped, not restarted.
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_EQ(2, service.FailCounters().processCrashCount);
   std::string text = log.Take();
   EXPECT_EQ(1, CountOf(text, "<svc> Failed to send hadrel failover request for service.\n"));

   // An empty list under FAILOVER: no action at all, not the default.
   Crash(quiet);
   // Quiet's counter 0 indexes an empty list, so nothing happens; the further half second confirms
   // that no restart follows.
   ASSERT_TRUE(Daemon::RunUntil([&] { return quiet.GetRunState() == ServiceRunState::STOPPED; }));
   Daemon::RunFor(0.5);
   EXPECT_EQ(ServiceRunState::STOPPED, quiet.GetRunState());
   // The crash is still counted even though no action is taken.
   EXPECT_EQ(1, quiet.FailCounters().processCrashCount);
}

TEST_F(RecoveryTest, AFailoverReachesTheListenerAndItsAnswerIsLogged)
{
   // HAFAILOVER is the only entry, so every crash under FAILOVER sends a request whatever the
   // counter is.
   WriteService("svc", "\"RecoveryActionProfiles\":{\"FAILOVER\":{\"CRASH\":[\"HAFAILOVER\"]}}");
   Service &service = Start("svc");
   PevoConfig::Get()->SetRecoveryActionProfile(RecoveryActionProfile::FAILOVER);
   const struct {
      uint32_t replyType;
      const char *done;
   } cases[] = {
       {15, "HADREL failover call done. Success : 1\n"},
       {16, "HADREL failover call done. Success : 0\n"},
   };
   for (const auto &c : cases) {
      // A case may leave the service stopped, so it is started again before the next crash.
      if (service.GetRunState() != ServiceRunState::STARTED) {
         Start("svc");
      }
      FakePevoServer listener;
      std::string path = PevoConfig::Get()->GetFailoverListenerPath();
      // A stale socket at the listener path is removed so the fresh listener can bind; each
      // listener answers with a single header of type 15 or 16.
      unlink(path.c_str());
      ASSERT_TRUE(listener.Start(path, FakePevoServer::Reply(PevoHeaderBytes(c.replyType, 0))));
      LogCapture log;
      Crash(service);
      ASSERT_TRUE(Daemon::RunUntil([&] { return log.Contains("HADREL failover call done."); }));
      // The request is a single header built from 9 and 0, with nothing else sent.
      EXPECT_EQ(Texts{PevoHeaderBytes(9, 0)}, listener.Requests());
      std::string text = log.Take();
      EXPECT_EQ(1, CountOf(text, "<svc> Initiated HADREL failover for service.\n"));
      // Reply type 15 is logged as Success : 1 and type 16 as Success : 0.
      EXPECT_EQ(1, CountOf(text, c.done)) << text;
      // An answered failover, successful or not, never reaches the system-failure hook.
      EXPECT_EQ(Texts{}, watch.calls);
      listener.Stop();
      unlink(path.c_str());
   }
}

// ---- Quick retries ----

TEST_F(RecoveryTest, AServiceThatCannotComeBackIsRetriedThenGivenUp)
{
   std::string broken = d.Work() + "/broken";
   // The start script marks itself and exits 1 whenever the broken file exists, so after the first
   // start every later start fails.
   WriteService("svc", "", Mark("start") + "[ -e " + broken + " ] && exit 1; exec sleep 1000");
   Service &service = Start("svc");
   WriteFile(broken, "");
   LogCapture log;
   Crash(service);
   // Five retries of failing starts can take a while, hence the 60 s limit.
   ASSERT_TRUE(Daemon::RunUntil([&] { return watch.Count("system-failure svc") > 0; }, 60));
   Daemon::RunFor(0.5);
   // Giving up is reported exactly once, even after the extra half second.
   EXPECT_EQ(1, watch.Count("system-failure svc"));
   // Each failed restart is a crash of the UI's kind, which only the UI service acts on.
   EXPECT_EQ(6, watch.Count("route-hook crashed svc"));
   std::string text = log.Take();
   EXPECT_EQ(1, CountOf(text, "<svc> Restarting service.\n"));
   for (int count = 1; count <= 5; count++) {
      EXPECT_EQ(1, CountOf(text, "<svc> Service failed to recover. Try again. Fail count " +
                                     std::to_string(count) + "\n"))
          << count;
   }
   EXPECT_EQ(1, CountOf(text, "<svc> Service reached max quick failure count. Give up!!!\n"));
   // The first start, the action's restart and five retries.
   EXPECT_EQ(7, CountOf(Marks(), "start\n"));
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
}

TEST_F(RecoveryTest, NoRetryFollowsOnceTheShutdownHasBegun)
{
   std::string broken = d.Work() + "/broken";
   // PreStart's half-second sleep slows the restart so the shutdown can be flagged while it is
   // still running.
   WriteService("svc", Command("PreStart", "sleep 0.5"),
                Mark("start") + "[ -e " + broken + " ] && exit 1; exec sleep 1000");
   Service &service = Start("svc");
   WriteFile(broken, "");
   LogCapture log;
   Crash(service);
   ASSERT_TRUE(Daemon::RunUntil([&] { return log.Contains("<svc> Restarting service.\n"); }));
   // Set after the action's restart has begun but before its failing start ends.
   watch.shutdown = true;
   Daemon::RunFor(2);
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_EQ(0, CountOf(log.Take(), "Try again"));
   // Only the first start and the action's restart ran; no retry followed.
   EXPECT_EQ(2, CountOf(Marks(), "start\n"));
   EXPECT_EQ(Texts{}, watch.calls);
}

// ---- Health failures ----

TEST_F(RecoveryTest, TheFirstHealthFailureIsToleratedAndTheSecondRestarts)
{
   // The health check exits 65 while the sick file exists and 0 otherwise.
   WriteService("svc", Command("ApiHealth", "[ -e " + d.Work() + "/sick ] && exit 65; exit 0"));
   Service &service = Start("svc");
   WriteFile(d.Work() + "/sick", "");
   pid_t first = Pid(service);
   LogCapture log;
   Outcome check;
   // First failure: counter 0 indexes NO_ACTION in [NO_ACTION, RESTART_SERVICE], so the service
   // keeps its process and the counter becomes 1.
   service.CheckHealth(Outcome::Record, &check);
   ASSERT_TRUE(Daemon::RunUntil([&] { return check.done(); }));
   Daemon::RunFor(0.3);
   EXPECT_EQ(first, Pid(service));
   EXPECT_EQ(1, service.FailCounters().apiHealthFailCount);
   EXPECT_EQ(0, CountOf(log.Text(), "Restarting service"));

   unlink((d.Work() + "/sick").c_str());
   Outcome again;
   WriteFile(d.Work() + "/sick", "");
   // Second failure: counter 1 indexes RESTART_SERVICE, and the counter becomes 2.
   service.CheckHealth(Outcome::Record, &again);
   ASSERT_TRUE(Daemon::RunUntil([&] { return again.done(); }));
   unlink((d.Work() + "/sick").c_str()); // so that the restarted service comes up healthy
   ASSERT_TRUE(Restarted(service, first));
   EXPECT_EQ(2, service.FailCounters().apiHealthFailCount);
   std::string text = log.Take();
   EXPECT_EQ(1,
             CountOf(text, "<svc> Recover from service api health check failure. Fail count 0\n"));
   EXPECT_EQ(1,
             CountOf(text, "<svc> Recover from service api health check failure. Fail count 1\n"));
   EXPECT_EQ(1, CountOf(text, "<svc> Restarting service.\n"));
}

// ---- Core dumps ----

TEST_F(RecoveryTest, ACoreDumpOfARunningServiceStopsItAndItsExitIsACrash)
{
   WriteService("svc");
   Service &service = Start("svc");
   pid_t old = Pid(service);
   LogCapture log;
   // The notice acts at once: the service is stopping, unhealthy and counted before the poll loop
   // runs again.
   EXPECT_EQ(0, NotifyCoreDump(old));
   EXPECT_EQ(ServiceRunState::STOPPING, service.GetRunState());
   EXPECT_EQ(HealthState::UNHEALTHY, service.GetHealth());
   EXPECT_EQ(1, service.FailCounters().processCoredumpCount);
   // The default core-dump list is empty; the process then ends as a dumping one does.
   Crash(service);
   // The exit of the dumping process is then handled as a crash: the crash counter rises and the
   // crash list restarts the service.
   ASSERT_TRUE(Restarted(service, old));
   EXPECT_EQ(1, service.FailCounters().processCoredumpCount);
   EXPECT_EQ(1, service.FailCounters().processCrashCount);
   std::string text = log.Take();
   // The log shows the count before the increment and CurrReq 0, as no request was running.
   EXPECT_EQ(1, CountOf(text, "<svc> Service is dumping core. Coredump count 0. CurrReq: 0\n"));
   EXPECT_EQ(1, CountOf(text, "<svc> Initiating core dump recovery action.\n"));
}

TEST_F(RecoveryTest, ACoreDumpDuringARequestIsLeftToTheRequestButEndsAHealthCheck)
{
   std::string pending = d.Work() + "/pending", slow = d.Work() + "/slow";
   // Health exits 63 while the pending file exists and sleeps 30 s while the slow file exists,
   // which holds the start or a check in progress.
   WriteService("svc", Command("ApiHealth", "[ -e " + pending + " ] && exit 63; [ -e " + slow +
                                                " ] && sleep 30; exit 0"));
   Service &service = Find("svc");

   // During a start: the start deals with whatever the process does next.
   WriteFile(pending, "");
   Outcome start;
   service.SetStart(Outcome::Record, &start);
   // START_PENDING means the start has reached its health-check stage.
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetHealth() == HealthState::START_PENDING; }));
   LogCapture log;
   // During the start, the notice changes neither the state nor the counter; the log shows CurrReq
   // 1.
   NotifyCoreDump(Pid(service));
   EXPECT_EQ(ServiceRunState::STARTING, service.GetRunState());
   EXPECT_EQ(0, service.FailCounters().processCoredumpCount);
   EXPECT_EQ(1,
             CountOf(log.Text(), "<svc> Service is dumping core. Coredump count 0. CurrReq: 1\n"));
   EXPECT_EQ(0, CountOf(log.Text(), "Initiating core dump recovery action"));
   // Removing the pending file lets the start's next health check succeed.
   unlink(pending.c_str());
   ASSERT_TRUE(Daemon::RunUntil([&] { return start.done(); }));
   EXPECT_EQ(std::vector<uint32_t>{0}, start.codes);
   started_.push_back("svc");

   // During a health check: the check is interrupted and the recovery goes on.
   WriteFile(slow, "");
   Outcome check;
   service.CheckHealth(Outcome::Record, &check);
   // The check is still sleeping after 0.3 s, so the notice arrives while it runs.
   Daemon::RunFor(0.3);
   ASSERT_FALSE(check.done());
   NotifyCoreDump(Pid(service));
   // The interrupted check ends with code 3, the log shows CurrReq 4, and the recovery then stops
   // the service.
   EXPECT_EQ(std::vector<uint32_t>{3}, check.codes);
   EXPECT_EQ(ServiceRunState::STOPPING, service.GetRunState());
   EXPECT_EQ(1, service.FailCounters().processCoredumpCount);
   EXPECT_EQ(1,
             CountOf(log.Take(), "<svc> Service is dumping core. Coredump count 0. CurrReq: 4\n"));
   unlink(slow.c_str());
   pid_t old = Pid(service);
   // The dumping process then ends as a crash would, and the crash list restarts the service.
   Crash(service);
   ASSERT_TRUE(Restarted(service, old));
}

// A core-dump list of the service's own restarts it: the dumping process is stopped first.
TEST_F(RecoveryTest, ACoreDumpListOfTheServiceIsFollowed)
{
   // The service's own DEFAULT list for COREDUMP replaces the daemon's empty one.
   WriteService("svc",
                "\"RecoveryActionProfiles\":{\"DEFAULT\":{\"COREDUMP\":[\"RESTART_SERVICE\"]}}");
   Service &service = Start("svc");
   pid_t old = Pid(service);
   LogCapture log;
   NotifyCoreDump(old);
   ASSERT_TRUE(Restarted(service, old));
   EXPECT_EQ(1, service.FailCounters().processCoredumpCount);
   // The restart stops the process itself, so its exit is not counted as a crash.
   EXPECT_EQ(0, service.FailCounters().processCrashCount);
   EXPECT_EQ(1, CountOf(log.Take(), "<svc> Restarting service.\n"));
}

// ---- Counter reset ----

TEST_F(RecoveryTest, CountersAreDueForResetOnlyAfterTheQuietTime)
{
   WriteService("svc");
   Service &service = Find("svc");
   const struct {
      const char *seconds;
      int64_t agoMs;
      bool due;
   } cases[] = {
       {"1", 2000, true},
       {"1", 200, false},
       {"86400", 86400 * 1000LL + 5000, true},
       {"86400", 86400 * 1000LL - 5000, false},
       // 3,000,000 s is more milliseconds than 32 bits hold: the product must not wrap.
       {"3000000", 1000, false},
       {"3000000", 3000000 * 1000LL + 1000, true},
   };
   for (const auto &c : cases) {
      Configure({{"ResetServiceFailCounterTime", c.seconds}});
      // Monotonic time may be younger than the age: the subtraction wraps like the clock's.
      service.lastFailureMs = NowMs() - static_cast<uint64_t>(c.agoMs);
      // Due only when the age exceeds the quiet time in milliseconds, e.g. 2000 ms ago with "1" s
      // is due while 200 ms ago is not.
      EXPECT_EQ(c.due, IsFailCounterResetDue(service)) << c.seconds << " " << c.agoMs;
   }
}

TEST_F(RecoveryTest, AResetZeroesTheCountersAndRepeatsUntilTheNextFailure)
{
   Configure({{"ResetServiceFailCounterTime", "1"}});
   WriteService("svc");
   Service &service = Find("svc");
   service.FailCounters() = ServiceFailCounters{4, 5, 6};
   // Five seconds ago with a one-second quiet time, so a reset is due.
   service.lastFailureMs = NowMs() - 5000;
   uint64_t last = service.lastFailureMs;
   LogCapture log;
   // Both calls reset and log, because a reset leaves lastFailureMs where it was.
   Manager().ResetExpiredFailCounters();
   Manager().ResetExpiredFailCounters();
   EXPECT_EQ(0, service.FailCounters().apiHealthFailCount);
   EXPECT_EQ(0, service.FailCounters().processCrashCount);
   EXPECT_EQ(0, service.FailCounters().processCoredumpCount);
   EXPECT_EQ(last, service.lastFailureMs);
   EXPECT_EQ(2, CountOf(log.Text(), "<svc> Reset fail counters of service.\n"));
   // A new failure moves the last-failure time: no reset is due any more.
   TakeRecoveryAction(service, {}, service.FailCounters().apiHealthFailCount);
   Manager().ResetExpiredFailCounters();
   EXPECT_EQ(1, service.FailCounters().apiHealthFailCount);
   EXPECT_EQ(2, CountOf(log.Take(), "<svc> Reset fail counters of service.\n"));
}

} // namespace
