// The route script and the live core on the real poll loop, with fake outside programs in
// the sandbox: an interpreter and a core tool that record how they were called.
#include "AuxCommands.h"
#include "LiveCore.h"
#include "ManagerHarness.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

using namespace Pevo;
using namespace ManagerTest;

namespace
{

typedef std::vector<std::string> Texts;

// Lines of a file, without their newlines.
Texts Lines(const std::string &text)
{
   Texts lines;
   size_t at = 0;
   while (at < text.size()) {
      // A last line without a newline still counts: find gives npos, substr takes the rest and at
      // jumps to the end. A trailing newline adds no empty line, so "a\nb" and "a\nb\n" both give
      // {"a", "b"}.
      size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
   }
   return lines;
}

// Fixture that puts fake python and gcore programs into the sandbox's /usr/bin and gives each test
// helpers to steer them and to read what they recorded.
class AuxCommandsTest : public ManagerFixture
{
protected:
   void SetUp() override
   {
      ManagerFixture::SetUp();
      // Creates the sandbox directories the fakes and the core files need. mkdir's result is
      // ignored, so directories left by an earlier test are simply kept.
      for (const char *dir : {"/usr", "/usr/bin", "/var", "/var/core"}) {
         mkdir(Sandbox(dir).c_str(), 0755);
      }
      // Each fake writes one "RUN" line and its arguments, one a line, to <program>.log, and
      // exits with the number in <program>.code (0 without it); it first waits while
      // <program>.hold exists. The core tool then writes its file as gcore does.
      for (const char *program : {"python", "gcore"}) {
         // The control and record files live in the work directory under the program's name, while
         // the fake itself is installed in the sandbox.
         std::string base = d.Work() + "/" + program;
         // The umask is written before the hold wait, so a test can see the mask the daemon gave
         // the child even while the run is held.
         std::string script = "#!/bin/sh\n"
                              "{ echo RUN; for a in \"$@\"; do echo \"$a\"; done; } >> " +
                              base + ".log\n" + "umask > " + base + ".umask\n" + "while [ -e " +
                              base + ".hold ]; do sleep 0.05; done\n" + "code=$(cat " + base +
                              ".code 2>/dev/null || echo 0)\n" +
                              "[ \"$code\" = 0 ] || exit $code\n";
         // The daemon passes -o, a base path and the pid, so "$2.$3" is the base path with the pid
         // appended, which is the file the dump reports.
         if (std::string(program) == "gcore") {
            // Created the way a careless tool would: readable by all, unless the umask says no.
            script += "umask 022; echo memory > \"$2.$3\"\n";
         }
         script += "exit 0\n";
         unlink(Sandbox(std::string("/usr/bin/") + program).c_str());
         ASSERT_TRUE(WriteFile(Sandbox(std::string("/usr/bin/") + program), script));
         chmod(Sandbox(std::string("/usr/bin/") + program).c_str(), 0755);
         // Clears every record and control file, so no log, exit code, umask or hold of an earlier
         // test carries over.
         for (const char *suffix : {".log", ".code", ".hold", ".umask"}) {
            unlink((base + suffix).c_str());
         }
      }
   }
   // Maps an absolute path into the sandbox under the daemon's root. The live core command test
   // shows the daemon's own commands are expected under this prefix.
   std::string Sandbox(const std::string &path) const { return d.Root() + "/sandbox" + path; }
   std::string Runs(const std::string &program) const
   {
      // Empty when the program never ran, since SetUp deletes the log; tests compare against ""
      // for that case.
      return ReadFile(d.Work() + "/" + program + ".log");
   }
   void SetCode(const std::string &program, int code)
   {
      WriteFile(d.Work() + "/" + program + ".code", std::to_string(code));
   }
   std::string RouteScript() const
   {
      // The path python must receive as its first argument, ahead of the action and the state.
      return Sandbox("/usr/lib/korvel-pevo/pevo-direct-response-route.py");
   }
};

// ---- Route script ----

TEST_F(AuxCommandsTest, TheRouteScriptGetsItsArgumentsAndItsExitIsReported)
{
   // Each case gives RunRouteHook an action and a state, sets the fake's exit code, and names the
   // arguments expected after the script path and the log line expected. In this table 0 maps to
   // the success line, 2 to max retries and 1 to failure, and state None yields the single
   // argument delete.
   const struct {
      const char *action;
      const char *state;
      int code;
      Texts arguments;
      const char *logLine;
   } cases[] = {
       {"delete", "None", 0, {"delete"}, "Direct response route command completed successfully.\n"},
       {"create",
        "stopped",
        2,
        {"create", "stopped"},
        "Direct response route command hit max retries.\n"},
       {"create", "crashed", 1, {"create", "crashed"}, "Direct response route command failed.\n"},
   };
   for (const auto &c : cases) {
      // Clears the previous case's record, so Lines sees only this case's run.
      unlink((d.Work() + "/python.log").c_str());
      SetCode("python", c.code);
      LogCapture log;
      // The run is asynchronous: the fake only runs, and its exit is only logged, while the poll
      // loop turns inside RunUntil.
      RunRouteHook(c.action, c.state);
      // Waits on the prefix that every outcome line shares, so the same wait works for all three
      // exit codes.
      ASSERT_TRUE(Daemon::RunUntil([&] { return log.Contains("Direct response route command "); }))
          << c.action << " " << c.state;
      Texts expected{"RUN", RouteScript()};
      expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
      EXPECT_EQ(expected, Lines(Runs("python"))) << c.action << " " << c.state;
      EXPECT_TRUE(log.Contains(c.logLine)) << log.Text();
   }
}

TEST_F(AuxCommandsTest, ARouteScriptWithoutAnInterpreterEndsAsAFailedRun)
{
   // Without the interpreter no run takes place at all, and this must still be reported as the
   // failed outcome rather than left silent.
   unlink(Sandbox("/usr/bin/python").c_str());
   LogCapture log;
   RunRouteHook("create", "stopped");
   ASSERT_TRUE(Daemon::RunUntil([&] { return log.Contains("Direct response route command "); }));
   EXPECT_TRUE(log.Contains("Direct response route command failed.\n")) << log.Text();
}

/*
 * The UI service and its proxy: the route to the UI's stand-in page is made when the UI
 * stops or crashes, and removed when the UI starts while the proxy runs, or the proxy
 * comes up while the UI runs. Other services never run the script.
 */
TEST_F(AuxCommandsTest, TheRouteScriptRunsForTheUiAndTheProxyAtTheirMoments)
{
   // These three names are the only ones the table uses: the UI, its proxy, and a service that
   // should never trigger the script.
   WriteService("quarlo-ui");
   WriteService("portmoor");
   WriteService("other");
   const ServiceRunState STARTED = ServiceRunState::STARTED, STOPPED = ServiceRunState::STOPPED;
   // Each case sets the UI and proxy states, then checks the hook for one service at one moment.
   // The proxy's state decides whether the UI starting removes the route, and the UI's state
   // decides whether the proxy coming up does.
   const struct {
      const char *service;
      RouteHookCase which;
      ServiceRunState ui;
      ServiceRunState proxy;
      Texts arguments; // empty: no run
   } cases[] = {
       {"quarlo-ui", RouteHookCase::STARTING, STOPPED, STARTED, {"delete"}},
       {"quarlo-ui", RouteHookCase::STARTING, STOPPED, STOPPED, {}},
       {"portmoor", RouteHookCase::STARTED, STARTED, STARTED, {"delete"}},
       {"portmoor", RouteHookCase::STARTED, STOPPED, STARTED, {}},
       {"quarlo-ui", RouteHookCase::STOPPING, STARTED, STOPPED, {"create", "stopped"}},
       {"portmoor", RouteHookCase::STOPPING, STARTED, STARTED, {}},
       {"quarlo-ui", RouteHookCase::CRASHED, STOPPED, STARTED, {"create", "crashed"}},
       {"other", RouteHookCase::CRASHED, STOPPED, STARTED, {}},
       {"other", RouteHookCase::STARTING, STOPPED, STARTED, {}},
   };
   for (const auto &c : cases) {
      unlink((d.Work() + "/python.log").c_str());
      // Both states are set before every check, because the hook reads the other service's state
      // as well as the moment it is given.
      Find("quarlo-ui").SetRunState(c.ui);
      Find("portmoor").SetRunState(c.proxy);
      LogCapture log;
      CheckRouteHook(Find(c.service), c.which);
      std::string what = std::string(c.service) + " " + std::to_string(static_cast<int>(c.which));
      if (c.arguments.empty()) {
         // A run that must not happen cannot be awaited, so the loop turns for a fixed 0.2 s and
         // the log must still be empty.
         Daemon::RunFor(0.2);
         EXPECT_EQ("", Runs("python")) << what;
         continue;
      }
      ASSERT_TRUE(Daemon::RunUntil([&] { return log.Contains("Direct response route command "); }))
          << what;
      Texts expected{"RUN", RouteScript()};
      expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
      EXPECT_EQ(expected, Lines(Runs("python"))) << what;
   }
   Find("quarlo-ui").SetRunState(STOPPED);
   Find("portmoor").SetRunState(STOPPED);
}

TEST_F(AuxCommandsTest, AnUnknownServiceCountsAsStarting)
{
   WriteService("portmoor");
   Find("portmoor").SetRunState(ServiceRunState::STARTED);
   EXPECT_EQ(ServiceRunState::STARTED, GetServiceRunState("portmoor"));
   // quarlo-ui was never written as a service in this test, so its lookup falls back to STARTING
   // instead of failing.
   EXPECT_EQ(ServiceRunState::STARTING, GetServiceRunState("quarlo-ui"));
   Find("portmoor").SetRunState(ServiceRunState::STOPPED);
}

// ---- Live core ----

TEST_F(AuxCommandsTest, TheLiveCoreCommandLineNamesTheFileByServiceAndTime)
{
   // timegm reads the fields as UTC, so the name does not depend on the machine's time zone.
   // tm_mon counts from zero, so 2 shows as 03. tm_year counts from 1900, and the name keeps only
   // the year's last two digits. The fields appear in the order month, day, year, hour, minute,
   // second.
   struct tm when = {};
   when.tm_year = 2024 - 1900;
   when.tm_mon = 2;
   when.tm_mday = 5;
   when.tm_hour = 14;
   when.tm_min = 7;
   when.tm_sec = 9;
   std::string command, path;
   Texts args;
   // The last argument fixes the time instead of reading the clock, so the expected name is exact.
   BuildLiveCoreCommand(1234, "foo", command, args, path, timegm(&when));
   std::string base = Sandbox("/var/core/livecore.foo-03-05-24-14-07-09");
   EXPECT_EQ(Sandbox("/usr/bin/gcore"), command);
   // gcore gets the base path after -o and the pid last. It appends .pid itself, so for pid 1234
   // the reported path is the base plus .1234.
   EXPECT_EQ((Texts{"-o", base, "1234"}), args);
   EXPECT_EQ(base + ".1234", path);
}

// Collects each completion of DumpLiveCore. done() turns true at the first one, and the path is
// the core file, or empty where the tests expect a failure.
struct LiveCoreOutcome {
   std::vector<uint32_t> codes;
   Texts paths;
   bool done() const { return !codes.empty(); }
   // Matches the dump callback; clientData is the LiveCoreOutcome given to DumpLiveCore.
   static void Record(uint32_t code, Service *, const std::string &path, void *clientData)
   {
      LiveCoreOutcome *outcome = static_cast<LiveCoreOutcome *>(clientData);
      outcome->codes.push_back(code);
      outcome->paths.push_back(path);
   }
};

TEST_F(AuxCommandsTest, ALiveCoreIsWrittenForRootOnlyAndOneAtATime)
{
   WriteService("svc");
   Service &service = Find("svc");
   Outcome start;
   service.SetStart(Outcome::Record, &start);
   ASSERT_TRUE(Daemon::RunUntil([&] { return start.done(); }));
   pid_t pid = service.GetMainProcess().GetPid();

   // While this file exists the fake gcore waits, which keeps the first dump in progress when the
   // second request arrives.
   WriteFile(d.Work() + "/gcore.hold", "");
   LiveCoreOutcome first, second;
   DumpLiveCore(service, LiveCoreOutcome::Record, &first);
   EXPECT_TRUE(service.liveCoreInProgress);
   // The second request is answered before the loop turns, with code 5 and an empty path, and it
   // starts no second gcore.
   DumpLiveCore(service, LiveCoreOutcome::Record, &second);
   EXPECT_EQ(std::vector<uint32_t>{5}, second.codes);
   EXPECT_EQ(Texts{""}, second.paths);
   unlink((d.Work() + "/gcore.hold").c_str());
   ASSERT_TRUE(Daemon::RunUntil([&] { return first.done(); }));
   EXPECT_FALSE(service.liveCoreInProgress);
   ASSERT_EQ(std::vector<uint32_t>{0}, first.codes);

   // One run gives four lines: RUN, -o, the base path and the pid. This also shows that the
   // refused second request never ran gcore.
   Texts run = Lines(Runs("gcore"));
   ASSERT_EQ(4u, run.size());
   EXPECT_EQ("-o", run[1]);
   // find returning 0 means the base path starts with this prefix; this test does not fix the time
   // stamp that follows it.
   EXPECT_EQ(0u, run[2].find(Sandbox("/var/core/livecore.svc-"))) << run[2];
   EXPECT_EQ(std::to_string(pid), run[3]);
   EXPECT_EQ(run[2] + "." + std::to_string(pid), first.paths[0]);
   // The fake recorded the umask it inherited, 0077. The file must still end up 0600, although the
   // fake wrote it after widening its own umask to 022.
   EXPECT_EQ("0077\n", ReadFile(d.Work() + "/gcore.umask"));
   struct stat info;
   ASSERT_EQ(0, stat(first.paths[0].c_str(), &info));
   EXPECT_EQ(0600u, info.st_mode & 07777);

   Outcome stop;
   service.SetStop(Outcome::Record, &stop);
   ASSERT_TRUE(Daemon::RunUntil([&] { return stop.done(); }));
}

TEST_F(AuxCommandsTest, ALiveCoreThatFailsOrCannotBeTakenIsReported)
{
   WriteService("svc");
   Service &service = Find("svc");
   LiveCoreOutcome stopped;
   // The service was never started, so the dump fails at once with code 5 and gcore never runs.
   DumpLiveCore(service, LiveCoreOutcome::Record, &stopped);
   EXPECT_EQ(std::vector<uint32_t>{5}, stopped.codes);
   EXPECT_EQ(Texts{}, Lines(Runs("gcore")));

   Outcome start;
   service.SetStart(Outcome::Record, &start);
   ASSERT_TRUE(Daemon::RunUntil([&] { return start.done(); }));
   SetCode("gcore", 3);
   LogCapture log;
   LiveCoreOutcome failed;
   DumpLiveCore(service, LiveCoreOutcome::Record, &failed);
   ASSERT_TRUE(Daemon::RunUntil([&] { return failed.done(); }));
   // A nonzero tool exit gives code 4 and an empty path, logs the tool's own exit code, and clears
   // liveCoreInProgress so a later dump may run.
   EXPECT_EQ(std::vector<uint32_t>{4}, failed.codes);
   EXPECT_EQ(Texts{""}, failed.paths);
   EXPECT_TRUE(log.Contains("<svc> Failed to take service live core. RC=3\n")) << log.Text();
   EXPECT_FALSE(service.liveCoreInProgress);

   // With the tool gone, the dump still completes through the loop, with the same code 4.
   unlink(Sandbox("/usr/bin/gcore").c_str());
   LiveCoreOutcome missing;
   DumpLiveCore(service, LiveCoreOutcome::Record, &missing);
   ASSERT_TRUE(Daemon::RunUntil([&] { return missing.done(); }));
   EXPECT_EQ(std::vector<uint32_t>{4}, missing.codes);

   Outcome stop;
   service.SetStop(Outcome::Record, &stop);
   ASSERT_TRUE(Daemon::RunUntil([&] { return stop.done(); }));
}

// The tool pauses the process: a health check under way is called off when the core is done.
TEST_F(AuxCommandsTest, TheEndOfALiveCoreInterruptsAHealthCheck)
{
   std::string slow = d.Work() + "/slow";
   // The check sleeps 30 s only while the slow file exists, so checks made before the file exists
   // finish at once.
   WriteService("svc", Command("ApiHealth", "[ -e " + slow + " ] && sleep 30; exit 0"));
   Service &service = Find("svc");
   Outcome start;
   service.SetStart(Outcome::Record, &start);
   ASSERT_TRUE(Daemon::RunUntil([&] { return start.done(); }));
   WriteFile(d.Work() + "/gcore.hold", "");
   LiveCoreOutcome core;
   DumpLiveCore(service, LiveCoreOutcome::Record, &core);
   // Made only after the service started and the dump began, so only the check requested next
   // hangs.
   WriteFile(slow, "");
   Outcome check;
   service.CheckHealth(Outcome::Record, &check);
   // While gcore is held, the check must still be pending.
   Daemon::RunFor(0.3);
   EXPECT_FALSE(check.done());
   unlink((d.Work() + "/gcore.hold").c_str());
   ASSERT_TRUE(Daemon::RunUntil([&] { return core.done(); }));
   // When the dump completes, the hung check ends with code 3, long before its 30 s sleep would.
   EXPECT_EQ(std::vector<uint32_t>{3}, check.codes);
   EXPECT_EQ(std::vector<uint32_t>{0}, core.codes);
   unlink(slow.c_str());
   Outcome stop;
   service.SetStop(Outcome::Record, &stop);
   ASSERT_TRUE(Daemon::RunUntil([&] { return stop.done(); }));
}

} // namespace
