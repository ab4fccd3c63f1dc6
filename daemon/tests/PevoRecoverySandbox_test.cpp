// Recovery seen from outside: pevo-sandbox with small /bin/sh services, driven by pevo-cli and
// a raw protocol client, with a scripted failover listener and fake outside programs (core
// tool, route interpreter) in the sandbox. Services are crashed with SIGKILL from the test;
// what counts is what an operator sees: pevo.log, the statistics files, reboot.log and the
// command's output.
#include "CliProcess.h"
#include "FakePevoServer.h"
#include "PevoProtocol.h"
#include "RawPevoClient.h"
#include "SandboxDaemon.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

using PevoTest::CliResult;
using PevoTest::FakePevoServer;
using PevoTest::LittleEndian;
using PevoTest::PevoHeaderBytes;
using PevoTest::RawPevoClient;
using PevoTest::ReadFile;
using PevoTest::RunCli;
using PevoTest::Q;
using PevoTest::SandboxDaemon;
using PevoTest::WriteFile;

// These are lines of text, compared whole with EXPECT_EQ.
typedef std::vector<std::string> Texts;

// The search resumes one byte after each match, so overlapping matches are counted: "aa" occurs
// twice in "aaa".
int Count(const std::string &text, const std::string &needle)
{
   int count = 0;
   for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      count++;
   }
   return count;
}

// The text is split on '\n' without keeping the newlines. A final newline adds no empty line, but
// inner blank lines stay: "a\n\nb\n" gives {"a", "", "b"}, and "" gives {}.
Texts Lines(const std::string &text)
{
   Texts lines;
   size_t at = 0;
   while (at < text.size()) {
      size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
   }
   return lines;
}

// This polls every 20 ms. It returns false once the deadline has passed and done() is still false.
bool WaitFor(const std::function<bool()> &done, int seconds = 30)
{
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
   while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
   return true;
}

// This builds the exact stats JSON, with no spaces, so a file must match it byte for byte;
// Stats(0, 1, 0) stands for one crash.
std::string Stats(int health, int crash, int core)
{
   return "{\"ApiHealthFailCount\":" + std::to_string(health) +
          ",\"ProcessCrashCount\":" + std::to_string(crash) +
          ",\"ProcessCoredumpCount\":" + std::to_string(core) + "}";
}

// This recovery profile makes the HAFAILOVER action handle a crash while the daemon is under
// FAILOVER.
const char kFailoverProfile[] =
    "\"RecoveryActionProfiles\":{\"FAILOVER\":{\"CRASH\":[\"HAFAILOVER\"]}}";

// This wraps a SandboxDaemon. It writes service and profile files, gathers config members until
// Run, and reads back what the daemon leaves behind.
class Daemon
{
public:
   Daemon()
   {
      // The statistics directory must exist before the daemon writes stats files into it.
      mkdir((sandbox.DataDir() + "/.svcStats").c_str(), 0755);
      // Values are raw JSON text that Run inserts unquoted, so "false" is a boolean. A string
      // value would need Q. Tests change entries before calling Run.
      config["SocketIOTimeout"] = "1";
      config["EnableLivenessCheck"] = "false";
   }

   std::string Socket() const { return sandbox.DataDir() + "/pevoserver"; }
   std::string Listener() const { return sandbox.DataDir() + "/hadrellistener"; }
   std::string Work(const std::string &name) const { return sandbox.WorkDir() + "/" + name; }
   std::string StatsFile(const std::string &name) const
   {
      return sandbox.DataDir() + "/.svcStats/stats_" + name + ".json";
   }
   // The tests expect "" here when no restart was requested.
   std::string RebootLog() const { return ReadFile(sandbox.SandboxPath("/reboot.log")); }
   std::string Log() const { return sandbox.Log(); }

   // A service whose main process writes its pid to <work>/<name>.pid and runs `body`
   // (by default it sleeps until stopped), with more JSON members.
   void AddService(const std::string &name, const std::string &members = "",
                   const std::string &body = "exec sleep 1000")
   {
      // `exec` replaces the shell, so the pid written by `$$` stays the pid of the running body.
      // Crash kills that process.
      std::string script = "echo $$ > " + Work(name + ".pid") + "; " + body;
      std::string json = "{\"Name\":" + Q(name) +
                         ",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":[\"-c\"," + Q(script) +
                         "]" + (members.empty() ? "" : "," + members) + "}";
      ASSERT_TRUE(WriteFile(sandbox.ConfigDir() + "/svcCfgfiles/" + name + ".json", json));
   }
   static std::string HealthCommand(const std::string &script)
   {
      return "\"ApiHealthCommand\":\"/bin/sh\",\"ApiHealthCommandArgs\":[\"-c\"," + Q(script) + "]";
   }
   void SetProfiles(const std::string &json)
   {
      ASSERT_TRUE(WriteFile(sandbox.ConfigDir() + "/profiles.json", json));
   }

   // Starts the daemon on the start-up profile and waits for the start-up batch.
   bool Run(const std::string &profile = "ALL")
   {
      std::string json = "{";
      for (const auto &entry : config) {
         // std::map walks the keys in sorted order. A comma goes before every entry except the
         // first, since at that point json is only "{".
         json += (json.size() > 1 ? "," : "") + Q(entry.first) + ":" + entry.second;
      }
      sandbox.WriteConfig(json + "}");
      sandbox.Start({"-c", sandbox.ConfigDir(), "-d", sandbox.DataDir(), "-s", profile});
      // This is true only once the daemon is running and the START batch has succeeded, so
      // services are up.
      return sandbox.WaitUntilRunning() &&
             sandbox.WaitForLog("Successfully executed service batch operation START.\n");
   }

   // This sends one raw request and returns every byte received until the daemon closes the
   // connection. A failed step is recorded with EXPECT, and whatever arrived is still returned.
   std::string Ask(const std::string &request)
   {
      RawPevoClient client;
      EXPECT_TRUE(client.Connect(Socket())) << Log();
      EXPECT_TRUE(client.Send(request));
      EXPECT_TRUE(client.WaitForClose(std::chrono::seconds(30))) << "no close";
      return client.Received();
   }
   bool SetFailover()
   {
      // This is true only when the reply equals this exact header with no body.
      return Ask(PevoHeaderBytes(11, 4) + LittleEndian(1, 4)) == PevoHeaderBytes(15, 0);
   }

   CliResult Cli(const std::vector<std::string> &args)
   {
      std::vector<std::string> all{"-c", Socket()};
      all.insert(all.end(), args.begin(), args.end());
      return RunCli(all);
   }

   pid_t Pid(const std::string &name) const
   {
      // atoi yields 0 for a missing or empty pid file.
      return static_cast<pid_t>(atoi(ReadFile(Work(name + ".pid")).c_str()));
   }
   // Kills the service's main process, as a crash would end it.
   void Crash(const std::string &name) const { kill(Pid(name), SIGKILL); }
   // Waits until the service has been started count times in all.
   bool WaitForStarts(const std::string &name, int count)
   {
      // Every start logs this line, so count 2 means the first start plus one restart.
      return sandbox.WaitForLog("<" + name + "> Service STARTED successfully.\n", count);
   }
   // Waits until the log holds text count times; never fails the test by itself.
   bool WaitForLog(const std::string &text, int count = 1, int seconds = 30)
   {
      return sandbox.WaitForLog(text, count, std::chrono::seconds(seconds));
   }

   // These are public, so tests can reach Stop, SetEnv and the config entries directly.
   SandboxDaemon sandbox;
   std::map<std::string, std::string> config;
};

// ---- Crashes ----

TEST(PevoRecoverySandbox, AKilledServiceComesBackWithANewPidAndDumpstatSavesItsCrash)
{
   Daemon d;
   d.AddService("svc");
   ASSERT_TRUE(d.Run()) << d.Log();
   pid_t first = d.Pid("svc");
   ASSERT_GT(first, 0);
   d.Crash("svc");
   ASSERT_TRUE(d.WaitForStarts("svc", 2)) << d.Log();
   EXPECT_NE(first, d.Pid("svc"));
   // The line reports the crash count as it was before this crash.
   EXPECT_EQ(1, Count(d.Log(), "<svc> Service exited unexpectedly. Crash count 0. Taking "
                               "configured recovery action.\n"));
   // A crash is only recorded in memory; the file stays empty until --dumpstat.
   EXPECT_EQ("", ReadFile(d.StatsFile("svc"))) << "saved before being asked to";

   CliResult result = d.Cli({"--dumpstat"});
   EXPECT_EQ(0, result.status) << result.err;
   EXPECT_EQ("Successfully performed control action on Pevo.\n", result.out);
   EXPECT_EQ(Stats(0, 1, 0), ReadFile(d.StatsFile("svc")));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoRecoverySandbox, AServiceThatCannotComeBackIsRetriedFiveTimesThenGivenUp)
{
   Daemon d;
   std::string broken = d.Work("broken");
   // The service starts normally the first time. Once `broken` exists, every restart exits with
   // status 1.
   d.AddService("svc", "", "[ -e " + broken + " ] && exit 1; exec sleep 1000");
   ASSERT_TRUE(d.Run()) << d.Log();
   WriteFile(broken, "");
   d.Crash("svc");
   ASSERT_TRUE(d.WaitForLog("<svc> Service reached max quick failure count. Give up!!!\n", 1, 60))
       << d.Log();
   std::string log = d.Log();
   // There is one restart attempt, then five retries numbered 1 to 5, and the service is given up
   // before a sixth.
   EXPECT_EQ(1, Count(log, "<svc> Restarting service.\n"));
   for (int count = 1; count <= 5; count++) {
      EXPECT_EQ(1, Count(log, "<svc> Service failed to recover. Try again. Fail count " +
                                  std::to_string(count) + "\n"))
          << count;
   }
   EXPECT_EQ(0, Count(log, "Fail count 6"));
   // Giving up on a service requests no system restart.
   EXPECT_EQ("", d.RebootLog()) << "not a critical service under FAILOVER";
   EXPECT_EQ(0, d.sandbox.Stop());
}

// ---- Health failures ----

TEST(PevoRecoverySandbox, TheSecondHealthFailureRestartsUnlessRecoveryIsSwitchedOff)
{
   for (bool recover : {true, false}) {
      SCOPED_TRACE(recover ? "recovery on" : "recovery off");
      Daemon d;
      d.config["RecoverOnServiceHealthFail"] = recover ? "true" : "false";
      std::string sick = d.Work("sick");
      // The health command fails with 65 while `sick` exists, and passes otherwise.
      d.AddService("svc", Daemon::HealthCommand("[ -e " + sick + " ] && exit 65; exit 0"));
      ASSERT_TRUE(d.Run()) << d.Log();
      pid_t first = d.Pid("svc");
      WriteFile(sick, "");

      EXPECT_EQ(0, d.Cli({"--refreshhealth"}).status);
      ASSERT_TRUE(d.WaitForLog("<svc> Health of service failed. Health data: \n"));
      // A single health failure neither restarts the service nor changes its pid.
      EXPECT_EQ(0, Count(d.Log(), "Restarting service"));
      EXPECT_EQ(first, d.Pid("svc"));

      EXPECT_EQ(0, d.Cli({"--refreshhealth"}).status);
      ASSERT_TRUE(d.WaitForLog("<svc> Health of service failed. Health data: \n", 2));
      // Removing `sick` lets the restarted service pass its health checks.
      unlink(sick.c_str());
      if (recover) {
         ASSERT_TRUE(d.WaitForStarts("svc", 2)) << d.Log();
         EXPECT_NE(first, d.Pid("svc"));
         EXPECT_EQ(1, Count(d.Log(), "<svc> Restarting service.\n"));
         EXPECT_EQ(1, Count(d.Log(), "<svc> Recover from service api health check failure. "
                                     "Fail count 1\n"));
      } else {
         // This gives any restart time to happen, so its absence means something.
         std::this_thread::sleep_for(std::chrono::seconds(2));
         EXPECT_EQ(first, d.Pid("svc"));
         EXPECT_EQ(2, Count(d.Log(), "<svc> Recovery action on service health fail is "
                                     "disabled.\n"));
         EXPECT_EQ(0, Count(d.Log(), "Restarting service"));
      }
      EXPECT_EQ(0, d.sandbox.Stop());
   }
}

// ---- Failover ----

TEST(PevoRecoverySandbox, UnderFailoverACrashAsksTheListenerAndItsAnswerIsLogged)
{
   Daemon d;
   // With this timeout set to 2 seconds, the silent listener case ends after about 2 seconds
   // instead of running into its 20-second wait.
   d.sandbox.SetEnv("PEVO_SANDBOX_FAILOVER_TIMEOUT_SEC", "2");
   d.AddService("svc", kFailoverProfile);
   ASSERT_TRUE(d.Run()) << d.Log();
   ASSERT_TRUE(d.SetFailover());
   const struct {
      const char *what;
      FakePevoServer::Responder answer;
      const char *done;
      const char *logLine;
   } cases[] = {
       {"success", FakePevoServer::Reply(PevoHeaderBytes(15, 0)),
        "HADREL failover call done. Success : 1\n", ""},
       {"error", FakePevoServer::Reply(PevoHeaderBytes(16, 0)),
        "HADREL failover call done. Success : 0\n", ""},
       {"malformed", FakePevoServer::Reply(PevoHeaderBytes(15, 28) + std::string(28, '\0')),
        "HADREL failover call done. Success : 0\n",
        "Validation of Response failed. Returning error...\n"},
       {"silence",
        [](int fd, const std::string &) {
           FakePevoServer::WaitForPeerClose(fd, std::chrono::seconds(20));
        },
        "HADREL failover call done. Success : 0\n",
        "Timer Callback fired in state 2 for request type 9\n"},
   };
   int crashes = 0;
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      // A stale socket file from the previous case would stop the new listener from binding.
      unlink(d.Listener().c_str());
      FakePevoServer listener;
      ASSERT_TRUE(listener.Start(d.Listener(), c.answer));
      if (crashes > 0) {
         // Failover leaves the service down, so from the second case on it is started again before
         // it is crashed.
         ASSERT_EQ(0, d.Cli({"--start", "svc"}).status) << d.Log();
      }
      // Counts below look only at the log written after this crash.
      size_t before = d.Log().size();
      d.Crash("svc");
      crashes++;
      ASSERT_TRUE(d.WaitForLog("HADREL failover call done.", crashes)) << d.Log();
      // Each crash sends the listener exactly one request, with an empty body.
      EXPECT_EQ(Texts{PevoHeaderBytes(9, 0)}, listener.Requests());
      std::string log = d.Log().substr(before);
      EXPECT_EQ(1, Count(log, "<svc> Initiated HADREL failover for service.\n")) << log;
      EXPECT_EQ(1, Count(log, c.done)) << log;
      if (*c.logLine != '\0') {
         EXPECT_EQ(1, Count(log, c.logLine)) << log;
      }
      listener.Stop();
   }
   // The service stays down: failing over is the whole action.
   EXPECT_EQ(0, Count(d.Log(), "Restarting service"));

   // No listener: the request cannot even be sent, which is a system failure.
   unlink(d.Listener().c_str());
   ASSERT_EQ(0, d.Cli({"--start", "svc"}).status);
   d.Crash("svc");
   ASSERT_TRUE(d.WaitForLog("<svc> Failed to send hadrel failover request for service.\n"))
       << d.Log();
   EXPECT_EQ("", d.RebootLog()) << "svc is not in the CRITICAL profile";
   EXPECT_EQ(0, d.sandbox.Stop());
}

// ---- System failure ----

/*
 * A health command that answers an unknown code is a system failure. Only under FAILOVER,
 * with "HaltOnSystemFailHA" and for a member of "CRITICAL" does it restart the machine, and
 * then every service's statistics (here a crash not saved yet) reach their files first.
 */
TEST(PevoRecoverySandbox, OnlyACriticalServiceUnderFailoverWithHaltRestartsTheSystem)
{
   const struct {
      bool failover;
      const char *halt;
      bool critical;
      bool reboots;
   } cases[] = {
       {true, "true", true, true},
       {true, "false", true, false},
       {false, "true", true, false},
       {true, "true", false, false},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.failover ? "FAILOVER" : "DEFAULT") + " halt " + c.halt +
                   (c.critical ? " critical" : " not critical"));
      Daemon d;
      d.config["HaltOnSystemFailHA"] = c.halt;
      std::string unknown = d.Work("unknown");
      // The health command exits 12, which the daemon treats as an unknown health state.
      d.AddService("svc", Daemon::HealthCommand("[ -e " + unknown + " ] && exit 12; exit 0"));
      d.SetProfiles(c.critical ? "{\"CRITICAL\":[\"svc\"]}" : "{\"CRITICAL\":[]}");
      ASSERT_TRUE(d.Run()) << d.Log();
      if (c.failover) {
         ASSERT_TRUE(d.SetFailover());
      }
      // The crash leaves a crash count of one that has not yet been saved. Only the restart path
      // writes it out, as Stats(0, 1, 0).
      d.Crash("svc");
      ASSERT_TRUE(d.WaitForStarts("svc", 2)) << d.Log();
      WriteFile(unknown, "");
      EXPECT_EQ(0, d.Cli({"--refreshhealth"}).status);
      ASSERT_TRUE(d.WaitForLog("<svc> health state unknown ,considered as system failure\n"))
          << d.Log();
      // The restart steps run after the log line, so this gives them a short time to finish.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // All four conditions must hold for a restart; each other case breaks exactly one of them.
      EXPECT_EQ(c.reboots ? "sync\nrestart\n" : "", d.RebootLog());
      EXPECT_EQ(c.reboots ? Stats(0, 1, 0) : "", ReadFile(d.StatsFile("svc")));
      EXPECT_EQ(c.reboots ? 1 : 0, Count(d.Log(), "System Failure, initiating system restart.\n"));
      EXPECT_EQ(0, d.sandbox.Stop());
   }
}

// ---- Liveness ----

bool HasLivenessThread(pid_t pid)
{
   // This reads the comm of each task entry, including "." and "..". Those two name no thread
   // called pevo-liveness, so they do not change the result. If the directory cannot be opened,
   // the result is false.
   std::string tasks = "/proc/" + std::to_string(pid) + "/task";
   DIR *dir = opendir(tasks.c_str());
   bool found = false;
   while (struct dirent *entry = dir ? readdir(dir) : nullptr) {
      found = found || ReadFile(tasks + "/" + entry->d_name + "/comm") == "pevo-liveness\n";
   }
   if (dir != nullptr) {
      closedir(dir);
   }
   return found;
}

TEST(PevoRecoverySandbox, AMainLoopThatStopsTickingRestartsTheSystemOnlyUnderFailover)
{
   for (bool failover : {true, false}) {
      SCOPED_TRACE(failover ? "FAILOVER" : "DEFAULT");
      Daemon d;
      d.config["EnableLivenessCheck"] = "true";
      d.config["CriticalHealthCheckFreqSecs"] = "6";
      // With this set, the test expects the liveness thread to find the main loop not alive.
      d.sandbox.SetEnv("PEVO_SANDBOX_HOLD_ALIVE_TIMER", "1");
      ASSERT_TRUE(d.Run()) << d.Log();
      EXPECT_TRUE(HasLivenessThread(d.sandbox.Pid()));
      if (failover) {
         ASSERT_TRUE(d.SetFailover());
         EXPECT_TRUE(WaitFor([&] { return d.RebootLog() == "sync\nrestart\n"; }, 20))
             << d.RebootLog();
         EXPECT_EQ(1, Count(d.Log(), "MainThread not alive, restarting the system!\n"));
      } else {
         // Eight seconds is longer than the 6-second period, and still no restart is requested.
         std::this_thread::sleep_for(std::chrono::seconds(8));
         EXPECT_EQ("", d.RebootLog());
         EXPECT_EQ(0, Count(d.Log(), "MainThread not alive"));
      }
      EXPECT_EQ(0, d.sandbox.Stop());
   }
}

TEST(PevoRecoverySandbox, WithoutTheLivenessCheckNoThreadIsStarted)
{
   Daemon d;
   d.config["EnableLivenessCheck"] = "false";
   ASSERT_TRUE(d.Run()) << d.Log();
   EXPECT_FALSE(HasLivenessThread(d.sandbox.Pid()));
   EXPECT_EQ(0, d.sandbox.Stop());
}

// ---- Live core ----

TEST(PevoRecoverySandbox, DumpcorePrintsTheCoreFileAndRefusesASecondOneMeanwhile)
{
   Daemon d;
   std::string hold = d.Work("gcore.hold");
   // The script logs its arguments, waits while `hold` exists, then writes "memory" to "$2.$3".
   // With "-o <prefix> <pid>" that file is "<prefix>.<pid>".
   ASSERT_TRUE(d.sandbox.InstallScript(
       "/usr/bin/gcore", "echo \"$@\" >> " + d.Work("gcore.log") + "\nwhile [ -e " + hold +
                             " ]; do sleep 0.05; done\necho memory > \"$2.$3\"\nexit 0\n"));
   d.AddService("svc");
   ASSERT_TRUE(d.Run()) << d.Log();
   pid_t pid = d.Pid("svc");

   WriteFile(hold, "");
   // This request stays in progress until `hold` is removed.
   PevoTest::CliProcess first({"-c", d.Socket(), "-d", "svc"});
   // A logged gcore call means the first dump is under way.
   ASSERT_TRUE(WaitFor([&] { return !ReadFile(d.Work("gcore.log")).empty(); }));
   CliResult second = d.Cli({"-d", "svc"});
   // A second dump of the same service is refused with status 5 while the first is still running.
   EXPECT_EQ(5, second.status);
   EXPECT_EQ("", second.out);
   EXPECT_NE(std::string::npos, second.err.find("Dump service livecore request failed."));
   unlink(hold.c_str());
   CliResult done = first.Wait();
   EXPECT_EQ(0, done.status) << done.err;

   std::string prefix = "Completed dump service livecore request. Created livecore file ";
   ASSERT_EQ(0u, done.out.find(prefix)) << done.out;
   // This drops the prefix and the trailing newline.
   std::string path = done.out.substr(prefix.size(), done.out.size() - prefix.size() - 1);
   EXPECT_EQ(0u, path.find(d.sandbox.SandboxPath("/var/core/livecore.svc-"))) << path;
   EXPECT_EQ("." + std::to_string(pid), path.substr(path.rfind('.')));
   EXPECT_EQ("memory\n", ReadFile(path));
   struct stat info;
   ASSERT_EQ(0, stat(path.c_str(), &info));
   // The core file is readable and writable only by its owner.
   EXPECT_EQ(0600u, info.st_mode & 07777);
   // gcore was called once, with the path minus its ".<pid>" suffix, followed by the pid.
   EXPECT_EQ(Texts{"-o " + path.substr(0, path.rfind('.')) + " " + std::to_string(pid)},
             Lines(ReadFile(d.Work("gcore.log"))));
   EXPECT_EQ(0, d.sandbox.Stop());
}

// ---- Core-dump notice ----

TEST(PevoRecoverySandbox, ACoreDumpNoticeFromRootStopsTheServiceAndItsListFollows)
{
   if (getuid() != 0) {
      GTEST_SKIP() << "only root may send the notice";
   }
   Daemon d;
   d.AddService("svc",
                "\"RecoveryActionProfiles\":{\"DEFAULT\":{\"COREDUMP\":[\"RESTART_SERVICE\"]}}");
   ASSERT_TRUE(d.Run()) << d.Log();
   pid_t first = d.Pid("svc");
   // Only pid is set, and it names the service's current main process.
   PevoCoreDumpReq notice;
   notice.pid = first;
   std::vector<uint8_t> bytes = PevoEncodeCoreDumpReq(notice);
   EXPECT_EQ(PevoHeaderBytes(15, 0), d.Ask(std::string(bytes.begin(), bytes.end())));
   ASSERT_TRUE(d.WaitForStarts("svc", 2)) << d.Log();
   EXPECT_NE(first, d.Pid("svc"));
   std::string log = d.Log();
   // The coredump count shown is the one before this notice.
   EXPECT_EQ(1, Count(log, "<svc> Service is dumping core. Coredump count 0. CurrReq: 0\n"));
   EXPECT_EQ(1, Count(log, "<svc> Initiating core dump recovery action.\n"));
   EXPECT_EQ(1, Count(log, "<svc> Restarting service.\n"));
   EXPECT_EQ(0, d.Cli({"--dumpstat"}).status);
   // A core dump notice is counted as a core dump, not as a crash.
   EXPECT_EQ(Stats(0, 0, 1), ReadFile(d.StatsFile("svc")));
   EXPECT_EQ(0, d.sandbox.Stop());
}

// ---- Route hooks ----

TEST(PevoRecoverySandbox, TheUiServiceStoppingAndStartingRunsTheRouteScript)
{
   Daemon d;
   // The script writes RUN, then each of its arguments on its own line.
   ASSERT_TRUE(d.sandbox.InstallScript("/usr/bin/python",
                                       "{ echo RUN; for a in \"$@\"; do echo \"$a\"; done; } >> " +
                                           d.Work("python.log") + "\n"));
   d.AddService("portmoor");
   // The MANUAL service is not started by Run, so starting it from the CLI is the first route
   // event.
   d.AddService("quarlo-ui", "\"StartupType\":\"MANUAL\"");
   ASSERT_TRUE(d.Run()) << d.Log();
   std::string script = d.sandbox.SandboxPath("/usr/lib/korvel-pevo/pevo-direct-response-route.py");

   ASSERT_EQ(0, d.Cli({"--start", "quarlo-ui"}).status);
   ASSERT_TRUE(d.WaitForLog("Direct response route command completed successfully.\n"));
   EXPECT_EQ((Texts{"RUN", script, "delete"}), Lines(ReadFile(d.Work("python.log"))));
   EXPECT_EQ(1, Count(d.Log(), "Deleting the direct response route created for quarlo-ui\n"));

   // Removing the file makes the next check see only the stop event.
   unlink(d.Work("python.log").c_str());
   ASSERT_EQ(0, d.Cli({"--stop", "quarlo-ui"}).status);
   // The count is 2 because the first completion line is still in the log.
   ASSERT_TRUE(d.WaitForLog("Direct response route command completed successfully.\n", 2));
   EXPECT_EQ((Texts{"RUN", script, "create", "stopped"}), Lines(ReadFile(d.Work("python.log"))));
   EXPECT_EQ(1, Count(d.Log(), "Informing envoy to create a direct response route as quarlo-ui is "
                               "stopped\n"));
   EXPECT_EQ(0, d.sandbox.Stop());
}

} // namespace
