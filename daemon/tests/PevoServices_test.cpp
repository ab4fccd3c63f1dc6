// pevo-sandbox with real service files (small /bin/sh services) seen from outside: the
// start-up batch in dependency order, its throttling and failures, the shutdown in
// stop-before order, the directory filter and profiles, the periodic health check, reload,
// and the cycles. What counts is what an operator sees: pevo.log, the services' marker files
// and the daemon's exit status.
#include "SandboxDaemon.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using PevoTest::ReadFile;
using PevoTest::Q;
using PevoTest::SandboxDaemon;
using PevoTest::WriteFile;
using testing::HasSubstr;
using testing::Not;

// Counts matches by resuming the search one character past each hit, so overlaps count: "aaa" with
// needle "aa" gives 2. An empty needle matches at every position, giving text.size() + 1.
int Count(const std::string &text, const std::string &needle)
{
   int count = 0;
   for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      count++;
   }
   return count;
}

// Where `needle` first appears in `text`; npos sorts after everything.
size_t At(const std::string &text, const std::string &needle)
{
   // Because npos is the largest size_t, EXPECT_LT(At(log, a), At(log, b)) fails when a is absent
   // but passes when only b is absent.
   return text.find(needle);
}

// The most services starting at once: a launch line opens one, a STARTED line closes one.
int MostStartingAtOnce(const std::string &log)
{
   // Lines are matched whatever the service, so a launch that never logs STARTED keeps the count
   // raised. Example: launch, launch, STARTED, launch gives now = 1, 2, 1, 2 and a result of 2.
   std::istringstream lines(log);
   std::string line;
   int now = 0, most = 0;
   while (std::getline(lines, line)) {
      if (line.find("Executing op START on service ") != std::string::npos) {
         most = std::max(most, ++now);
      } else if (line.find("Service STARTED successfully.") != std::string::npos) {
         now--;
      }
   }
   return most;
}

// True when no process has this pid any more, or only its zombie is left.
bool IsGone(pid_t pid)
{
   // Signal 0 only probes for the pid. A failure other than ESRCH (such as EPERM) means the
   // process exists, so the result is false.
   if (kill(pid, 0) != 0) {
      return errno == ESRCH;
   }
   // The state letter follows the ") " that closes the command name. rfind finds the last
   // parenthesis, so a name containing ')' still works. If the file can't be read, there is no ')'
   // and the result is false.
   std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
   size_t paren = stat.rfind(')');
   return paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0;
}

class PevoServices : public ::testing::Test
{
protected:
   // Every test begins with a fresh sandbox and the base configuration; table-driven tests call
   // Fresh again for each case.
   void SetUp() override { Fresh(); }

   // A new sandbox, with the statistics directory and the base configuration.
   void Fresh()
   {
      // reset destroys the previous sandbox before the new one takes its place, so cases in one
      // test share nothing.
      daemon_.reset(new SandboxDaemon());
      // The mkdir result is ignored; the directory only has to exist before the daemon starts.
      mkdir((daemon().DataDir() + "/.svcStats").c_str(), 0755);
      // Debug lines show each launch; no liveness thread to keep legal with short periods.
      ASSERT_TRUE(Configure({}));
   }
   SandboxDaemon &daemon() const { return *daemon_; }

   bool Configure(const std::map<std::string, std::string> &overrides)
   {
      // Values are raw JSON text, so strings must be quoted with Q by the caller. Overrides
      // replace base keys of the same name, and std::map writes keys in sorted order. Example:
      // {{"LogLevel","2"}} yields {"EnableLivenessCheck":false,"LogLevel":2}.
      std::map<std::string, std::string> keys = {{"LogLevel", "8"},
                                                 {"EnableLivenessCheck", "false"}};
      for (const auto &entry : overrides) {
         keys[entry.first] = entry.second;
      }
      std::string json = "{";
      for (const auto &entry : keys) {
         // After the opening brace the size is 1, so a comma goes before every entry but the
         // first.
         json += (json.size() > 1 ? "," : "") + Q(entry.first) + ":" + entry.second;
      }
      return daemon().WriteConfig(json + "}");
   }

   std::string ServiceDir() const { return daemon().ConfigDir() + "/svcCfgfiles"; }
   std::string MarksPath() const { return daemon().Root() + "/marks"; }
   std::string Marks() const { return ReadFile(MarksPath()); }
   std::string Mark(const std::string &word) const
   {
      // The trailing "; " lets a mark be prefixed to any further shell command, as WriteService
      // and the health commands do.
      return "echo " + word + " >> " + MarksPath() + "; ";
   }
   std::string PidFile(const std::string &name) const
   {
      return daemon().Root() + "/" + name + ".pid";
   }

   /*
    * <name>.json: the main process records its pid, marks "start-<name>" and
    * sleeps until it is stopped; `members` adds to the file.
    */
   void WriteService(const std::string &name, const std::string &members = "",
                     const std::string &file = "")
   {
      // $$ is the shell's pid, and exec makes sleep take over that same pid. The pid file
      // therefore names the process the daemon must stop, and the mark appears only once the start
      // command has really run.
      std::string script =
          "echo $$ > " + PidFile(name) + "; " + Mark("start-" + name) + "exec sleep 1000";
      // members is spliced in raw after the arguments; it must be complete JSON members with no
      // leading comma. When it is empty, no comma is added.
      std::string json = "{\"Name\":" + Q(name) +
                         ",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":[\"-c\"," + Q(script) +
                         "]" + (members.empty() ? "" : "," + members) + "}";
      // An explicit file name lets tests place a service under names the loader should skip or
      // find twice.
      ASSERT_TRUE(WriteFile(ServiceDir() + "/" + (file.empty() ? name + ".json" : file), json));
   }
   void WriteProfiles(const std::string &json)
   {
      ASSERT_TRUE(WriteFile(daemon().ConfigDir() + "/profiles.json", json));
   }
   static std::string Command(const std::string &key, const std::string &script)
   {
      // Example: Command("PostStop", "sleep 0.3") gives
      // "PostStopCommand":"/bin/sh","PostStopCommandArgs":["-c","sleep 0.3"].
      return Q(key + "Command") + ":\"/bin/sh\"," + Q(key + "CommandArgs") + ":[\"-c\"," +
             Q(script) + "]";
   }

   // Starts the daemon with these extra arguments and waits for the start-up batch's end.
   void Boot(const std::vector<std::string> &extra = {})
   {
      std::vector<std::string> args{"-c", daemon().ConfigDir(), "-d", daemon().DataDir()};
      args.insert(args.end(), extra.begin(), extra.end());
      daemon().Start(args);
      // The whole log is printed on a timeout, since a failed start-up batch is otherwise hard to
      // diagnose.
      ASSERT_TRUE(daemon().WaitForLog("Post pevo startup command")) << daemon().Log();
   }
   pid_t ServicePid(const std::string &name) const
   {
      // Reads the pid that the service's own script wrote at launch.
      return static_cast<pid_t>(atoi(ReadFile(PidFile(name)).c_str()));
   }

   std::unique_ptr<SandboxDaemon> daemon_;
};

TEST_F(PevoServices, AChainStartsInOrderManualServicesWaitAndSigtermStopsEverything)
{
   WriteService("A");
   WriteService("B", "\"DependsOn\":[\"A\"]");
   WriteService("C", "\"DependsOn\":[\"B\"]");
   WriteService("M", "\"StartupType\":\"MANUAL\"");
   Boot();
   // The exact string shows A, B and C each ran once in dependency order, and that the MANUAL
   // service M was not started by the batch.
   EXPECT_EQ("start-A\nstart-B\nstart-C\n", Marks());
   std::string log = daemon().Log();
   // Each dependent is launched only after its dependency logs STARTED, not merely after the
   // dependency's launch.
   EXPECT_LT(At(log, "<A> Service STARTED successfully."),
             At(log, "Executing op START on service B"));
   EXPECT_LT(At(log, "<B> Service STARTED successfully."),
             At(log, "Executing op START on service C"));
   EXPECT_THAT(log, Not(HasSubstr("failed to start on Pevo startup")));

   // Stopping the daemon must give status 0 and stop each started service exactly once.
   EXPECT_EQ(0, daemon().Stop());
   log = daemon().Log();
   for (const char *name : {"A", "B", "C"}) {
      EXPECT_EQ(1, Count(log, std::string("<") + name + "> Service STOPPED sucessfully.")) << name;
      EXPECT_TRUE(IsGone(ServicePid(name))) << name;
   }
   EXPECT_EQ(0, Count(log, "Executing op START on service M"));
   EXPECT_THAT(log, HasSubstr("Successfully executed service batch operation STOP.\n"));
}

TEST_F(PevoServices, ShutdownStopsEachServiceAfterThoseThatMustStopBeforeIt)
{
   // X and Y stop before Z, W before X; a post-stop command makes each stop take a while.
   const std::string slowStop = Command("PostStop", "sleep 0.3");
   // The 0.3 s post-stop command keeps each stop in progress long enough for the log order to show
   // what waited and what overlapped.
   WriteService("W", "\"StopBefore\":[\"X\"]," + slowStop);
   WriteService("X", "\"StopBefore\":[\"Z\"]," + slowStop);
   WriteService("Y", "\"StopBefore\":[\"Z\"]," + slowStop);
   WriteService("Z", slowStop);
   Boot();
   EXPECT_EQ(0, daemon().Stop());
   std::string log = daemon().Log();
   EXPECT_LT(At(log, "<W> Service STOPPED sucessfully."),
             At(log, "Executing op STOP on service X"));
   EXPECT_LT(At(log, "<X> Service STOPPED sucessfully."),
             At(log, "Executing op STOP on service Z"));
   EXPECT_LT(At(log, "<Y> Service STOPPED sucessfully."),
             At(log, "Executing op STOP on service Z"));
   // Y waits for nobody: it stops together with W.
   EXPECT_LT(At(log, "Executing op STOP on service Y"),
             At(log, "<W> Service STOPPED sucessfully."));
   for (const char *name : {"W", "X", "Y", "Z"}) {
      EXPECT_TRUE(IsGone(ServicePid(name))) << name;
   }
}

TEST_F(PevoServices, IndependentServicesStartTogetherUnlessThrottledOrSerial)
{
   struct Case {
      const char *what;
      std::map<std::string, std::string> config;
      // firstPass counts "Can execute START" lines before the first STARTED line. mostAtOnce is
      // compared exactly only when it is 1; otherwise the peak only has to reach firstPass.
      int firstPass; // launches before any service has started
      int mostAtOnce;
   };
   const Case cases[] = {
       {"parallel, no limit", {}, 4, 4},
       {"throttled to 2 per pass", {{"ParallelSvcOpThrottleLimit", "2"}}, 2, 4},
       {"one at a time", {{"ParallelServiceOperation", "false"}}, 1, 1},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Fresh();
      ASSERT_TRUE(Configure(c.config));
      for (const char *name : {"s1", "s2", "s3", "s4"}) {
         WriteService(name);
      }
      Boot();
      EXPECT_EQ(0, daemon().Stop());
      std::string log = daemon().Log();
      // If no service ever started, At returns npos and substr takes the whole log.
      std::string beforeFirstStart = log.substr(0, At(log, "Service STARTED successfully."));
      EXPECT_EQ(c.firstPass, Count(beforeFirstStart, "Can execute START on service ")) << log;
      EXPECT_EQ(4, Count(log, "Service STARTED successfully."));
      if (c.mostAtOnce == 1) {
         EXPECT_EQ(1, MostStartingAtOnce(log));
      } else {
         EXPECT_GE(MostStartingAtOnce(log), c.firstPass);
      }
   }
}

TEST_F(PevoServices, AFailedPreStartStopsTheStartupBatchUnlessIgnoreFailIsGiven)
{
   struct Case {
      std::vector<std::string> args;
      const char *marks;
      bool reported;
   };
   // Without the flag, B's failing pre-start ends the batch: C never launches and B is reported
   // with ErrCode 4. With --ignorefail or -i, C still starts after B's failure is logged, and no
   // start-up failure is reported.
   const Case cases[] = {
       {{}, "start-A\n", true},
       {{"--ignorefail"}, "start-A\nstart-C\n", false},
       {{"-i", "x"}, "start-A\nstart-C\n", false},
   };
   for (const Case &c : cases) {
      // Labels each case by its first argument, or "without -i" when there are none.
      SCOPED_TRACE(c.args.empty() ? "without -i" : c.args[0]);
      Fresh();
      WriteService("A");
      WriteService("B", "\"DependsOn\":[\"A\"]," + Command("PreStart", "exit 1"));
      WriteService("C", "\"DependsOn\":[\"B\"]");
      Boot(c.args);
      EXPECT_EQ(0, daemon().Stop());
      EXPECT_EQ(c.marks, Marks());
      std::string log = daemon().Log();
      EXPECT_EQ(c.reported ? 1 : 0,
                Count(log, "Services B failed to start on Pevo startup. ErrCode 4\n"));
      if (!c.reported) {
         EXPECT_LT(At(log, "<B> Service pre-start command failed with exit code 1."),
                   At(log, "Executing op START on service C"));
         EXPECT_THAT(log, Not(HasSubstr("failed to start on Pevo startup")));
      }
   }
}

TEST_F(PevoServices, OnlyServiceFilesAreLoadedAndTheFirstOfARepeatedNameWins)
{
   WriteService("a");
   // Three kinds of file must be skipped: a ".state_" file holding run-time state, files not
   // ending in .json, and a second file repeating the name dup.
   WriteService("runstate", "", ".state_a.json");
   WriteService("text", "", "b.txt");
   WriteService("plain", "", "c");
   WriteService("backup", "", "x.json.bak");
   WriteService("dup", "", "dup1.json");
   WriteService("dup", "", "dup2.json");
   Boot();
   EXPECT_EQ(0, daemon().Stop());
   std::string log = daemon().Log();
   EXPECT_EQ(2, Count(log, "Adding service "));
   EXPECT_EQ(1, Count(log, "Adding service a.\n"));
   EXPECT_EQ(1, Count(log, "Adding service dup.\n"));
   EXPECT_THAT(log, HasSubstr("Skipping file .state_a.json as it stores run time state of the "
                              "service.\n"));
   for (const char *file : {"b.txt", "c", "x.json.bak"}) {
      EXPECT_THAT(log, HasSubstr(std::string("Skipping file ") + file +
                                 " as it does not ends with .json\n"));
   }
   // Both dup files share this prefix, so the check only proves that one of the two was ignored,
   // not which one.
   EXPECT_EQ(1, Count(log, "Service dup of file dup"));
   EXPECT_EQ(1, Count(log, ".json. Ignoring the file.\n"));
   // A repeated name yields one service, so dup starts only once.
   EXPECT_EQ(1, Count(Marks(), "start-dup\n"));
}

TEST_F(PevoServices, ProfilesNameWhatTheStartupBatchStarts)
{
   struct Case {
      const char *what;
      const char *profiles;
      std::vector<std::string> args;
      const char *marks;
      // A null marks means the case checks instead that exactly two services start and c is not
      // among them.
      const char *logged; // null: nothing in particular
   };
   // An ALL member listing b and a keeps c out of the default start. The profile SOME drops the
   // unloaded ghost and starts only c. An unknown profile starts nothing and logs an empty name
   // list with ErrCode 10.
   const Case cases[] = {
       {"a member ALL replaces the implicit profile",
        "{\"ALL\":[\"b\",\"a\"]}",
        {},
        nullptr,
        nullptr},
       {"a profile keeps only loaded services",
        "{\"SOME\":[\"ghost\",\"c\"]}",
        {"-s", "SOME"},
        "start-c\n",
        "Invalid service ghost in profile SOME. Ignoring.\n"},
       {"an unknown profile",
        "{}",
        {"-s", "NOPE"},
        "",
        "Services  failed to start on Pevo startup. ErrCode 10\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Fresh();
      for (const char *name : {"a", "b", "c"}) {
         WriteService(name);
      }
      WriteProfiles(c.profiles);
      Boot(c.args);
      EXPECT_EQ(0, daemon().Stop());
      std::string marks = Marks();
      if (c.marks != nullptr) {
         EXPECT_EQ(c.marks, marks);
      } else {
         EXPECT_EQ(2, Count(marks, "start-"));
         EXPECT_EQ(0, Count(marks, "start-c"));
      }
      if (c.logged != nullptr) {
         EXPECT_THAT(daemon().Log(), HasSubstr(c.logged));
      }
   }
}

TEST_F(PevoServices, WithoutProfilesTheDaemonEndsWithOne)
{
   WriteService("a");
   // Fresh must have created profiles.json, since this unlink has to succeed.
   ASSERT_EQ(0, unlink((daemon().ConfigDir() + "/profiles.json").c_str()));
   daemon().Start();
   // Without profiles the daemon exits 1 before the batch, so no start-up line appears and no
   // service runs.
   EXPECT_EQ(1, daemon().Wait());
   EXPECT_THAT(daemon().Log(), HasSubstr("Service Manager creation failed. Exiting...\n"));
   EXPECT_EQ("", Marks());
}

TEST_F(PevoServices, ThePeriodicHealthCheckAlternatesAllAndCriticalAndResetsCounters)
{
   // A critical check every 6 s, with every 2nd check covering all services, and fail counters
   // reset at each check because the reset time is 0.
   ASSERT_TRUE(Configure({{"CriticalHealthCheckFreqSecs", "6"},
                          {"CriticalToAllHealthCheckFreqRatio", "2"},
                          {"ResetServiceFailCounterTime", "0"}}));
   WriteService("crit", Command("ApiHealth", Mark("health-crit") + "exit 0"));
   WriteService("other", Command("ApiHealth", Mark("health-other") + "exit 0"));
   WriteProfiles("{\"CRITICAL\":[\"crit\"]}");
   Boot();
   // Checks at about 6, 12 and 18 s: ALL, CRITICAL, ALL.
   ASSERT_TRUE(
       daemon().WaitForLog("Executing service batch op API_HEALTH", 3, std::chrono::seconds(40)));
   ASSERT_TRUE(daemon().WaitForLog("Successfully executed service batch operation API_HEALTH", 3));
   EXPECT_EQ(0, daemon().Stop());
   std::string log = daemon().Log();
   const std::string launched =
       "Executing service batch op API_HEALTH. IgnoreFail=1, service count=";
   std::string counts;
   // Takes the first character after each "service count=", which is enough while counts are
   // single digits. "212" means ALL (2), CRITICAL (1), ALL (2).
   for (size_t at = log.find(launched); at != std::string::npos; at = log.find(launched, at + 1)) {
      counts += log.substr(at + launched.size(), 1);
   }
   EXPECT_EQ("212", counts) << log;
   // One health run each while starting, then the checks: ALL, CRITICAL, ALL.
   EXPECT_EQ(4, Count(Marks(), "health-crit\n")) << Marks();
   EXPECT_EQ(3, Count(Marks(), "health-other\n")) << Marks();
   EXPECT_GE(Count(log, "<crit> Reset fail counters of service.\n"), 3);
}

TEST_F(PevoServices, SighupReloadsEveryService)
{
   WriteService("a");
   WriteService("b");
   Boot();
   // b's file is corrupted after boot, so the SIGHUP reload must fail for b alone while a reloads.
   ASSERT_TRUE(WriteFile(ServiceDir() + "/b.json", "{broken"));
   ASSERT_TRUE(daemon().Signal(SIGHUP));
   ASSERT_TRUE(daemon().WaitForLog("<b> Failed to reload configuration of service.\n"));
   EXPECT_EQ(0, daemon().Stop());
   EXPECT_THAT(daemon().Log(), HasSubstr("Invalid service config file: b.json\n"));
   EXPECT_THAT(daemon().Log(), Not(HasSubstr("<a> Failed to reload")));
}

TEST_F(PevoServices, ADependencyCycleIsReportedAsAFailedStart)
{
   WriteService("A", "\"DependsOn\":[\"B\"]");
   WriteService("B", "\"DependsOn\":[\"A\"]");
   WriteService("C");
   // --ignorefail lets C start even though the cycle makes A and B fail.
   Boot({"--ignorefail"});
   EXPECT_EQ(0, daemon().Stop());
   std::string log = daemon().Log();
   EXPECT_EQ(1, Count(log, "Following dependency B <-> A introduces a cycle.\n"));
   // The failure message may name the two services in either order, so both orders are accepted.
   EXPECT_TRUE(log.find("Services A, B failed to start on Pevo startup. ErrCode 4\n") !=
                   std::string::npos ||
               log.find("Services B, A failed to start on Pevo startup. ErrCode 4\n") !=
                   std::string::npos)
       << log;
   EXPECT_EQ("start-C\n", Marks());
}

TEST_F(PevoServices, AStopBeforeCycleDoesNotHoldTheShutdown)
{
   WriteService("X", "\"StopBefore\":[\"Y\"]");
   WriteService("Y", "\"StopBefore\":[\"X\"]");
   Boot();
   EXPECT_EQ(0, daemon().Stop());
   std::string log = daemon().Log();
   // The cycle is logged once, and each member is then stopped without waiting, so shutdown still
   // ends with both processes gone.
   EXPECT_EQ(1, Count(log, "Following stop-before relation Y <-> X introduces a cycle.\n"));
   for (const char *name : {"X", "Y"}) {
      EXPECT_EQ(1, Count(log, std::string("Stopping service ") + name +
                                  " without waiting for the services of its stop-before cycle.\n"));
      EXPECT_TRUE(IsGone(ServicePid(name))) << name;
   }
}

} // namespace
