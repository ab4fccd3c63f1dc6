// Batches on the real poll loop with real /bin/sh services: dependency and
// stop-before order, failures with and without ignore-fail, one-at-a-time and
// throttled launches, the shutdown, and the cycles that would otherwise hold a
// batch forever or report it as a success.
#include "ManagerHarness.h"
#include "telemetry/Telemetry.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Pevo;
using namespace ManagerTest;

namespace
{

typedef std::vector<uint32_t> Codes;
typedef std::vector<std::string> Texts;
typedef std::set<std::string> NameSet;

// Where `needle` first appears in `text`; npos sorts after everything.
size_t At(const std::string &text, const std::string &needle)
{
   return text.find(needle);
}

/*
 * The most members of one operation under way at once, read from the log: a
 * launch line opens one, a line containing `ended` closes one.
 */
int MostAtOnce(const std::string &text, BatchOp op, const std::string &ended)
{
   std::string launched = std::string("Executing op ") + BatchOpName(op) + " on service ";
   std::istringstream lines(text);
   std::string line;
   int now = 0, most = 0;
   while (std::getline(lines, line)) {
      if (line.find(launched) != std::string::npos) {
         most = std::max(most, ++now);
      } else if (line.find(ended) != std::string::npos) {
         now--;
      }
   }
   return most;
}

class ServiceBatchTest : public ManagerFixture
{
protected:
   // Runs a batch of `profile` and waits for its report.
   BatchOutcome Run(BatchOp op, const std::string &profile, bool ignoreFail = false,
                    bool parallel = true, double seconds = 30)
   {
      BatchOutcome outcome;
      Launch(op, profile, ignoreFail, parallel, outcome);
      EXPECT_TRUE(Daemon::RunUntil([&] { return outcome.done(); }, seconds))
          << BatchOpName(op) << " " << profile << " never reported";
      return outcome;
   }
   void Launch(BatchOp op, const std::string &profile, bool ignoreFail, bool parallel,
               BatchOutcome &outcome)
   {
      ServiceManager &manager = Manager();
      switch (op) {
      case BatchOp::START:
         manager.BatchStart(profile, ignoreFail, parallel, BatchOutcome::Record, &outcome);
         break;
      case BatchOp::STOP:
         manager.BatchStop(profile, ignoreFail, parallel, BatchOutcome::Record, &outcome);
         break;
      case BatchOp::API_HEALTH:
         manager.BatchApiHealth(profile, ignoreFail, parallel, BatchOutcome::Record, &outcome);
         break;
      }
   }
   // Ends the manager with its services and empties the directories for the next case.
   void Restart()
   {
      ServiceManager::Destroy();
      d.Clean();
   }
   ServiceRunState State(const std::string &name) { return Find(name).GetRunState(); }
};

TEST_F(ServiceBatchTest, AnUnknownProfileIsAnsweredAtOnceWithoutALogLine)
{
   WriteService("a");
   for (BatchOp op : {BatchOp::START, BatchOp::STOP, BatchOp::API_HEALTH}) {
      LogCapture log;
      BatchOutcome outcome;
      Launch(op, "NOPE", false, true, outcome);
      EXPECT_EQ(Codes{10}, outcome.codes) << BatchOpName(op);
      EXPECT_EQ(Texts{""}, outcome.texts) << BatchOpName(op);
      EXPECT_EQ(0, CountOf(log.Text(), "batch op")) << BatchOpName(op);
   }
   Manager().BatchStart("NOPE", false, true, nullptr, nullptr); // no callback: nothing at all
}

TEST_F(ServiceBatchTest, AStartOfManualServicesOnlyEndsInItsFirstPass)
{
   WriteService("m1", Startup("MANUAL"));
   WriteService("m2", Startup("MANUAL"));
   WriteProfiles("{\"P\":[\"m1\",\"m2\",\"m1\"]}");
   LogCapture log;
   BatchOutcome outcome;
   Launch(BatchOp::START, "P", false, true, outcome);
   EXPECT_EQ(Codes{0}, outcome.codes); // before the entry point returned
   EXPECT_EQ(Texts{""}, outcome.texts);
   std::string text = log.Text();
   EXPECT_NE(std::string::npos,
             At(text, "Executing service batch op START. IgnoreFail=0, service count=3\n"));
   EXPECT_NE(std::string::npos, At(text, "Successfully executed service batch operation START.\n"));
   EXPECT_EQ(ServiceRunState::STOPPED, State("m1"));
}

TEST_F(ServiceBatchTest, AChainStartsInDependencyOrderAndManualServicesStayStopped)
{
   WriteService("A", DependsOn("\"M\"")); // a MANUAL dependency, not a member, delays nothing
   WriteService("B", DependsOn("\"A\""));
   WriteService("C", DependsOn("\"B\",\"ghost\""));
   WriteService("M", Startup("MANUAL"));
   LogCapture log;
   BatchOutcome outcome = Run(BatchOp::START, "ALL");
   EXPECT_EQ(Codes{0}, outcome.codes);
   EXPECT_EQ(Texts{""}, outcome.texts);
   EXPECT_EQ("start-A\nstart-B\nstart-C\n", Marks());
   std::string text = log.Text();
   EXPECT_LT(At(text, "<A> Service STARTED successfully."),
             At(text, "Executing op START on service B..."));
   EXPECT_LT(At(text, "<B> Service STARTED successfully."),
             At(text, "Executing op START on service C..."));
   EXPECT_NE(std::string::npos,
             At(text, "Dependent service ghost for service C unknown to Pevo.\n"));
   EXPECT_NE(std::string::npos,
             At(text, "Executing service batch op START. IgnoreFail=0, service count=4\n"));
   EXPECT_EQ(ServiceRunState::STOPPED, State("M"));
   for (const char *name : {"A", "B", "C"}) {
      EXPECT_EQ(ServiceRunState::STARTED, State(name)) << name;
   }
}

TEST_F(ServiceBatchTest, AFailedPreStartEndsTheChainUnlessFailuresAreIgnored)
{
   const struct {
      bool ignoreFail;
      uint32_t code;
      std::string failed, marks;
   } cases[] = {
       {false, 4, "B", "start-A\n"},
       {true, 0, "", "start-A\nstart-C\n"},
   };
   for (const auto &c : cases) {
      WriteService("A");
      WriteService("B", DependsOn("\"A\"") + "," + Command("PreStart", "exit 1"));
      WriteService("C", DependsOn("\"B\""));
      LogCapture log;
      BatchOutcome outcome = Run(BatchOp::START, "ALL", c.ignoreFail);
      EXPECT_EQ(Codes{c.code}, outcome.codes) << c.ignoreFail;
      EXPECT_EQ(Texts{c.failed}, outcome.texts) << c.ignoreFail;
      EXPECT_EQ(c.marks, Marks()) << c.ignoreFail;
      std::string text = log.Text();
      if (c.ignoreFail) {
         EXPECT_LT(At(text, "<B> Service pre-start command failed with exit code 1."),
                   At(text, "Executing op START on service C..."));
         EXPECT_EQ(0, CountOf(text, "failed. Failed services"));
      } else {
         EXPECT_EQ(0, CountOf(text, "Executing op START on service C"));
         EXPECT_EQ(1, CountOf(text, "Service batch op START failed. Failed services: 'B'\n"));
         EXPECT_EQ(ServiceRunState::STOPPED, State("C"));
      }
      Restart();
   }
}

TEST_F(ServiceBatchTest, TheLaterOfTwoFailuresGivesTheCodeAndBothAreNamed)
{
   WriteService("P", Command("PreStart", "exit 1"));             // fails at once: 4
   WriteService("Q", "", Mark("start-Q") + "sleep 0.3; exit 3"); // fails later: 2
   LogCapture log;
   BatchOutcome outcome = Run(BatchOp::START, "ALL");
   EXPECT_EQ(Codes{2}, outcome.codes);
   EXPECT_EQ((NameSet{"P", "Q"}), outcome.FailedNames());
   ASSERT_EQ(1u, outcome.texts.size());
   EXPECT_EQ(1, CountOf(log.Text(), "Service batch op START failed. Failed services: '" +
                                        outcome.texts[0] + "'\n"));
}

TEST_F(ServiceBatchTest, ALaterSuccessStillLaunchesWhatItUnblocksAfterAFailure)
{
   WriteService("A", Command("PreStart", "exit 1"));
   WriteService("B");
   WriteService("C", DependsOn("\"B\""));
   LogCapture log;
   BatchOutcome outcome = Run(BatchOp::START, "ALL");
   EXPECT_EQ(Codes{4}, outcome.codes);
   EXPECT_EQ(Texts{"A"}, outcome.texts);
   EXPECT_EQ(ServiceRunState::STARTED, State("C"));
   std::string text = log.Text();
   EXPECT_LT(At(text, "Successfully executed service batch operation START.\n"),
             At(text, "Service batch op START failed. Failed services: 'A'\n"));
}

TEST_F(ServiceBatchTest, WithoutParallelOneMemberRunsAtATimeExceptWhenStopping)
{
   for (const char *name : {"a", "b", "c"}) {
      WriteService(name, Command("ApiHealth", "exit 0"));
   }
   {
      LogCapture log;
      EXPECT_EQ(Codes{0}, Run(BatchOp::START, "ALL", false, false).codes);
      EXPECT_EQ(1, MostAtOnce(log.Text(), BatchOp::START, "Service STARTED successfully."));
      EXPECT_EQ(3, CountOf(log.Text(), "Service STARTED successfully."));
   }
   {
      LogCapture log;
      EXPECT_EQ(Codes{0}, Run(BatchOp::API_HEALTH, "ALL", false, false).codes);
      EXPECT_EQ(1, MostAtOnce(log.Text(), BatchOp::API_HEALTH, "healthcheck returned health as"));
      EXPECT_EQ(3, CountOf(log.Text(), "Executing op API_HEALTH on service"));
   }
   {
      LogCapture log;
      EXPECT_EQ(Codes{0}, Run(BatchOp::STOP, "ALL", false, false).codes);
      EXPECT_EQ(3, MostAtOnce(log.Text(), BatchOp::STOP, "Service STOPPED sucessfully."));
   }
}

TEST_F(ServiceBatchTest, TheThrottleLimitsTheLaunchesOfEachPassNotTheMembersRunning)
{
   const struct {
      const char *limit;
      int firstPass;
   } cases[] = {{"0", 5}, {"2", 2}, {"1", 1}};
   for (const char *name : {"s1", "s2", "s3", "s4", "s5"}) {
      WriteService(name);
   }
   for (const auto &c : cases) {
      Configure({{"ParallelSvcOpThrottleLimit", c.limit}});
      LogCapture log;
      BatchOutcome outcome;
      Launch(BatchOp::START, "ALL", false, true, outcome);
      EXPECT_EQ(c.firstPass, CountOf(log.Text(), "Can execute START on service ")) << c.limit;
      ASSERT_TRUE(Daemon::RunUntil(
          [&] { return CountOf(log.Text(), "Service STARTED successfully.") > 0; }));
      if (std::string(c.limit) == "2") {
         // The first completion's pass launched up to two more while the other one still ran.
         EXPECT_GE(CountOf(log.Text(), "Can execute START on service "), 4);
      }
      ASSERT_TRUE(Daemon::RunUntil([&] { return outcome.done(); }));
      EXPECT_EQ(Codes{0}, outcome.codes) << c.limit;
      EXPECT_EQ(5, CountOf(log.Text(), "Service STARTED successfully.")) << c.limit;
      EXPECT_EQ(Codes{0}, Run(BatchOp::STOP, "ALL", true).codes);
   }
}

TEST_F(ServiceBatchTest, AServiceStopsOnlyAfterTheMembersListingItInStopBefore)
{
   // X must be stopped before Y; X's post-stop command makes its stop take a while.
   WriteService("X", StopBefore("\"Y\"") + "," + Command("PostStop", "sleep 0.3"));
   WriteService("Y");
   WriteProfiles("{\"BOTH\":[\"Y\",\"X\"],\"ONLY_Y\":[\"Y\"]}");
   ASSERT_EQ(Codes{0}, Run(BatchOp::START, "ALL").codes);
   {
      LogCapture log;
      EXPECT_EQ(Codes{0}, Run(BatchOp::STOP, "BOTH").codes);
      EXPECT_LT(At(log.Text(), "<X> Service STOPPED sucessfully."),
                At(log.Text(), "Executing op STOP on service Y..."));
   }
   ASSERT_EQ(Codes{0}, Run(BatchOp::START, "ALL").codes);
   {
      LogCapture log;
      EXPECT_EQ(Codes{0}, Run(BatchOp::STOP, "ONLY_Y").codes); // X is no member: no wait
      EXPECT_EQ(ServiceRunState::STARTED, State("X"));
      EXPECT_EQ(ServiceRunState::STOPPED, State("Y"));
   }
}

// Without a telemetry database, each flush of noted operations says so in the log.
TEST_F(ServiceBatchTest, AStopBatchFlushesTelemetryBeforeItsCallbackAndOnlyWithOne)
{
   const char kFlushed[] = "[InsertSvcsOpDataToDb] Database connection failed.\n";
   struct Seen {
      LogCapture *log;
      std::string text; // the log when the callback ran
      bool done = false;
      static void Record(uint32_t, const std::string &, void *clientData)
      {
         Seen *seen = static_cast<Seen *>(clientData);
         seen->text = seen->log->Text();
         seen->done = true;
      }
   };
   WriteService("a");
   TelemetryTesting::Reset();
   LogCapture log;
   ASSERT_EQ(Codes{0}, Run(BatchOp::START, "ALL").codes);
   EXPECT_EQ(0, CountOf(log.Text(), kFlushed)); // a START batch does not flush
   Seen seen{&log};
   Manager().BatchStop("ALL", true, true, Seen::Record, &seen);
   ASSERT_TRUE(Daemon::RunUntil([&] { return seen.done; }));
   EXPECT_EQ(1, CountOf(seen.text, kFlushed));

   ASSERT_EQ(Codes{0}, Run(BatchOp::START, "ALL").codes);
   Manager().BatchStop("ALL", true, true, nullptr, nullptr);
   ASSERT_TRUE(Daemon::RunUntil([&] { return ServiceBatch::liveCount == 0; }));
   EXPECT_EQ(ServiceRunState::STOPPED, State("a"));
   EXPECT_EQ(1, CountOf(log.Text(), kFlushed));
   TelemetryTesting::Reset();
}

TEST_F(ServiceBatchTest, AHealthBatchNamesTheMembersThatCouldNotBeChecked)
{
   // Healthy while it starts, unhealthy afterwards: an unhealthy answer is still a result.
   std::string unhealthy = d.Work() + "/unhealthy";
   WriteService("up", Command("ApiHealth", "test -e " + unhealthy + " && exit 65; exit 0"));
   WriteService("down", Startup("MANUAL") + "," + Command("ApiHealth", "exit 0"));
   WriteService("plain", Startup("MANUAL")); // no health command: nothing to do
   ASSERT_EQ(Codes{0}, Run(BatchOp::START, "ALL").codes);
   ASSERT_TRUE(WriteFile(unhealthy, ""));
   BatchOutcome outcome = Run(BatchOp::API_HEALTH, "ALL");
   EXPECT_EQ(Codes{5}, outcome.codes); // "down" is not STARTED
   EXPECT_EQ(Texts{"down"}, outcome.texts);
   EXPECT_EQ(HealthState::UNHEALTHY, Find("up").GetHealth());
   EXPECT_EQ(1, hooks.Count("health-recovery up"));
   EXPECT_EQ(Codes{0}, Run(BatchOp::API_HEALTH, "ALL", true).codes);
}

TEST_F(ServiceBatchTest, AfterTheShutdownBeganAStartLaunchesNothingMoreAndLeavesTheRestOut)
{
   WriteService("A");
   WriteService("B", DependsOn("\"A\""));
   LogCapture log;
   BatchOutcome outcome;
   Launch(BatchOp::START, "ALL", false, true, outcome);
   hooks.shutdown = true; // A's launch is already on its way
   ASSERT_TRUE(Daemon::RunUntil([&] { return outcome.done(); }));
   EXPECT_EQ(Codes{0}, outcome.codes);
   EXPECT_EQ(Texts{""}, outcome.texts);
   EXPECT_EQ("start-A\n", Marks());
   EXPECT_EQ(0, CountOf(log.Text(), "Executing op START on service B"));
   EXPECT_EQ(0, CountOf(log.Text(), "Cannot execute"));
   // A health batch still runs during the shutdown.
   EXPECT_EQ(Codes{0}, Run(BatchOp::API_HEALTH, "ALL").codes);
   EXPECT_EQ(2, CountOf(log.Text(), "Executing op API_HEALTH on service"));
}

/*
 * A and B depend on each other and D on A: none of them can ever be started
 * or checked in dependency order. The batch must say so, even with
 * ignore-fail, and still run C.
 */
TEST_F(ServiceBatchTest, MembersWaitingOnADependencyCycleFailTheBatch)
{
   const struct {
      BatchOp op;
      bool ignoreFail;
   } cases[] = {
       {BatchOp::START, false},
       {BatchOp::START, true},
       {BatchOp::API_HEALTH, false},
       {BatchOp::API_HEALTH, true},
   };
   for (const auto &c : cases) {
      std::string what = std::string(BatchOpName(c.op)) + (c.ignoreFail ? " -i" : "");
      WriteService("A", DependsOn("\"B\""));
      WriteService("B", DependsOn("\"A\""));
      WriteService("C");
      WriteService("D", DependsOn("\"A\""));
      LogCapture log;
      BatchOutcome outcome = Run(c.op, "ALL", c.ignoreFail);
      EXPECT_EQ(Codes{4}, outcome.codes) << what;
      EXPECT_EQ((NameSet{"A", "B", "D"}), outcome.FailedNames()) << what;
      std::string text = log.Text();
      for (const char *name : {"A", "B", "D"}) {
         EXPECT_EQ(1, CountOf(text, std::string("Cannot execute ") + BatchOpName(c.op) +
                                        " on service " + name +
                                        ": it waits on a cycle of dependencies.\n"))
             << what << " " << name;
         EXPECT_EQ(ServiceRunState::STOPPED, State(name)) << what << " " << name;
      }
      EXPECT_EQ(
          1, CountOf(text, std::string("Executing op ") + BatchOpName(c.op) + " on service C..."))
          << what;
      EXPECT_EQ(0, CountOf(text, "Successfully executed service batch")) << what;
      EXPECT_EQ(c.op == BatchOp::START ? "start-C\n" : "", Marks()) << what;
      Restart();
   }
}

/*
 * Stop-before cycles: A and B must each stop before the other, and A before
 * C; C and D must each stop before the other. A and B are stopped without
 * waiting for each other, then C and D in their turn, once A has stopped.
 */
TEST_F(ServiceBatchTest, AStopBeforeCycleIsStoppedAnywayAndTheRestKeepsItsOrder)
{
   LogCapture loadLog;
   WriteService("A", StopBefore("\"B\",\"C\""));
   WriteService("B", StopBefore("\"A\""));
   WriteService("C", StopBefore("\"D\""));
   WriteService("D", StopBefore("\"C\""));
   WriteService("E", StopBefore("\"A\""));
   ASSERT_EQ(Codes{0}, Run(BatchOp::START, "ALL").codes);
   EXPECT_EQ(1, CountOf(loadLog.Take(), "Following stop-before relation B <-> A introduces "
                                        "a cycle.\n"));
   LogCapture log;
   BatchOutcome outcome = Run(BatchOp::STOP, "ALL", true);
   EXPECT_EQ(Codes{0}, outcome.codes);
   std::string text = log.Text();
   for (const char *name : {"A", "B", "C", "D", "E"}) {
      EXPECT_EQ(ServiceRunState::STOPPED, State(name)) << name;
      EXPECT_EQ(std::string(name) == "E" ? 0 : 1,
                CountOf(text, std::string("Stopping service ") + name +
                                  " without waiting for the services of its stop-before "
                                  "cycle.\n"))
          << name;
   }
   // E waits on nothing and goes first; A and B wait for E; C and D for A.
   EXPECT_LT(At(text, "<E> Service STOPPED sucessfully."),
             At(text, "Executing op STOP on service A..."));
   EXPECT_LT(At(text, "<E> Service STOPPED sucessfully."),
             At(text, "Executing op STOP on service B..."));
   EXPECT_LT(At(text, "<A> Service STOPPED sucessfully."),
             At(text, "Executing op STOP on service C..."));
   EXPECT_LT(At(text, "<A> Service STOPPED sucessfully."),
             At(text, "Executing op STOP on service D..."));
}

TEST_F(ServiceBatchTest, AServiceThatMustStopBeforeItselfIsStillStopped)
{
   WriteService("X", StopBefore("\"X\""));
   ASSERT_EQ(Codes{0}, Run(BatchOp::START, "ALL").codes);
   EXPECT_EQ(Codes{0}, Run(BatchOp::STOP, "ALL", false).codes);
   EXPECT_EQ(ServiceRunState::STOPPED, State("X"));
}

} // namespace
