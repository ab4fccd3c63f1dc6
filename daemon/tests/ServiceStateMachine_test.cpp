// The service state machine on the real poll loop with real /bin/sh children:
// starts, health polling, stops, restarts, preemption, exits and health checks.
#include "ServiceHarness.h"
#include "ServiceStateMachine.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <map>

using namespace Pevo;
using namespace ServiceTest;
using PevoTest::CountOf;
using PevoTest::LogCapture;

namespace
{

double Now()
{
   return Hostinfo_MonotonicTimeNs() / 1e9;
}

class ServiceMachineTest : public ::testing::Test
{
protected:
   // The harness daemon is opened, cleaned and configured before the hooks are installed, so each
   // test starts from a fresh configuration with the recording hooks in place.
   void SetUp() override
   {
      d.Open();
      d.Clean();
      d.Configure();
      SetServiceHooks(&hooks);
   }
   void TearDown() override
   {
      services_.clear(); // cancels whatever still runs
      // Running the loop until the event publisher is idle lets publisher runs caused by the
      // cancelled services finish before the hooks are detached and the daemon is closed.
      Daemon::RunUntil([] { return !IsEventPublisherBusy(); });
      SetServiceHooks(nullptr);
      d.Close();
   }

   // A service "svc" whose main process is /bin/sh running `script`, plus other members.
   Service &Make(const std::string &script, const std::string &members = "",
                 const std::string &name = "svc")
   {
      // Builds the service file from quoted parts, for example
      // {"Name":"svc","StartCommand":"/bin/sh","StartCommandArgs":...}, adding the extra members
      // after a comma only when some are given.
      std::string json = "{\"Name\":" + Q(name) + ",\"StartCommand\":\"/bin/sh\"," +
                         "\"StartCommandArgs\":" + Sh(script) +
                         (members.empty() ? "" : "," + members) + "}";
      // EXPECT is used rather than ASSERT because gtest's fatal assertions only compile in
      // functions returning void, and this one returns a reference.
      EXPECT_TRUE(WriteFile(d.ServiceDir() + "/" + name + ".json", json));
      // Service::Create takes the file name, not the path; the file was just written into the
      // daemon's service directory.
      std::unique_ptr<Service> service = Service::Create(name + ".json");
      EXPECT_TRUE(service) << json;
      // services_ owns every service made here, so the returned reference stays valid until
      // TearDown clears the vector.
      services_.push_back(std::move(service));
      return *services_.back();
   }

   // A command member pair running `script` with /bin/sh.
   static std::string Command(const std::string &key, const std::string &script)
   {
      // Yields a member pair for a command key, for example Command("ApiHealth", "exit 0") gives
      // "ApiHealthCommand":"/bin/sh","ApiHealthCommandArgs" followed by the quoted script.
      return "\"" + key + "Command\":\"/bin/sh\",\"" + key + "CommandArgs\":" + Sh(script);
   }

   std::string Path(const std::string &name) const { return d.Work() + "/" + name; }
   // The marks file collects one line per marked step, so comparing its whole text checks both
   // which steps ran and their order.
   std::string Marks() const { return ReadFile(Path("marks")); }
   std::string Mark(const std::string &word) const
   {
      // The trailing "; " lets a mark be put in front of more script without further glue.
      return "echo " + word + " >> " + Path("marks") + "; ";
   }
   // A main process that marks its start and then waits for SIGTERM (or SIGKILL).
   std::string Sleeper() const { return Mark("start") + "exec sleep 1000"; }

   // Returns false only if the loop gave up before the start's callback fired; the codes it
   // received are left in outcome for the caller to check.
   bool Start(Service &service, Outcome &outcome, double seconds = 20)
   {
      service.SetStart(Outcome::Record, &outcome);
      return Daemon::RunUntil([&] { return outcome.done(); }, seconds);
   }
   bool Started(Service &service)
   {
      Outcome outcome;
      // Requires exactly one callback, carrying 0; a second callback or any other code counts as a
      // failed start.
      return Start(service, outcome) && outcome.codes == std::vector<uint32_t>{0};
   }
   bool Stop(Service &service, Outcome &outcome, double seconds = 20)
   {
      service.SetStop(Outcome::Record, &outcome);
      return Daemon::RunUntil([&] { return outcome.done(); }, seconds);
   }
   bool Settled()
   {
      // True once the event publisher has no pending run, so PublisherRuns holds every change
      // published so far.
      return Daemon::RunUntil([] { return !IsEventPublisherBusy(); });
   }
   // Every "--eventdata" value published so far, in order.
   std::vector<std::string> Published()
   {
      // Each publisher run is the script path followed by "--eventdata" and value pairs. The loop
      // steps over the pairs from index 1 and keeps the value at i + 1. For a run of three entries
      // only index 2 is kept.
      std::vector<std::string> data;
      for (const auto &run : d.PublisherRuns()) {
         for (size_t i = 1; i + 1 < run.size(); i += 2) {
            data.push_back(run[i + 1]);
         }
      }
      return data;
   }

   // The daemon is a process-wide singleton shared by every test; SetUp and TearDown reset it
   // around each one.
   Daemon &d = Daemon::Get();
   // Installed as the service hooks in SetUp; tests read hooks.Count and hooks.calls to see which
   // recovery or failure hooks fired.
   RecordingHooks hooks;
   std::vector<std::unique_ptr<Service>> services_;
};

typedef std::vector<uint32_t> Codes;
typedef std::vector<std::string> Texts;

// ---- The two tables ----

TEST(ServicePreemption, AStopWinsOverAllButAStopAndOnlyAHealthCheckGivesWay)
{
   // Short names keep the admitted list below readable as a grid of (current, incoming) pairs.
   const ServiceRequest N = ServiceRequest::NONE, S = ServiceRequest::START,
                        T = ServiceRequest::STOP, R = ServiceRequest::RESTART,
                        H = ServiceRequest::HEALTH_CHECK, C = ServiceRequest::CONFIG_CHANGE;
   const ServiceRequest all[] = {N, S, T, R, H, C};
   // Admitted pairs (current, incoming); every other pair is refused.
   const std::vector<std::pair<ServiceRequest, ServiceRequest>> admitted = {
       {N, N}, {N, S}, {N, T}, {N, R}, {N, H}, {N, C}, {S, T},
       {R, T}, {H, T}, {C, T}, {H, S}, {H, R}, {H, C},
   };
   // Checks all 36 pairs against the 13 admitted ones. NONE admits anything, STOP displaces any
   // busy request except another STOP, and HEALTH_CHECK is also displaced by START, RESTART and
   // CONFIG_CHANGE.
   for (ServiceRequest current : all) {
      for (ServiceRequest incoming : all) {
         bool expected = std::find(admitted.begin(), admitted.end(),
                                   std::make_pair(current, incoming)) != admitted.end();
         EXPECT_EQ(expected, CanPreempt(current, incoming))
             << static_cast<int>(current) << " <- " << static_cast<int>(incoming);
      }
   }
}

TEST(ServiceHealthRecheck, IntervalIsAThirtySecondOfTheStartTimeoutBetweenOneAndEight)
{
   // Each pair is a start time-out and its expected recheck interval: the time-out divided by 32,
   // then clamped to 1..8. For example 100 / 32 = 3, 63 / 32 = 1, 1 / 32 = 0 raised to 1, and 300
   // / 32 = 9 lowered to 8; the largest int32 value shows the division does not overflow.
   const std::pair<int32_t, int32_t> cases[] = {
       {1, 1}, {30, 1}, {63, 1}, {64, 2}, {100, 3}, {255, 7}, {256, 8}, {300, 8}, {2147483647, 8},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.second, HealthRecheckSeconds(c.first)) << c.first;
   }
}

// Cells without a step: the event is dropped and nothing about the service changes.
TEST_F(ServiceMachineTest, EventsWithoutAStepInTheirStateChangeNothing)
{
   // The main process ignores SIGTERM and the stop time-out is 1 s, so STOPPING lasts long enough
   // for the events to be dispatched while it holds.
   Service &service =
       Make(Mark("start") + "trap '' TERM; while :; do sleep 0.1; done", "\"StopTimeout\":1");
   // Captures every piece of service state an event could change; if any field differs after a
   // dispatch, the event had an effect.
   struct Snapshot {
      ServiceRunState state;
      ServiceRequest request;
      HealthState health;
      bool failStop;
      bool operator==(const Snapshot &o) const
      {
         return state == o.state && request == o.request && health == o.health &&
                failStop == o.failStop;
      }
   };
   auto snapshot = [&] {
      return Snapshot{service.GetRunState(), service.GetCurrentRequest(), service.GetHealth(),
                      service.IsFailStop()};
   };
   // Events are fed straight to ServiceMachine::Dispatch, bypassing the real processes, so only
   // the state machine's reaction to each event is checked.
   auto walk = [&](ServiceRunState state, const std::vector<ServiceEvent> &events) {
      ASSERT_EQ(state, service.GetRunState());
      for (ServiceEvent event : events) {
         Snapshot before = snapshot();
         ServiceMachine::Dispatch(service, event);
         EXPECT_TRUE(before == snapshot())
             << RunStateName(state) << " event " << static_cast<int>(event);
      }
   };
   typedef ServiceEvent E;
   // Each list holds the events that have no step in that state; the test expects the state,
   // request, health and fail-stop flag all to be unchanged after each one.
   walk(ServiceRunState::STOPPED, {E::START_LAUNCHED, E::START_FAILED, E::HEALTH_RESULT,
                                   E::HEALTH_TIMED_OUT, E::START_TIMED_OUT, E::PROCESS_EXITED});
   ASSERT_TRUE(Started(service));
   walk(ServiceRunState::STARTED, {E::PRE_START_DONE, E::PRE_START_FAILED, E::START_LAUNCHED,
                                   E::START_FAILED, E::START_TIMED_OUT});
   Outcome stop;
   // The loop is not run after SetStop, so the service is still in STOPPING while the events are
   // walked.
   service.SetStop(Outcome::Record, &stop);
   walk(ServiceRunState::STOPPING,
        {E::PRE_START_DONE, E::PRE_START_FAILED, E::START_LAUNCHED, E::START_FAILED,
         E::HEALTH_RESULT, E::HEALTH_TIMED_OUT, E::START_TIMED_OUT});
   ASSERT_TRUE(Daemon::RunUntil([&] { return stop.done(); }));
   EXPECT_EQ(Codes{0}, stop.codes);
   // The one mark shows that no dropped START_LAUNCHED or PRE_START_DONE launched a second
   // process.
   EXPECT_EQ("start\n", Marks()) << "nothing was launched by a dropped event";
}

// ---- Starting ----

TEST_F(ServiceMachineTest, WithoutAHealthCommandTheServiceIsStartedAfterTheHealthTimer)
{
   Service &service = Make(Sleeper());
   Outcome outcome;
   double begin = Now();
   service.SetStart(Outcome::Record, &outcome);
   // The state is checked right after SetStart without running the loop, showing the launch
   // happens synchronously when there is no pre-start command.
   EXPECT_EQ(ServiceRunState::STARTING, service.GetRunState()) << "no pre-start: launched at once";
   ASSERT_TRUE(Daemon::RunUntil([&] { return outcome.done(); }));
   // With no health command the start ends on a timer of about one second; 0.9 allows for timer
   // slack.
   EXPECT_GE(Now() - begin, 0.9);
   EXPECT_EQ(Codes{0}, outcome.codes);
   EXPECT_EQ(ServiceRunState::STARTED, service.GetRunState());
   EXPECT_EQ(HealthState::INITIALIZED, service.GetHealth());
   EXPECT_EQ(ServiceRequest::NONE, service.GetCurrentRequest());
   ServiceStatus status;
   service.GetStatus(status);
   EXPECT_EQ(ServiceRunState::STARTED, status.runState);
   // The status pid must be the main process's live pid, not a stale or zero one.
   EXPECT_EQ(service.GetMainProcess().GetPid(), status.pid);
   EXPECT_GT(status.pid, 0);

   ASSERT_TRUE(Settled());
   auto runs = d.PublisherRuns();
   ASSERT_EQ(1u, runs.size());
   // A single publisher run is expected, naming the script and one event; its data lists the
   // service name, new health, old health and a 0 flag for a requested change.
   EXPECT_EQ((Texts{d.ScriptDir() + "/pevoEventPublisher.py", "--eventdata",
                    "svc,INITIALIZED,UNHEALTHY,0"}),
             runs[0]);
}

TEST_F(ServiceMachineTest, PendingHealthKeepsTheServiceStartingUntilItIsHealthy)
{
   std::string counter = Path("count");
   // The health script counts its runs in a file and exits 63 on the first two runs, then prints
   // "ready" and exits 0 on the third.
   std::string health = "n=$(cat " + counter + " 2>/dev/null || echo 0); n=$((n+1)); echo $n > " +
                        counter + "; [ $n -lt 3 ] && exit 63; echo ready; exit 0";
   // A start time-out of 64 s makes the health command run again every 2 s.
   Service &service = Make(Sleeper(), Command("ApiHealth", health) + ",\"StartTimeout\":64");
   LogCapture log;
   Outcome outcome;
   double begin = Now();
   service.SetStart(Outcome::Record, &outcome);
   // Waits for the first 63 result, which leaves the service STARTING with health START_PENDING
   // and the start's callback not yet fired.
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetHealth() == HealthState::START_PENDING; }));
   EXPECT_EQ(ServiceRunState::STARTING, service.GetRunState());
   EXPECT_FALSE(outcome.done());
   ASSERT_TRUE(Daemon::RunUntil([&] { return outcome.done(); }));
   // About 1 s to the first health run plus two 2 s rechecks; 0.3 s allows for timer slack.
   EXPECT_GE(Now() - begin, 1 + 2 + 2 - 0.3);
   EXPECT_EQ(Codes{0}, outcome.codes);
   EXPECT_EQ(ServiceRunState::STARTED, service.GetRunState());
   EXPECT_EQ(HealthState::HEALTHY, service.GetHealth());
   EXPECT_EQ("ready\n", service.GetHealthDetail());
   // One log line per pending result: each of the two 63 results both grants more start time and
   // schedules a recheck.
   EXPECT_EQ(2, CountOf(log.Text(), "<svc> Giving service additional 64 secs to start\n"));
   EXPECT_EQ(2, CountOf(log.Text(), "<svc> Re-check service health since it is still "
                                    "initializing.\n"));
   EXPECT_TRUE(log.Contains("<svc> Service STARTED successfully.\n"));
   // START_PENDING is set without being published; the change from it is.
   ASSERT_TRUE(Settled());
   EXPECT_EQ(Texts{"svc,HEALTHY,START_PENDING,0"}, Published());
}

TEST_F(ServiceMachineTest, PendingHealthRestartsTheStartTimerWithoutTheAdditionalTime)
{
   // Sixty additional seconds would outlast the test; the pending result drops them.
   Service &service = Make(Sleeper(), Command("ApiHealth", "exit 63") + ",\"StartTimeout\":1");
   Outcome outcome;
   // The 20 s bound is what shows the extra time is dropped. Health stays pending forever, yet the
   // start must end with time-out code 1 well before 60 s.
   ASSERT_TRUE(Start(service, outcome, 20));
   EXPECT_EQ(Codes{1}, outcome.codes);
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
}

TEST_F(ServiceMachineTest, UnhealthyAndUnknownResultsKeepPolling)
{
   std::string counter = Path("count");
   // Exit codes by run: 65 on the first, 9 on the second, and 64 from the third on. A start ends
   // once 64 is seen, so the counter must read 3.
   std::string health = "n=$(cat " + counter + " 2>/dev/null || echo 0); n=$((n+1)); echo $n > " +
                        counter + "; [ $n = 1 ] && exit 65; [ $n = 2 ] && exit 9; exit 64";
   Service &service = Make(Sleeper(), Command("ApiHealth", health));
   LogCapture log;
   Outcome outcome;
   ASSERT_TRUE(Start(service, outcome));
   EXPECT_EQ(Codes{0}, outcome.codes);
   EXPECT_EQ(HealthState::INITIALIZED, service.GetHealth());
   EXPECT_EQ("3\n", ReadFile(counter));
   EXPECT_TRUE(
       log.Contains("<svc> Service api healthcheck command returned unknown exit code 9\n"));
   // An unknown code during a start only keeps polling; it does not fire the system-failure hook
   // that an unknown result does later.
   EXPECT_EQ(0, hooks.Count("system-failure svc")) << "UNKNOWN during a start is not a failure";
   ASSERT_TRUE(Settled());
   // The first 65 result publishes nothing because health was already UNHEALTHY; the 9 and 64
   // results each publish a change.
   EXPECT_EQ((Texts{"svc,UNKNOWN,UNHEALTHY,0", "svc,INITIALIZED,UNKNOWN,0"}), Published())
       << "UNHEALTHY to UNHEALTHY is no change";
}

TEST_F(ServiceMachineTest, AFailedPreStartEndsTheStartWithSystemErrorAndFailStop)
{
   // The pre-start marks itself, writes "oops" to stderr and exits 3, which the start reports as
   // code 4 and records in both the fail-stop flag and the status.
   Service &service =
       Make(Sleeper(), Command("PreStart", Mark("pre-start") + "echo oops >&2; exit 3"));
   LogCapture log;
   Outcome outcome;
   ASSERT_TRUE(Start(service, outcome));
   EXPECT_EQ(Codes{4}, outcome.codes);
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_TRUE(service.IsFailStop());
   ServiceStatus status;
   service.GetStatus(status);
   EXPECT_TRUE(status.failStop);
   EXPECT_EQ("pre-start\n", Marks());
   EXPECT_TRUE(log.Contains("<svc> Service pre-start command failed with exit code 3.\n"));
   EXPECT_TRUE(log.Contains("<svc> Service pre-start command's stderr: oops\n"));
}

TEST_F(ServiceMachineTest, AStartThatOutlivesItsTimeoutIsStoppedWithTimedout)
{
   // Without additional start time the 1 s start time-out is final, and health 65 never lets the
   // start succeed in that second.
   d.Configure({{"AdditionalServiceStartTimeout", "0"}});
   Service &service = Make(Sleeper(), Command("ApiHealth", "exit 65") + ",\"StartTimeout\":1");
   LogCapture log;
   Outcome outcome;
   ASSERT_TRUE(Start(service, outcome));
   EXPECT_EQ(Codes{1}, outcome.codes);
   EXPECT_TRUE(log.Contains("<svc> Service start operation timed out.\n"));
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_TRUE(service.IsFailStop());
   // A timed-out start is reported to its requester with code 1 and sets fail-stop, but the
   // crash-recovery hook is not called.
   EXPECT_EQ(0, hooks.Count("crash-recovery svc"));
}

TEST_F(ServiceMachineTest, AProcessThatEndsDuringItsStartIsReportedCrashed)
{
   // The main process exits 3 at once, during the start; the post-stop command still runs after
   // it, as the marks show.
   Service &service = Make(Mark("start") + "exit 3", Command("PostStop", Mark("post-stop")));
   Outcome outcome;
   ASSERT_TRUE(Start(service, outcome));
   EXPECT_EQ(Codes{2}, outcome.codes);
   EXPECT_EQ("start\npost-stop\n", Marks());
   EXPECT_TRUE(service.IsFailStop());
   EXPECT_EQ(0, hooks.Count("crash-recovery svc")) << "the start's requester hears of it";
}

TEST_F(ServiceMachineTest, AStartCommandThatCannotRunIsACrashOfTheStart)
{
   // The fork works, the exec does not: the child ends with 254.
   WriteFile(d.ServiceDir() + "/svc.json",
             "{\"Name\":\"svc\",\"StartCommand\":\"" + Path("missing") + "\"}");
   // The file names a start command that does not exist and gives no arguments, so the child fails
   // at exec.
   services_.push_back(Service::Create("svc.json"));
   ASSERT_TRUE(services_.back());
   Outcome outcome;
   ASSERT_TRUE(Start(*services_.back(), outcome));
   EXPECT_EQ(Codes{2}, outcome.codes);
}

TEST_F(ServiceMachineTest, AHealthFileIsRemovedBeforeTheProcessStarts)
{
   std::string file = Path("health-file");
   WriteFile(file, "old");
   // The marks file would get "stale" only if the old health file still existed when the main
   // process ran; the && guards just that echo.
   Service &service =
       Make("[ -e " + file + " ] && " + Mark("stale") + Sleeper(), "\"ApiHealthFile\":" + Q(file));
   ASSERT_TRUE(Started(service));
   EXPECT_EQ("start\n", Marks());
}

// ---- Preemption between requests ----

TEST_F(ServiceMachineTest, AStopDuringTheStartInterruptsTheStart)
{
   // Health 63 keeps the start pending, and the 100 s start time-out keeps it from ending on its
   // own while the stop is sent.
   Service &service = Make(Sleeper(), Command("ApiHealth", "exit 63") + ",\"StartTimeout\":100");
   Outcome start, stop;
   service.SetStart(Outcome::Record, &start);
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetHealth() == HealthState::START_PENDING; }));
   service.SetStop(Outcome::Record, &stop);
   // The preempted start's callback fires inside SetStop with code 3, before the loop runs again.
   EXPECT_EQ(Codes{3}, start.codes) << "told at once";
   EXPECT_FALSE(stop.done());
   ASSERT_TRUE(Daemon::RunUntil([&] { return stop.done(); }));
   EXPECT_EQ(Codes{0}, stop.codes);
   EXPECT_EQ(Codes{3}, start.codes);
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   // A start cut short by a stop is not a failure, so fail-stop stays clear.
   EXPECT_FALSE(service.IsFailStop());
}

TEST_F(ServiceMachineTest, AStopDuringThePreStartStopsTheStartForReal)
{
   // The pre-start marks itself and sleeps 30 s, so the stop arrives while no main process exists
   // yet.
   Service &service = Make(Sleeper(), Command("PreStart", Mark("pre-start") + "exec sleep 30"));
   Outcome start, stop;
   service.SetStart(Outcome::Record, &start);
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "pre-start\n"; }));
   // During the pre-start the run state is still STOPPED while the current request is START.
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_EQ(ServiceRequest::START, service.GetCurrentRequest());
   LogCapture log;
   service.SetStop(Outcome::Record, &stop);
   // With no main process to signal, the stop finishes inside SetStop: the start gets 3 and the
   // stop gets 0 without running the loop.
   EXPECT_EQ(Codes{3}, start.codes);
   EXPECT_EQ(Codes{0}, stop.codes);
   EXPECT_TRUE(log.Contains("<svc> Service STOPPED sucessfully.\n"));
   EXPECT_EQ(ServiceRequest::NONE, service.GetCurrentRequest());
   // The killed pre-start must not go on to launch the service.
   Daemon::RunFor(1.5);
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_EQ("pre-start\n", Marks());
   EXPECT_EQ(Codes{3}, start.codes);
   EXPECT_EQ(Codes{0}, stop.codes);
}

TEST_F(ServiceMachineTest, RequestsAgainstEachStateAnswerAsTheTableSays)
{
   // A main process that ignores SIGTERM, so that STOPPING lasts until the force kill.
   Service &service =
       Make(Mark("start") + "trap '' TERM; while :; do sleep 0.1; done", "\"StopTimeout\":2");
   ASSERT_TRUE(Started(service));

   Outcome again;
   service.SetStart(Outcome::Record, &again);
   // A start of an already started service calls back with 0 synchronously and launches nothing.
   EXPECT_EQ(Codes{0}, again.codes) << "start of STARTED: at once";
   service.SetStart(nullptr, nullptr); // no callback, nothing to do

   LogCapture log;
   Outcome stop;
   double begin = Now();
   service.SetStop(Outcome::Record, &stop);
   EXPECT_EQ(ServiceRunState::STOPPING, service.GetRunState());
   Outcome startWhileStopping, stopWhileStopping, restartWhileStopping, healthWhileStopping;
   service.SetStart(Outcome::Record, &startWhileStopping);
   service.SetStop(Outcome::Record, &stopWhileStopping);
   service.SetRestart(Outcome::Record, &restartWhileStopping);
   // Each request made while STOPPING is refused synchronously with code 5, and the stop in
   // progress carries on.
   EXPECT_EQ(Codes{5}, startWhileStopping.codes);
   EXPECT_EQ(Codes{5}, stopWhileStopping.codes);
   EXPECT_EQ(Codes{5}, restartWhileStopping.codes);
   EXPECT_TRUE(log.Contains("<svc> SetStart: Invalid State STOPPING, Curr request 2.\n"));
   EXPECT_TRUE(log.Contains("<svc> SetStop: Invalid State STOPPING, Curr request 2.\n"));
   EXPECT_TRUE(log.Contains("<svc> SetRestart: Invalid State STOPPING, Curr request 2.\n"));

   // The process ignores its stop signal: it is killed once the stop time-out is over.
   ASSERT_TRUE(Daemon::RunUntil([&] { return stop.done(); }));
   // The forced kill comes only after the 2 s stop time-out; 1.8 allows for timer slack.
   EXPECT_GE(Now() - begin, 1.8);
   EXPECT_EQ(Codes{0}, stop.codes);
   EXPECT_TRUE(log.Contains("<svc> Sysprocess clean stop timed out. Force kill."));
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());

   Outcome stopWhenStopped;
   service.SetStop(Outcome::Record, &stopWhenStopped);
   // A stop of a stopped service answers 0 synchronously.
   EXPECT_EQ(Codes{0}, stopWhenStopped.codes) << "stop of STOPPED: at once";

   // Changing the startup type is accepted, returning 0, while the service is stopped with no
   // request.
   ASSERT_EQ(0u, service.SetStartupType(static_cast<uint32_t>(StartupType::DISABLED)));
   Outcome startDisabled, restartDisabled;
   service.SetStart(Outcome::Record, &startDisabled);
   service.SetRestart(Outcome::Record, &restartDisabled);
   // A disabled service refuses start and restart with 9 rather than the 5 used for a bad state.
   EXPECT_EQ(Codes{9}, startDisabled.codes);
   EXPECT_EQ(Codes{9}, restartDisabled.codes);
   EXPECT_TRUE(log.Contains("<svc> SetStart: Service is currently disabled.\n"));
   EXPECT_TRUE(log.Contains("<svc> SetRestart: Service is currently disabled.\n"));
}

TEST_F(ServiceMachineTest, RequestsDuringAStartAreRefusedExceptAStop)
{
   // Health 63 with a 100 s start time-out keeps the start pending for the whole test.
   Service &service = Make(Sleeper(), Command("ApiHealth", "exit 63") + ",\"StartTimeout\":100");
   Outcome start;
   service.SetStart(Outcome::Record, &start);
   LogCapture log;
   Outcome second, restart, health;
   service.SetStart(Outcome::Record, &second);
   service.SetRestart(Outcome::Record, &restart);
   // A health check is refused here with 5, although one on a started service is displaced by
   // other requests.
   service.CheckHealth(Outcome::Record, &health);
   EXPECT_EQ(Codes{5}, second.codes);
   EXPECT_EQ(Codes{5}, restart.codes);
   EXPECT_EQ(Codes{5}, health.codes);
   EXPECT_TRUE(log.Contains("<svc> Skip service health check. State STARTING, Curr request 1\n"));
   EXPECT_EQ(5u, service.SetStartupType(static_cast<uint32_t>(StartupType::MANUAL)));
   EXPECT_TRUE(log.Contains("<svc> SetStartupType: Invalid state STARTING, Curr req. 1\n"));
   EXPECT_EQ(5u, service.SetRunAsUser("root"));
   EXPECT_TRUE(log.Contains("<svc> SetRunAsUser: Invalid state STARTING, Curr req. 1.\n"));
   EXPECT_FALSE(service.ReloadConfig());
   EXPECT_TRUE(log.Contains("<svc> ReloadConfig: Invalid State STARTING, Curr request 1.\n"));
   // DISABLED while running gives 9 and its own message rather than the state refusal that MANUAL
   // received just above.
   EXPECT_EQ(9u, service.SetStartupType(static_cast<uint32_t>(StartupType::DISABLED)));
   EXPECT_TRUE(log.Contains("<svc> Cannot set startup type to DISABLED when service is "
                            "running.\n"));
   EXPECT_FALSE(start.done());
   // None of the refused calls displaced the start: it is still current and its callback has not
   // fired.
   EXPECT_EQ(ServiceRequest::START, service.GetCurrentRequest());
}

TEST_F(ServiceMachineTest, ARestartOfAStartedServiceRunsPostStopThenPreStartThenStart)
{
   // The marks record each step, so the expected text pins the order of the start and of the
   // restart's post-stop, pre-start and start.
   Service &service = Make(Sleeper(), Command("PreStart", Mark("pre-start")) + "," +
                                          Command("PostStop", Mark("post-stop")));
   ASSERT_TRUE(Started(service));
   pid_t first = service.GetMainProcess().GetPid();
   Outcome restart;
   service.SetRestart(Outcome::Record, &restart);
   // A restart of a started service begins with the stop half, synchronously inside SetRestart.
   EXPECT_EQ(ServiceRunState::STOPPING, service.GetRunState());
   ASSERT_TRUE(Daemon::RunUntil([&] { return restart.done(); }));
   EXPECT_EQ(Codes{0}, restart.codes);
   EXPECT_EQ("pre-start\nstart\npost-stop\npre-start\nstart\n", Marks());
   EXPECT_EQ(ServiceRunState::STARTED, service.GetRunState());
   // A new pid shows that the process was really replaced.
   EXPECT_NE(first, service.GetMainProcess().GetPid());
   EXPECT_FALSE(service.IsFailStop());
}

TEST_F(ServiceMachineTest, ARestartOfAStoppedServiceStartsIt)
{
   // A restart of a stopped service starts it: only the pre-start and start steps run.
   Service &service = Make(Sleeper(), Command("PreStart", Mark("pre-start")));
   Outcome restart;
   service.SetRestart(Outcome::Record, &restart);
   ASSERT_TRUE(Daemon::RunUntil([&] { return restart.done(); }));
   EXPECT_EQ(Codes{0}, restart.codes);
   EXPECT_EQ("pre-start\nstart\n", Marks());
}

TEST_F(ServiceMachineTest, ARestartWhoseNewProcessEndsDuringItsStartIsReportedCrashed)
{
   std::string flag = Path("second");
   // The first run creates the flag file and sleeps. The restarted run finds the flag and exits 4
   // during its start, so the restart gets crash code 2 and sets fail-stop.
   Service &service = Make("[ -e " + flag + " ] && exit 4; touch " + flag + "; " + Sleeper());
   ASSERT_TRUE(Started(service));
   Outcome restart;
   service.SetRestart(Outcome::Record, &restart);
   ASSERT_TRUE(Daemon::RunUntil([&] { return restart.done(); }));
   EXPECT_EQ(Codes{2}, restart.codes);
   EXPECT_TRUE(service.IsFailStop());
   EXPECT_EQ(0, hooks.Count("crash-recovery svc"));
}

TEST_F(ServiceMachineTest, ARestartPreemptsAHealthCheck)
{
   // The health command sleeps 30 s only while the "slow" file exists. The file is created after
   // the start so the start's own check passes quickly.
   Service &service =
       Make(Sleeper(), Command("ApiHealth", "[ -e " + Path("slow") + " ] && sleep 30; exit 0"));
   ASSERT_TRUE(Started(service));
   WriteFile(Path("slow"), "");
   Outcome health, restart;
   service.CheckHealth(Outcome::Record, &health);
   EXPECT_EQ(ServiceRequest::HEALTH_CHECK, service.GetCurrentRequest());
   // The restart displaces the health check, whose callback gets 3 at once.
   service.SetRestart(Outcome::Record, &restart);
   EXPECT_EQ(Codes{3}, health.codes);
   // Removing the file lets the restarted service's own health check finish quickly.
   unlink(Path("slow").c_str());
   ASSERT_TRUE(Daemon::RunUntil([&] { return restart.done(); }));
   EXPECT_EQ(Codes{0}, restart.codes);
   EXPECT_EQ(Codes{3}, health.codes);
}

// ---- Stopping ----

TEST_F(ServiceMachineTest, AStopCommandStopsTheProcessAndPostStopFollows)
{
   std::string pidFile = Path("pid");
   // The shell writes its pid and then execs sleep, so the recorded pid is the sleeping main
   // process that the stop command's kill hits.
   Service &service = Make(Mark("start") + "echo $$ > " + pidFile + "; exec sleep 1000",
                           Command("Stop", Mark("stop-command") + "kill $(cat " + pidFile + ")") +
                               "," + Command("PostStop", Mark("post-stop") + "exit 5"));
   ASSERT_TRUE(Started(service));
   LogCapture log;
   Outcome stop;
   ASSERT_TRUE(Stop(service, stop));
   EXPECT_EQ(Codes{0}, stop.codes) << "a failing post-stop is only logged";
   EXPECT_EQ("start\nstop-command\npost-stop\n", Marks());
   EXPECT_TRUE(log.Contains("<svc> Post stop command exec failed. RC=5\n"));
   EXPECT_TRUE(log.Contains("<svc> Service STOPPED sucessfully.\n"));
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
   EXPECT_EQ(HealthState::UNHEALTHY, service.GetHealth());
   EXPECT_FALSE(service.IsFailStop());
}

TEST_F(ServiceMachineTest, AStopSignalFromTheServiceFileStopsTheProcess)
{
   // The main process marks and exits on SIGUSR1 but ignores SIGTERM. With a 30 s stop time-out
   // and a 10 s loop limit, a stop that ends shows the configured signal was sent, not the forced
   // kill.
   Service &service = Make(Mark("start") + "trap '" + Mark("usr1") +
                               "exit 0' USR1; trap '' TERM; while :; do sleep 0.05; done",
                           "\"StopSignal\":\"SIGUSR1\",\"StopTimeout\":30");
   ASSERT_TRUE(Started(service));
   Outcome stop;
   ASSERT_TRUE(Stop(service, stop, 10));
   EXPECT_EQ(Codes{0}, stop.codes);
   EXPECT_EQ("start\nusr1\n", Marks());
}

TEST_F(ServiceMachineTest, ChangesMadeByAStopArePublishedAsRequested)
{
   Service &service = Make(Sleeper());
   ASSERT_TRUE(Started(service));
   Outcome stop;
   ASSERT_TRUE(Stop(service, stop));
   ASSERT_TRUE(Settled());
   // The start's change and the stop's change both carry flag 0, because a request caused each
   // one.
   EXPECT_EQ((Texts{"svc,INITIALIZED,UNHEALTHY,0", "svc,UNHEALTHY,INITIALIZED,0"}), Published());
}

// ---- Exits without a request ----

TEST_F(ServiceMachineTest, AnExitWithACleanCodeEndsStoppedWithoutRecovery)
{
   std::string code = Path("exit-code");
   // The main process waits until the code file is non-empty (-s) and then exits with the number
   // in it, so the test chooses the exit code.
   std::string main =
       Mark("start") + "while [ ! -s " + code + " ]; do sleep 0.05; done; exit $(cat " + code + ")";
   // Exit codes listed as clean end the service STOPPED without fail-stop or recovery; any other
   // code is treated as a crash.
   Service &service = Make(main, "\"CleanExitCodes\":[7,0]");
   ASSERT_TRUE(Started(service));
   LogCapture log;
   WriteFile(code, "7");
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetRunState() == ServiceRunState::STOPPED; }));
   EXPECT_FALSE(service.IsFailStop());
   EXPECT_TRUE(log.Contains("<svc> Service exited. Exit code 7\n"));
   EXPECT_TRUE(log.Contains("<svc> Service exited cleanly.\n"));
   EXPECT_EQ(0, hooks.Count("crash-recovery svc"));

   // The file is removed before the second start so the new process does not exit at once with the
   // old 7.
   unlink(code.c_str());
   ASSERT_TRUE(Started(service));
   WriteFile(code, "9");
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetRunState() == ServiceRunState::STOPPED; }));
   EXPECT_TRUE(service.IsFailStop());
   EXPECT_EQ(1, hooks.Count("crash-recovery svc"));
   ASSERT_TRUE(Settled());
   // A change the service went through on its own is flagged 1.
   EXPECT_EQ("svc,UNHEALTHY,INITIALIZED,1", Published().back());
}

TEST_F(ServiceMachineTest, DuringShutdownAnExitTakesNoRecoveryAndAStartIsInterrupted)
{
   std::string code = Path("exit-code");
   // The main process exits 9, a non-clean code, once the file appears; the shutdown flag set
   // below is all that keeps this exit from being treated as a crash.
   Service &service = Make("while [ ! -e " + code + " ]; do sleep 0.05; done; exit 9");
   ASSERT_TRUE(Started(service));
   hooks.shutdown = true;
   WriteFile(code, "");
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetRunState() == ServiceRunState::STOPPED; }));
   EXPECT_FALSE(service.IsFailStop()) << "kept as it was";
   EXPECT_EQ(0, hooks.Count("crash-recovery svc"));

   Outcome start;
   ASSERT_TRUE(Start(service, start));
   // A start requested while shutting down is answered with code 3.
   EXPECT_EQ(Codes{3}, start.codes);
}

// ---- Health checks ----

TEST_F(ServiceMachineTest, HealthCheckResultsDecideWhatFollows)
{
   // The health command echoes "data-" with the code read from the file and exits with that code,
   // so each case picks the result by writing the file.
   std::string code = Path("health-code");
   WriteFile(code, "0");
   // The file holds 0 at first, so the start's own health check finds the service HEALTHY.
   Service &service = Make(
       Sleeper(), Command("ApiHealth", "echo data-$(cat " + code + "); exit $(cat " + code + ")"));
   ASSERT_TRUE(Started(service));
   // Each case gives a health exit code and the health, kept detail, hook calls and log line
   // expected for it. The calls are cleared before each case so only that case's hooks are
   // compared.
   const struct {
      const char *exitCode;
      HealthState health;
      const char *detail;
      Texts hookCalls;
      const char *logLine;
   } cases[] = {
       {"0", HealthState::HEALTHY, "data-0\n", {}, ""},
       {"64", HealthState::INITIALIZED, "data-64\n", {}, ""},
       {"65",
        HealthState::UNHEALTHY,
        "data-65\n",
        {"health-recovery svc"},
        "<svc> Recover from service api health check failure. Fail count 0\n"},
       {"63",
        HealthState::UNKNOWN,
        "",
        {"system-failure svc"},
        "<svc> health state unknown ,considered as system failure\n"},
       {"12",
        HealthState::UNKNOWN,
        "",
        {"system-failure svc"},
        "<svc> Service api healthcheck command returned unknown exit code 12\n"},
   };
   for (const auto &c : cases) {
      WriteFile(code, c.exitCode);
      hooks.calls.clear();
      LogCapture log;
      Outcome health;
      service.CheckHealth(Outcome::Record, &health);
      ASSERT_TRUE(Daemon::RunUntil([&] { return health.done(); }));
      // Every result completes the check with 0 and leaves the service STARTED; failures show only
      // in the health, the hooks and the log.
      EXPECT_EQ(Codes{0}, health.codes) << c.exitCode;
      EXPECT_EQ(c.health, service.GetHealth()) << c.exitCode;
      EXPECT_EQ(c.detail, service.GetHealthDetail()) << c.exitCode;
      EXPECT_EQ(c.hookCalls, hooks.calls) << c.exitCode;
      EXPECT_TRUE(log.Contains(c.logLine)) << c.exitCode << "\n" << log.Text();
      EXPECT_EQ(ServiceRunState::STARTED, service.GetRunState()) << c.exitCode;
   }
   ASSERT_TRUE(Settled());
   // Health checks are the service's own changes: flagged 1.
   EXPECT_EQ((Texts{"svc,HEALTHY,UNHEALTHY,0", "svc,INITIALIZED,HEALTHY,1",
                    "svc,UNHEALTHY,INITIALIZED,1", "svc,UNKNOWN,UNHEALTHY,1"}),
             Published());
}

TEST_F(ServiceMachineTest, AnUnhealthyServiceIsNotRecoveredWhenSwitchedOffOrDumpingACore)
{
   std::string code = Path("health-code");
   WriteFile(code, "0");
   Service &service = Make(Sleeper(), Command("ApiHealth", "exit $(cat " + code + ")"));
   ASSERT_TRUE(Started(service));
   // From here each health check exits 65.
   WriteFile(code, "65");
   const struct {
      bool liveCoreInProgress;
      const char *logLine;
   } cases[] = {
       {false, "<svc> Recovery action on service health fail is disabled.\n"},
       {true, "<svc> Service  process paused. No recovery action taken.\n"},
   };
   // Recovery is switched off for both cases. The second case also sets liveCoreInProgress, and
   // its expected log line is the one for a paused process.
   d.Configure({{"RecoverOnServiceHealthFail", "false"}});
   for (const auto &c : cases) {
      service.liveCoreInProgress = c.liveCoreInProgress;
      LogCapture log;
      Outcome health;
      service.CheckHealth(Outcome::Record, &health);
      ASSERT_TRUE(Daemon::RunUntil([&] { return health.done(); }));
      EXPECT_EQ(Codes{0}, health.codes);
      EXPECT_TRUE(log.Contains("<svc> Health of service failed. Health data: \n"));
      EXPECT_TRUE(log.Contains(c.logLine)) << log.Text();
      EXPECT_EQ(0, hooks.Count("health-recovery svc"));
   }
   service.liveCoreInProgress = false;

   // A live core instead of recovery (the sandbox has no core tool: it fails, and that is all).
   WriteFile(d.ServiceDir() + "/svc.json",
             "{\"Name\":\"svc\",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":" +
                 Sh(Sleeper()) + "," + Command("ApiHealth", "exit $(cat " + code + ")") +
                 ",\"DumpLiveCoreOnApiHealthFail\":true}");
   d.Configure({{"RecoverOnServiceHealthFail", "true"}});
   // ReloadConfig rereads the service file, picking up DumpLiveCoreOnApiHealthFail while recovery
   // is switched back on.
   ASSERT_TRUE(service.ReloadConfig());
   LogCapture log;
   Outcome health;
   service.CheckHealth(Outcome::Record, &health);
   ASSERT_TRUE(Daemon::RunUntil([&] { return health.done(); }));
   EXPECT_TRUE(log.Contains("Initiating live core dump of svc on api health fail.\n"));
   // The dump ends asynchronously, so the loop runs until its completion line appears; even then
   // the health-recovery hook is not called.
   EXPECT_TRUE(Daemon::RunUntil(
       [&] { return log.Contains("<svc> Live core dump operation done on api health fail.\n"); }));
   EXPECT_EQ(0, hooks.Count("health-recovery svc"));
}

TEST_F(ServiceMachineTest, AHealthCommandThatOverrunsItsTimeoutIsAFailure)
{
   std::string slow = Path("slow");
   // The 1 s health command time-out is far shorter than the 30 s sleep that the "slow" file
   // switches on after the start.
   Service &service =
       Make(Sleeper(), Command("ApiHealth", "[ -e " + slow + " ] && sleep 30; exit 0") +
                           ",\"ApiHealthCmdTimeout\":1");
   ASSERT_TRUE(Started(service));
   WriteFile(slow, "");
   LogCapture log;
   Outcome health;
   service.CheckHealth(Outcome::Record, &health);
   ASSERT_TRUE(Daemon::RunUntil([&] { return health.done(); }));
   // A timed-out health command completes the check with 1, leaves health UNKNOWN and fires the
   // system-failure hook once.
   EXPECT_EQ(Codes{1}, health.codes);
   EXPECT_EQ(HealthState::UNKNOWN, service.GetHealth());
   EXPECT_TRUE(log.Contains("<svc> Service api healthcheck command timedout.\n"));
   EXPECT_EQ(1, hooks.Count("system-failure svc"));
}

TEST_F(ServiceMachineTest, TheKeptHealthOutputIsCapped)
{
   // The command prints 200000 'x' characters; only the first kMaxHealthOutput of them are kept as
   // the detail.
   Service &service =
       Make(Sleeper(), Command("ApiHealth", "head -c 200000 /dev/zero | tr '\\0' x"));
   ASSERT_TRUE(Started(service));
   EXPECT_EQ(HealthState::HEALTHY, service.GetHealth());
   EXPECT_EQ(Service::kMaxHealthOutput, service.GetHealthDetail().size());
   EXPECT_EQ(std::string(Service::kMaxHealthOutput, 'x'), service.GetHealthDetail());
}

TEST_F(ServiceMachineTest, AHealthCheckWithoutACommandOrOnAStoppedServiceEndsAtOnce)
{
   Service &plain = Make(Sleeper(), "", "plain");
   Outcome noCommand;
   // The "plain" service has no health command, so its check ends with 0 even though the service
   // was never started.
   plain.CheckHealth(Outcome::Record, &noCommand);
   EXPECT_EQ(Codes{0}, noCommand.codes);

   Service &checked = Make(Sleeper(), Command("ApiHealth", "exit 0"), "checked");
   Outcome stopped;
   checked.CheckHealth(Outcome::Record, &stopped);
   // With a health command, a check on a stopped service is refused with 5.
   EXPECT_EQ(Codes{5}, stopped.codes);
}

TEST_F(ServiceMachineTest, AConfigurationChangeInterruptsAHealthCheck)
{
   Service &service =
       Make(Sleeper(), Command("ApiHealth", "[ -e " + Path("slow") + " ] && sleep 30; exit 0"));
   ASSERT_TRUE(Started(service));
   WriteFile(Path("slow"), "");
   Outcome health;
   service.CheckHealth(Outcome::Record, &health);
   // ReloadConfig succeeds during a health check and ends it at once, giving the check code 3 and
   // leaving no current request.
   EXPECT_TRUE(service.ReloadConfig());
   EXPECT_EQ(Codes{3}, health.codes);
   EXPECT_EQ(ServiceRequest::NONE, service.GetCurrentRequest());
   // The service is still running after the reload, so DISABLED is refused with 9.
   EXPECT_EQ(9u, service.SetStartupType(static_cast<uint32_t>(StartupType::DISABLED)));
}

// ---- What a start reads ----

TEST_F(ServiceMachineTest, EachStartRereadsTheServiceFile)
{
   Service &service = Make(Sleeper());
   ASSERT_TRUE(Started(service));
   Outcome stop;
   ASSERT_TRUE(Stop(service, stop));
   // The file is rewritten while the service is stopped; the next start must launch the new
   // script, marking "changed".
   WriteFile(d.ServiceDir() + "/svc.json",
             "{\"Name\":\"svc\",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":" +
                 Sh(Mark("changed") + "exec sleep 1000") + "}");
   ASSERT_TRUE(Started(service));
   EXPECT_EQ("start\nchanged\n", Marks());
}

TEST_F(ServiceMachineTest, ARecoveryRestartKeepsTheSettingsAndIsPublishedAsTheServicesOwn)
{
   struct RecoveryHooks : RecordingHooks {
      // A plain function, so its address can be compared with the callback passed to SetRestart.
      static void Done(uint32_t code, Service *, void *clientData)
      {
         static_cast<Outcome *>(clientData)->codes.push_back(code);
      }
      // Only restarts whose callback is Done count as recovery restarts.
      bool IsRecoveryRestart(ServiceRequestCallback callback) override { return callback == Done; }
   } recovery;
   // Replaces the harness's recording hooks for this test only.
   SetServiceHooks(&recovery);
   Service &service = Make(Sleeper());
   ASSERT_TRUE(Started(service));
   WriteFile(d.ServiceDir() + "/svc.json",
             "{\"Name\":\"svc\",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":" +
                 Sh(Mark("changed") + "exec sleep 1000") + "}");
   Outcome restart;
   // The file was changed before this restart, yet the marks show the old script ran again: a
   // recovery restart keeps the settings already loaded.
   service.SetRestart(RecoveryHooks::Done, &restart);
   ASSERT_TRUE(Daemon::RunUntil([&] { return restart.done(); }));
   EXPECT_EQ(Codes{0}, restart.codes);
   EXPECT_EQ("start\nstart\n", Marks());
   ASSERT_TRUE(Settled());
   // The first change is the requested start, flagged 0. The recovery restart's stop and start are
   // both flagged 1, as the service's own changes.
   EXPECT_EQ((Texts{"svc,INITIALIZED,UNHEALTHY,0", "svc,UNHEALTHY,INITIALIZED,1",
                    "svc,INITIALIZED,UNHEALTHY,1"}),
             Published());
   // recovery is a local that is destroyed when the test body returns, so the hooks are pointed
   // back at the fixture's object before TearDown runs.
   SetServiceHooks(&hooks);
}

} // namespace
