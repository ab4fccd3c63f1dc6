// pevo-cli against a running pevo-sandbox: the real client and the real daemon on small
// /bin/sh services in a temporary directory. Each test checks what an operator sees (the
// client's standard output and error and its exit status) and what the daemon really did
// (its services' processes, its state files, its log).
#include "CliProcess.h"
#include "SandboxDaemon.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using PevoTest::CliEnv;
using PevoTest::CliProcess;
using PevoTest::CliResult;
using PevoTest::ReadFile;
using PevoTest::RunCli;
using PevoTest::Q;
using PevoTest::SandboxDaemon;
using PevoTest::WriteFile;

const char kNotice[] = "Operation not cancellable. Please wait for it to complete.\n";
const char kControlDone[] = "Successfully performed control action on Pevo.\n";

// The time in state changes from one call to the next; everything else is compared exactly.
std::string MaskDuration(const std::string &out)
{
   const std::string label = "\nCurrentRunStateDuration(ms): ";
   size_t from = out.find(label);
   if (from == std::string::npos) {
      return out;
   }
   from += label.size();
   size_t to = out.find_first_not_of("0123456789", from);
   if (to == from || to == std::string::npos || out[to] != '\n') {
      return out;
   }
   return out.substr(0, from) + "<ms>" + out.substr(to);
}

struct Status {
   std::string name, startType, runState, user, health, failStop, pid;
};

std::string StatusLines(const Status &s)
{
   return "Name: " + s.name + "\nStarttype: " + s.startType + "\nRunState: " + s.runState +
          "\nRunAsUser: " + s.user +
          "\nCurrentRunStateDuration(ms): <ms>\nHealthState: " + s.health +
          "\nFailStop: " + s.failStop + "\nMainProcessId: " + s.pid + "\n";
}

// One invocation and everything it must print and return.
struct Step {
   std::vector<std::string> args;
   std::string out;
   std::string err;
   int status;
};

class CliAgainstSandbox : public ::testing::Test
{
protected:
   /*
    * The services: base <- mid <- top, a chain started by the start-up profile UP and
    * stopped top first; man and slow, MANUAL; broken, which dies as it starts. base's
    * health command prints its health data and reports UNHEALTHY while the file "sick"
    * exists; slow stays initializing until the file "go" exists.
    */
   void SetUp() override
   {
      ASSERT_EQ(0, mkdir((daemon.DataDir() + "/.svcStats").c_str(), 0755));
      ASSERT_TRUE(daemon.WriteConfig("{\"EnableLivenessCheck\":false}"));
      AddService(
          "base", Sleeper("base"),
          Command("ApiHealth", "test -f " + File("sick") + " && exit 65; printf 'base is fine'"));
      AddService("mid", Sleeper("mid"), "\"DependsOn\":[\"base\"],\"StopBefore\":[\"base\"]");
      AddService("top", Sleeper("top"),
                 "\"DependsOn\":[\"base\",\"mid\"],\"StopBefore\":[\"mid\"]");
      AddService("man", Sleeper("man"), "\"StartupType\":\"MANUAL\"");
      AddService("slow", Sleeper("slow"),
                 "\"StartupType\":\"MANUAL\",\"StartTimeout\":120," +
                     Command("ApiHealth", "test -f " + File("go") + " || exit 65"));
      AddService("broken", "exit 3");
      ASSERT_TRUE(WriteFile(daemon.ConfigDir() + "/profiles.json",
                            "{\"UP\":[\"base\",\"mid\",\"top\"],\"GROUP\":[\"mid\",\"top\"],"
                            "\"BROKEN\":[\"broken\",\"man\"]}"));
   }

   std::string File(const std::string &name) const { return daemon.Root() + "/" + name; }
   std::string Socket() const { return daemon.DataDir() + "/pevoserver"; }
   std::string Sleeper(const std::string &name) const
   {
      return "echo $$ > " + File(name + ".pid") + "; exec sleep 1000";
   }
   static std::string Command(const std::string &key, const std::string &script)
   {
      return Q(key + "Command") + ":\"/bin/sh\"," + Q(key + "CommandArgs") + ":[\"-c\"," +
             Q(script) + "]";
   }
   void AddService(const std::string &name, const std::string &script,
                   const std::string &members = "")
   {
      std::string json = "{\"Name\":" + Q(name) + ",\"StopSignal\":\"SIGTERM\"," +
                         Command("Start", script) + (members.empty() ? "" : "," + members) + "}";
      ASSERT_TRUE(WriteFile(daemon.ConfigDir() + "/svcCfgfiles/" + name + ".json", json));
   }
   std::string Pid(const std::string &name) const
   {
      std::string text = ReadFile(File(name + ".pid"));
      return text.substr(0, text.find('\n'));
   }

   // Starts the daemon on the profile UP and waits for the end of the start-up batch.
   void Boot()
   {
      daemon.Start({"-c", daemon.ConfigDir(), "-d", daemon.DataDir(), "-s", "UP"});
      ASSERT_TRUE(daemon.WaitForLog("Post pevo startup command")) << daemon.Log();
   }

   CliResult Cli(std::vector<std::string> args)
   {
      args.insert(args.begin(), {"-c", Socket()});
      return RunCli(args);
   }
   std::string StatusOf(const std::string &name) { return MaskDuration(Cli({"-s", name}).out); }

   void RunSteps(const std::vector<Step> &steps)
   {
      for (const Step &step : steps) {
         std::string shown;
         for (const std::string &arg : step.args) {
            shown += " " + arg;
         }
         CliResult got = Cli(step.args);
         EXPECT_EQ(step.out, got.out) << shown;
         EXPECT_EQ(step.err, got.err) << shown;
         EXPECT_EQ(step.status, got.status) << shown;
      }
   }

   SandboxDaemon daemon;
};

TEST_F(CliAgainstSandbox, StatusOfAStartedAndAStoppedServiceAndHealthDataOnStandardError)
{
   Boot();
   CliResult started = Cli({"-s", "base"});
   EXPECT_EQ(0, started.status);
   EXPECT_EQ("", started.err);
   EXPECT_EQ(StatusLines({"base", "AUTOMATIC", "STARTED", "root", "HEALTHY", "N/A", Pid("base")}),
             MaskDuration(started.out));

   CliResult stopped = Cli({"--status", "man"});
   EXPECT_EQ(0, stopped.status);
   EXPECT_EQ("", stopped.err);
   EXPECT_EQ(StatusLines({"man", "MANUAL", "STOPPED", "root", "UNHEALTHY", "FALSE", "N/A"}),
             MaskDuration(stopped.out));

   // The health command's output is the health data: standard error, on a line of its own.
   CliResult extended = Cli({"--status-ex", "base"});
   EXPECT_EQ(0, extended.status);
   EXPECT_EQ(MaskDuration(started.out), MaskDuration(extended.out));
   EXPECT_EQ("base is fine\n", extended.err);

   // A service whose start failed is STOPPED with its fail-stop flag set.
   EXPECT_EQ(2, Cli({"-i", "broken"}).status);
   EXPECT_EQ(StatusLines({"broken", "AUTOMATIC", "STOPPED", "root", "UNHEALTHY", "TRUE", "N/A"}),
             StatusOf("broken"));

   RunSteps({
       {{"-s", "nosuch"}, "", "Service Get State request failed. Error: Invalid input data\n", 6},
   });
   EXPECT_EQ(0, daemon.Stop());
}

TEST_F(CliAgainstSandbox, ListsAndDependenciesThroughTheDefaultSocketPath)
{
   // The daemon and the client agree on $KORVEL_DATA_DIR/korvel-pevo/pevoserver.
   std::string dataRoot = daemon.Root() + "/korvel-data";
   ASSERT_EQ(0, mkdir(dataRoot.c_str(), 0755));
   ASSERT_EQ(0, mkdir((dataRoot + "/korvel-pevo").c_str(), 0755));
   ASSERT_EQ(0, mkdir((dataRoot + "/korvel-pevo/.svcStats").c_str(), 0755));
   daemon.SetEnv("KORVEL_DATA_DIR", dataRoot);
   daemon.Start({"-c", daemon.ConfigDir(), "-s", "UP"});
   ASSERT_TRUE(daemon.WaitForLog("Post pevo startup command")) << daemon.Log();

   CliEnv env;
   env.setDataDir = true;
   env.dataDir = dataRoot;
   const Step steps[] = {
       {{"-l"}, "base\nbroken\nman\nmid\nslow\ntop\n", "", 0},
       {{"--list"}, "base\nbroken\nman\nmid\nslow\ntop\n", "", 0},
       {{"--list-dependencies", "top"}, "base\nmid\n", "", 0},
       {{"--list-dependencies", "mid"}, "base\n", "", 0},
       {{"--list-dependencies", "base"}, "", "", 0},
       {{"--list-dependencies", "nosuch"},
        "",
        "Get service dependencies request failed. Error: Invalid input data\n",
        6},
   };
   for (const Step &step : steps) {
      CliResult got = RunCli(step.args, env);
      EXPECT_EQ(step.out, got.out) << step.args[0];
      EXPECT_EQ(step.err, got.err) << step.args[0];
      EXPECT_EQ(step.status, got.status) << step.args[0];
   }
   EXPECT_EQ(0, daemon.Stop());
}

TEST_F(CliAgainstSandbox, StartStopAndRestartActOnTheServiceAndExitWithTheDaemonsCode)
{
   Boot();
   RunSteps({
       {{"-i", "man"}, "Completed Start service request.\n", "", 0},
       {{"--start", "man"}, "Completed Start service request.\n", "", 0}, // already started
   });
   std::string first = Pid("man");
   EXPECT_EQ(StatusLines({"man", "MANUAL", "STARTED", "root", "INITIALIZED", "N/A", first}),
             StatusOf("man"));

   RunSteps({{{"-r", "man"}, "Completed Restart service request.\n", "", 0}});
   std::string second = Pid("man");
   EXPECT_NE(first, second);
   EXPECT_NE(0, kill(atoi(first.c_str()), 0)) << "the old process still runs";
   EXPECT_EQ(StatusLines({"man", "MANUAL", "STARTED", "root", "INITIALIZED", "N/A", second}),
             StatusOf("man"));

   RunSteps({
       {{"-k", "man"}, "Completed Stop service request.\n", "", 0},
       {{"--stop", "man"}, "Completed Stop service request.\n", "", 0}, // already stopped
   });
   EXPECT_EQ(StatusLines({"man", "MANUAL", "STOPPED", "root", "UNHEALTHY", "FALSE", "N/A"}),
             StatusOf("man"));

   RunSteps({
       {{"-i", "broken"},
        "",
        "Start service request failed. Error: Service crashed while starting\n",
        2},
       {{"-i", "nosuch"}, "", "Start service request failed. Error: Invalid input data\n", 6},
       {{"-k", "nosuch"}, "", "Stop service request failed. Error: Invalid input data\n", 6},
       {{"--restart", "nosuch"},
        "",
        "Restart service request failed. Error: Invalid input data\n",
        6},
   });
   EXPECT_EQ(0, daemon.Stop());
}

TEST_F(CliAgainstSandbox, StartupTypeAndRunAsUserUpdatesAreKeptAndEnforced)
{
   Boot();
   const std::string disabled = "Operation not allowed on a disabled service\n";
   RunSteps({
       {{"-U", "man", "-S", "DISABLED"}, "Completed Service State Update request.\n", "", 0},
       {{"-i", "man"}, "", "Start service request failed. Error: " + disabled, 9},
       {{"-r", "man"}, "", "Restart service request failed. Error: " + disabled, 9},
       // A running service cannot be disabled.
       {{"-U", "base", "-S", "DIS"},
        "",
        "Service State Update request failed. Error: " + disabled,
        9},
       {{"-U", "man", "-S", "MAN"}, "Completed Service State Update request.\n", "", 0},
       {{"-U", "man", "-R", "nobody"}, "Successfully set run as user.\n", "", 0},
       {{"-U", "nosuch", "-S", "AUTOMATIC"},
        "",
        "Service State Update request failed. Error: Invalid input data\n",
        6},
       {{"-U", "nosuch", "-R", "nobody"},
        "",
        "Failed to set run as user. Error: Invalid input data\n",
        6},
   });
   EXPECT_EQ(StatusLines({"man", "MANUAL", "STOPPED", "nobody", "UNHEALTHY", "FALSE", "N/A"}),
             StatusOf("man"));
   EXPECT_EQ(StatusLines({"base", "AUTOMATIC", "STARTED", "root", "HEALTHY", "N/A", Pid("base")}),
             StatusOf("base"));
   // What the daemon keeps across restarts.
   EXPECT_EQ("{\"StartupType\":\"MANUAL\",\"RunAsUser\":\"nobody\"}",
             ReadFile(daemon.ConfigDir() + "/svcCfgfiles/.state_man.json"));
   EXPECT_EQ(0, daemon.Stop());
}

TEST_F(CliAgainstSandbox, BatchesStopAndStartAProfileAndReportTheFailedServices)
{
   Boot();
   RunSteps({{{"--batchstop", "GROUP"}, "Successfully stopped all services.\n", "", 0}});
   for (const char *name : {"mid", "top"}) {
      EXPECT_NE(std::string::npos, StatusOf(name).find("RunState: STOPPED\n")) << name;
   }
   EXPECT_NE(std::string::npos, StatusOf("base").find("RunState: STARTED\n"));
   // top is stopped before mid: it names mid in its stop-before list.
   std::string log = daemon.Log();
   EXPECT_LT(log.find("<top> Service STOPPED sucessfully."),
             log.find("<mid> Service STOPPED sucessfully."));

   RunSteps({
       {{"--batchstart", "GROUP"}, "Successfully started all services.\n", "", 0},
       // Only the AUTOMATIC members start; broken dies and its name comes back.
       {{"--batchstart", "BROKEN"},
        "",
        "Failed to start broken services. Error: Service crashed while starting\n",
        2},
       {{"--ignorefail", "--batchstart", "BROKEN"}, "Successfully started all services.\n", "", 0},
       {{"--batchstart", "NOPE"},
        "",
        "Failed to start  services. Error: Unknown services profile name\n",
        10},
       {{"--batchstop", "NOPE"},
        "",
        "Failed to stop  services. Error: Unknown services profile name\n",
        10},
   });
   for (const char *name : {"mid", "top"}) {
      EXPECT_NE(std::string::npos, StatusOf(name).find("RunState: STARTED\n")) << name;
   }
   EXPECT_NE(std::string::npos, StatusOf("man").find("RunState: STOPPED\n"));
   EXPECT_EQ(0, daemon.Stop());
}

TEST_F(CliAgainstSandbox, DumpStatisticsResetCountersAndRefreshHealth)
{
   // Counters from an earlier run, loaded when the service is created.
   const std::string stats = daemon.DataDir() + "/.svcStats/stats_base.json";
   const std::string earlier =
       "{\"ApiHealthFailCount\":2,\"ProcessCrashCount\":3,\"ProcessCoredumpCount\":1}";
   ASSERT_TRUE(WriteFile(stats, earlier));
   Boot();

   // The daemon writes what it holds only when asked.
   ASSERT_EQ(0, unlink(stats.c_str()));
   RunSteps({{{"--dumpstat"}, kControlDone, "", 0}});
   EXPECT_EQ(earlier, ReadFile(stats));

   RunSteps({{{"--resetcounter"}, kControlDone, "", 0}});
   EXPECT_EQ("{\"ApiHealthFailCount\":0,\"ProcessCrashCount\":0,\"ProcessCoredumpCount\":0}",
             ReadFile(stats));
   EXPECT_NE(std::string::npos, daemon.Log().find("<base> Reset fail counters of service."));

   // A refresh runs the health commands now and answers once they are done.
   ASSERT_TRUE(WriteFile(File("sick"), ""));
   RunSteps({{{"--refreshhealth"}, kControlDone, "", 0}});
   EXPECT_NE(std::string::npos, StatusOf("base").find("HealthState: UNHEALTHY\n"));
   ASSERT_EQ(0, unlink(File("sick").c_str()));
   RunSteps({{{"--refreshhealth"}, kControlDone, "", 0}});
   EXPECT_NE(std::string::npos, StatusOf("base").find("HealthState: HEALTHY\n"));
   EXPECT_EQ(0, daemon.Stop());
}

TEST_F(CliAgainstSandbox, SignalsWhileWaitingForASlowStartOnlyPrintTheNotice)
{
   Boot();
   CliProcess cli({"-c", Socket(), "-i", "slow"});
   // The health command has run once: the request is in and the client is waiting.
   ASSERT_TRUE(daemon.WaitForLog("<slow> Re-check service health since it is still initializing."))
       << daemon.Log();
   cli.Signal(SIGINT);
   ASSERT_TRUE(cli.ReadOutputUntil(kNotice, std::chrono::seconds(10)));
   cli.Signal(SIGTERM);
   ASSERT_TRUE(cli.ReadOutputUntil(std::string(kNotice) + kNotice, std::chrono::seconds(10)));
   EXPECT_NE(std::string::npos, StatusOf("slow").find("RunState: STARTING\n"));

   ASSERT_TRUE(WriteFile(File("go"), ""));
   CliResult got = cli.Wait();
   EXPECT_EQ(0, got.status);
   EXPECT_EQ(std::string(kNotice) + kNotice + "Completed Start service request.\n", got.out);
   EXPECT_EQ("", got.err);
   EXPECT_NE(std::string::npos, StatusOf("slow").find("RunState: STARTED\n"));
   EXPECT_EQ(0, daemon.Stop());
}

TEST_F(CliAgainstSandbox, AfterTheDaemonHasStoppedTheClientCannotConnect)
{
   Boot();
   EXPECT_EQ(0, daemon.Stop());
   // The socket file outlives the daemon: nothing listens on it any more.
   CliResult got = Cli({"-l"});
   EXPECT_EQ("", got.out);
   EXPECT_EQ("Connect error. ErrCode: 111\n", got.err);
   EXPECT_EQ(11, got.status);
}

} // namespace
