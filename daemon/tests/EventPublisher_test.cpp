// The health-change event publisher: batching, one run at a time, and its failures.
#include "ServiceHarness.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

using namespace Pevo;
using namespace ServiceTest;
using PevoTest::LogCapture;

namespace
{

typedef std::vector<std::string> Texts;

// Fixture that gives each test a freshly cleaned and configured daemon. TearDown waits until the
// publisher is idle, so no run spans two tests.
class EventPublisherTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      d.Open();
      d.Clean();
      d.Configure();
   }
   void TearDown() override
   {
      // The control files are removed first, so a held run can finish and the wait below can end.
      unlink(Hold().c_str());
      unlink(Fail().c_str());
      Daemon::RunUntil([] { return !IsEventPublisherBusy(); });
      d.Close();
   }

   // Control files in the script directory: while Hold exists a run stays busy, and while Fail
   // exists the run is logged as a failure.
   std::string Hold() const { return d.ScriptDir() + "/hold"; }
   std::string Fail() const { return d.ScriptDir() + "/fail"; }
   std::string Script() const { return d.ScriptDir() + "/pevoEventPublisher.py"; }
   bool Idle() const
   {
      // False when the publisher is still busy once RunUntil gives up.
      return Daemon::RunUntil([] { return !IsEventPublisherBusy(); });
   }

   Daemon &d = Daemon::Get();
};

TEST_F(EventPublisherTest, ChangesOfOneLoopPassGoInOneRunInTheirOrder)
{
   // Three changes are queued in one loop pass; the last argument appears as 0 or 1 in the event
   // data.
   PublishHealthChange("a", HealthState::HEALTHY, HealthState::UNHEALTHY, false);
   PublishHealthChange("b", HealthState::UNKNOWN, HealthState::START_PENDING, true);
   PublishHealthChange("a", HealthState::UNHEALTHY, HealthState::HEALTHY, true);
   EXPECT_TRUE(IsEventPublisherBusy());
   EXPECT_TRUE(d.PublisherRuns().empty()) << "the run waits for the next loop pass";
   ASSERT_TRUE(Idle());
   auto runs = d.PublisherRuns();
   ASSERT_EQ(1u, runs.size());
   // Each change becomes one --eventdata value in the order queued: name, old state, new state and
   // flag, joined by commas.
   EXPECT_EQ((Texts{Script(), "--eventdata", "a,HEALTHY,UNHEALTHY,0", "--eventdata",
                    "b,UNKNOWN,START_PENDING,1", "--eventdata", "a,UNHEALTHY,HEALTHY,1"}),
             runs[0]);
}

TEST_F(EventPublisherTest, AChangeDuringARunGoesIntoTheNextRun)
{
   WriteFile(Hold(), "");
   PublishHealthChange("a", HealthState::HEALTHY, HealthState::UNHEALTHY, false);
   ASSERT_TRUE(Daemon::RunUntil([&] { return d.PublisherRuns().size() == 1; }));
   PublishHealthChange("b", HealthState::INITIALIZED, HealthState::UNHEALTHY, false);
   PublishHealthChange("c", HealthState::UNHEALTHY, HealthState::INITIALIZED, true);
   Daemon::RunFor(0.3);
   // Changes queued while the held run is busy wait for it, then go together in the next run.
   EXPECT_EQ(1u, d.PublisherRuns().size()) << "one run at a time";
   EXPECT_TRUE(IsEventPublisherBusy());
   unlink(Hold().c_str());
   ASSERT_TRUE(Idle());
   auto runs = d.PublisherRuns();
   ASSERT_EQ(2u, runs.size());
   EXPECT_EQ((Texts{Script(), "--eventdata", "a,HEALTHY,UNHEALTHY,0"}), runs[0]);
   EXPECT_EQ((Texts{Script(), "--eventdata", "b,INITIALIZED,UNHEALTHY,0", "--eventdata",
                    "c,UNHEALTHY,INITIALIZED,1"}),
             runs[1]);
}

TEST_F(EventPublisherTest, WithoutTheInterpreterTheChangesAreDroppedAndTheNextOneTriesAgain)
{
   // Without the variable no run is made, and the queued change is dropped rather than kept for
   // the next run.
   unsetenv("KORVEL_PYTHON_BIN");
   LogCapture log;
   PublishHealthChange("a", HealthState::HEALTHY, HealthState::UNHEALTHY, false);
   ASSERT_TRUE(Idle());
   EXPECT_TRUE(log.Contains("Error executing publisher cmd. Make sure KORVEL_PYTHON_BIN env "
                            "variable is set correctly.\n"));
   EXPECT_TRUE(d.PublisherRuns().empty());

   // Points the variable at the fake interpreter in the script directory; the next change then
   // runs normally.
   setenv("KORVEL_PYTHON_BIN", (d.ScriptDir() + "/fake-python").c_str(), 1);
   PublishHealthChange("b", HealthState::HEALTHY, HealthState::UNHEALTHY, false);
   ASSERT_TRUE(Idle());
   auto runs = d.PublisherRuns();
   ASSERT_EQ(1u, runs.size());
   EXPECT_EQ((Texts{Script(), "--eventdata", "b,HEALTHY,UNHEALTHY,0"}), runs[0]);
}

TEST_F(EventPublisherTest, AFailedRunIsLoggedAndNotRetried)
{
   WriteFile(Fail(), "");
   LogCapture log;
   PublishHealthChange("a", HealthState::HEALTHY, HealthState::UNHEALTHY, false);
   ASSERT_TRUE(Idle());
   EXPECT_TRUE(log.Contains("Failed to publish health status change.\n"));
   // The failed run is made once, and its change is not queued again.
   EXPECT_EQ(1u, d.PublisherRuns().size());
   unlink(Fail().c_str());
   PublishHealthChange("b", HealthState::HEALTHY, HealthState::UNHEALTHY, false);
   ASSERT_TRUE(Idle());
   auto runs = d.PublisherRuns();
   ASSERT_EQ(2u, runs.size());
   EXPECT_EQ((Texts{Script(), "--eventdata", "b,HEALTHY,UNHEALTHY,0"}), runs[1]);
   EXPECT_TRUE(log.Contains("Successfully published health status change.\n"));
}

TEST_F(EventPublisherTest, AnEmptyScriptDirectoryNamesTheScriptUnderTheRoot)
{
   // An empty directory leaves only the separator before the script name, so the path begins at
   // the root.
   d.Configure({{"EventPublisherScriptDir", "\"\""}});
   PublishHealthChange("a", HealthState::HEALTHY, HealthState::UNHEALTHY, false);
   ASSERT_TRUE(Idle());
   auto runs = d.PublisherRuns();
   ASSERT_EQ(1u, runs.size());
   EXPECT_EQ("/pevoEventPublisher.py", runs[0][0]);
   // Restores the default configuration for the tests after this one.
   d.Configure();
}

} // namespace
