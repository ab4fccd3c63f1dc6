// Servlet services in pevo-sandbox seen from outside: a jarvo server instance whose start
// command is a small long-running shell script, servlet services naming it, pevo-cli and a
// raw protocol client to drive them, and the script's own marks of its starts and signals.
#include "CliProcess.h"
#include "FakePevoServer.h"
#include "LogCapture.h"
#include "RawPevoClient.h"
#include "SandboxDaemon.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using PevoTest::CliResult;
using PevoTest::CountOf;
using PevoTest::LittleEndian;
using PevoTest::PevoHeaderBytes;
using PevoTest::RawPevoClient;
using PevoTest::ReadFile;
using PevoTest::RunCli;
using PevoTest::Q;
using PevoTest::SandboxDaemon;
using PevoTest::WriteFile;

// True when no process has this pid any more, or only its zombie is left.
bool IsGone(pid_t pid)
{
   // Signal 0 only checks that the pid exists; a failure other than ESRCH, such as EPERM, means
   // the process is still there.
   if (kill(pid, 0) != 0) {
      return errno == ESRCH;
   }
   std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
   // The state letter follows ") " in /proc/<pid>/stat, and the last ')' is searched because the
   // command name inside the parentheses may itself contain ')'.
   size_t paren = stat.rfind(')');
   return paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0;
}

bool WaitUntil(const std::function<bool()> &done, int seconds = 30)
{
   // Polls every 10 ms, seconds × 100 times (3000 polls for the default 30 s), then checks once
   // more so a condition met during the last sleep still counts.
   for (int i = 0; i < seconds * 100; i++) {
      if (done()) {
         return true;
      }
      usleep(10000);
   }
   return done();
}

class Daemon
{
public:
   // Each test builds one Daemon: it sets the config members to JSON text, makes the stats
   // directory under the data directory, and writes the server script that the instance files name
   // as their start command.
   Daemon()
   {
      mkdir((sandbox.DataDir() + "/.svcStats").c_str(), 0755);
      config["EnableLivenessCheck"] = "false";
      config["LogLevel"] = "8";
      // Each start appends "start <label> <pid>", USR1 appends "usr1 <pid>", and TERM appends
      // "term <pid>" and exits with status 0; the short sleeps let sh run a trap soon after the
      // signal arrives, since it waits for the foreground command first.
      std::string marks = MarksPath();
      // The server: marks its start (with a label) and each signal it is sent.
      WriteFile(Server(), "#!/bin/sh\n"
                          "echo \"start $1 $$\" >> " +
                              marks +
                              "\n"
                              "trap 'echo \"usr1 $$\" >> " +
                              marks +
                              "' USR1\n"
                              "trap 'echo \"term $$\" >> " +
                              marks +
                              "; exit 0' TERM\n"
                              "while :; do sleep 0.05; done\n");
      // Without the execute bits the daemon could not run the script as a start command.
      chmod(Server().c_str(), 0755);
   }

   std::string Server() const { return sandbox.WorkDir() + "/server.sh"; }
   std::string MarksPath() const { return sandbox.WorkDir() + "/marks"; }
   std::string Marks() const { return ReadFile(MarksPath()); }
   // The same data-directory path that PevoConfig derives for its server socket.
   std::string Socket() const { return sandbox.DataDir() + "/pevoserver"; }
   std::string Log() const { return sandbox.Log(); }
   // Matches the instance directory PevoConfig derives from the configuration directory.
   std::string InstanceDir() const { return sandbox.ConfigDir() + "/jarvoServerInstanceCfgfiles"; }

   // An instance file "<file>" with these members.
   void AddInstance(const std::string &file, const std::string &members)
   {
      // An ASSERT in a void helper only returns from the helper; the test goes on after a failed
      // write.
      ASSERT_TRUE(WriteFile(InstanceDir() + "/" + file, "{" + members + "}"));
   }
   // The instance "js1" running the server script with `label` as its argument.
   void AddServer(const std::string &label = "v1")
   {
      // The label reaches the script as $1, so a start of this instance is marked as "start v1
      // <pid>" by default.
      AddInstance("js1.json", "\"Name\":\"js1\",\"StartCommand\":" + Q(Server()) +
                                  ",\"StartCommandArgs\":[" + Q(label) + "]");
   }
   void AddServlet(const std::string &name, const std::string &server = "js1",
                   const std::string &members = "")
   {
      // Extra members are added after a comma only when given, for example "StopSignal":"SIGUSR1".
      std::string json = "{\"Name\":" + Q(name) + ",\"Type\":\"JARVO_SERVLET\"," +
                         "\"JarvoServerName\":" + Q(server) +
                         (members.empty() ? "" : "," + members) + "}";
      // The file is named <name>.json, and the daemon's log messages name services by this file,
      // as in "Failed to add service lost.json.".
      ASSERT_TRUE(WriteFile(sandbox.ConfigDir() + "/svcCfgfiles/" + name + ".json", json));
   }

   // Starts the daemon on the start-up profile and waits for the start-up batch.
   bool Run(const std::string &profile = "ALL")
   {
      std::string json = "{";
      // std::map iterates in key order and the comma comes only after the opening brace has been
      // followed by a member, giving for example {"EnableLivenessCheck":false,"LogLevel":8}.
      for (const auto &entry : config) {
         json += (json.size() > 1 ? "," : "") + Q(entry.first) + ":" + entry.second;
      }
      sandbox.WriteConfig(json + "}");
      sandbox.Start({"-c", sandbox.ConfigDir(), "-d", sandbox.DataDir(), "-s", profile});
      // Waiting for the START batch line means the start-up services, servlets included, have
      // started before the test goes on.
      return sandbox.WaitUntilRunning() &&
             sandbox.WaitForLog("Successfully executed service batch operation START.\n");
   }

   CliResult Cli(const std::vector<std::string> &args)
   {
      // pevo-cli gets the daemon's socket path through -c ahead of the test's own arguments.
      std::vector<std::string> all{"-c", Socket()};
      all.insert(all.end(), args.begin(), args.end());
      return RunCli(all);
   }
   // One line's value of `pevo-cli -s name`, such as "RunState" or "MainProcessId".
   std::string Status(const std::string &name, const std::string &field)
   {
      CliResult result = Cli({"-s", name});
      EXPECT_EQ(0, result.status) << result.err;
      std::istringstream lines(result.out);
      for (std::string line; std::getline(lines, line);) {
         // Matching the field name together with ": " keeps a field from matching a longer one
         // that starts with the same name; a field that is missing gives "".
         if (line.compare(0, field.size() + 2, field + ": ") == 0) {
            return line.substr(field.size() + 2);
         }
      }
      return "";
   }

   std::string Ask(const std::string &request)
   {
      RawPevoClient client;
      EXPECT_TRUE(client.Connect(Socket())) << Log();
      EXPECT_TRUE(client.Send(request));
      // Waits up to 30 s for the daemon to close the connection and returns every byte it sent, so
      // a test can compare the whole reply.
      EXPECT_TRUE(client.WaitForClose(std::chrono::seconds(30))) << "no close";
      return client.Received();
   }

   // The pids the server script marked as started, in order.
   std::vector<pid_t> ServerStarts() const
   {
      std::vector<pid_t> pids;
      std::istringstream lines(Marks());
      for (std::string line; std::getline(lines, line);) {
         std::istringstream words(line);
         std::string word, label, pid;
         // Only three-word lines starting with "start" count; the two-word "usr1" and "term" lines
         // fail the extraction and are skipped.
         if (words >> word >> label >> pid && word == "start") {
            pids.push_back(static_cast<pid_t>(atoi(pid.c_str())));
         }
      }
      return pids;
   }

   SandboxDaemon sandbox;
   // Member name to JSON value text, written as config.json by Run.
   std::map<std::string, std::string> config;
};

TEST(PevoJarvoSandbox, ServletsShareTheServersPidAndOnlyTheLastStopEndsIt)
{
   Daemon d;
   d.AddServer();
   d.AddServlet("a");
   d.AddServlet("b");
   ASSERT_TRUE(d.Run()) << d.Log() << d.sandbox.Stderr();
   // Two servlets on one instance start the script once.
   ASSERT_EQ(1u, d.ServerStarts().size()) << d.Marks();
   pid_t server = d.ServerStarts()[0];
   EXPECT_EQ(std::to_string(server), d.Status("a", "MainProcessId"));
   EXPECT_EQ(std::to_string(server), d.Status("b", "MainProcessId"));

   // Stopping one servlet while another still uses the server leaves the process running and
   // writes no "term" mark.
   CliResult stop = d.Cli({"-k", "a"});
   EXPECT_EQ(0, stop.status) << stop.err;
   EXPECT_EQ("Completed Stop service request.\n", stop.out);
   EXPECT_EQ("STOPPED", d.Status("a", "RunState"));
   EXPECT_EQ("STARTED", d.Status("b", "RunState"));
   EXPECT_FALSE(IsGone(server));
   EXPECT_EQ("start v1 " + std::to_string(server) + "\n", d.Marks());

   // The last servlet's stop sends TERM, which the script marks before it exits.
   stop = d.Cli({"-k", "b"});
   EXPECT_EQ(0, stop.status) << stop.err;
   EXPECT_EQ("STOPPED", d.Status("b", "RunState"));
   EXPECT_TRUE(WaitUntil([&] { return IsGone(server); }));
   EXPECT_EQ("start v1 " + std::to_string(server) + "\nterm " + std::to_string(server) + "\n",
             d.Marks());

   // A start after the server ended starts it again, and both servlets share the new one.
   EXPECT_EQ(0, d.Cli({"-i", "b"}).status);
   EXPECT_EQ(0, d.Cli({"-i", "a"}).status);
   ASSERT_EQ(2u, d.ServerStarts().size()) << d.Marks();
   EXPECT_EQ(std::to_string(d.ServerStarts()[1]), d.Status("a", "MainProcessId"));
   EXPECT_EQ(std::to_string(d.ServerStarts()[1]), d.Status("b", "MainProcessId"));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoJarvoSandbox, AKilledServerIsRecoveredThroughEachServletsOwnCrashRecovery)
{
   Daemon d;
   d.AddServer();
   for (const char *name : {"a", "b", "c"}) {
      d.AddServlet(name);
   }
   ASSERT_TRUE(d.Run()) << d.Log();
   ASSERT_EQ(1u, d.ServerStarts().size()) << d.Marks();
   pid_t server = d.ServerStarts()[0];
   // One SIGKILL of the shared server takes down all three servlets at once.
   ASSERT_EQ(0, kill(server, SIGKILL));
   for (const char *name : {"a", "b", "c"}) {
      std::string service = std::string("<") + name + "> ";
      EXPECT_TRUE(d.sandbox.WaitForLog(service + "Service STARTED successfully.\n", 2)) << d.Log();
   }
   std::string log = d.Log();
   for (const char *name : {"a", "b", "c"}) {
      std::string service = std::string("<") + name + "> ";
      // Each servlet logs its exit, its crash notice and its restart exactly once.
      EXPECT_EQ(1, CountOf(log, service + "Service exited. Exit code 0\n")) << name;
      EXPECT_EQ(1, CountOf(log, service + "Service exited unexpectedly. Crash count 0. Taking "
                                          "configured recovery action.\n"))
          << name;
      EXPECT_EQ(1, CountOf(log, service + "Restarting service.\n")) << name;
   }
   // The first restart started the server again; the others registered with it.
   ASSERT_EQ(2u, d.ServerStarts().size()) << d.Marks();
   pid_t again = d.ServerStarts()[1];
   EXPECT_NE(server, again);
   for (const char *name : {"a", "b", "c"}) {
      EXPECT_EQ("STARTED", d.Status(name, "RunState")) << name;
      EXPECT_EQ(std::to_string(again), d.Status(name, "MainProcessId")) << name;
   }
   EXPECT_EQ(0, d.sandbox.Stop());
   // Stopping the daemon also ends the restarted server.
   EXPECT_TRUE(WaitUntil([&] { return IsGone(again); })) << "the shutdown stops the server";
}

TEST(PevoJarvoSandbox, ACoreDumpNoticeForTheServerReachesEveryServlet)
{
   Daemon d;
   d.AddServer();
   d.AddServlet("a");
   d.AddServlet("b");
   ASSERT_TRUE(d.Run()) << d.Log();
   pid_t server = d.ServerStarts().at(0);
   // The request carries the server's pid as four little-endian bytes followed by four zero bytes;
   // the daemon answers with a bare header and closes.
   std::string notice = PevoHeaderBytes(10, 8) + LittleEndian(server, 4) + std::string(4, '\0');
   EXPECT_EQ(PevoHeaderBytes(15, 0), d.Ask(notice));
   for (const char *name : {"a", "b"}) {
      std::string service = std::string("<") + name + "> ";
      EXPECT_TRUE(d.sandbox.WaitForLog(service + "Service is dumping core. Coredump count 0. "
                                                 "CurrReq: 0\n"))
          << d.Log();
      // Both servlets log the core dump notice for the shared pid and wait in STOPPING for the
      // process to end.
      EXPECT_EQ("STOPPING", d.Status(name, "RunState")) << name;
   }
   // The dumping server's end then comes as a crash of each, which restarts each.
   ASSERT_EQ(0, kill(server, SIGKILL));
   for (const char *name : {"a", "b"}) {
      EXPECT_TRUE(
          d.sandbox.WaitForLog(std::string("<") + name + "> Service STARTED successfully.\n", 2))
          << d.Log();
   }
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoJarvoSandbox, InstanceFilesAndServletsThatCannotBeLoadedAreLeftOut)
{
   Daemon d;
   d.AddServer();
   // This instance file lacks Name, so it fails to load.
   d.AddInstance("unnamed.json", "\"StartCommand\":" + Q(d.Server()));
   d.AddServlet("good");
   d.AddServlet("lost", "nowhere");
   // "orphan" names "unnamed", which matches no loaded instance, so it is refused as unknown just
   // like "nowhere".
   d.AddServlet("orphan", "unnamed");
   ASSERT_TRUE(d.Run()) << d.Log();
   std::string log = d.Log();
   EXPECT_EQ(1, CountOf(log, "Loaded JARVO server config file js1.json\n")) << log;
   EXPECT_EQ(1, CountOf(log, "Mandatory field Name missing: unnamed.json\n")) << log;
   EXPECT_EQ(1, CountOf(log, "Failed to load jarvo server instance unnamed.json\n"));
   EXPECT_EQ(1, CountOf(log, "Unknown JARVO server nowhere\n"));
   EXPECT_EQ(1, CountOf(log, "Failed to add service lost.json.\n"));
   EXPECT_EQ(1, CountOf(log, "Unknown JARVO server unnamed\n"));
   EXPECT_EQ(1, CountOf(log, "Failed to add service orphan.json.\n"));
   // Only the servlet whose server loaded is listed.
   CliResult list = d.Cli({"-l"});
   EXPECT_EQ(0, list.status) << list.err;
   EXPECT_EQ("good\n", list.out);
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoJarvoSandbox, AReloadThatLosesTheStartCommandKeepsTheOldOne)
{
   Daemon d;
   d.AddServer("v1");
   d.AddServlet("a");
   ASSERT_TRUE(d.Run()) << d.Log();
   // Rewrites js1.json without StartCommand and with a new label, so each reload below must fail.
   d.AddInstance("js1.json", "\"Name\":\"js1\",\"StartCommandArgs\":[\"v2\"]");

   // On SIGHUP, and on the control action that reloads (type 13, reload byte set).
   ASSERT_TRUE(d.sandbox.Signal(SIGHUP));
   ASSERT_TRUE(d.sandbox.WaitForLog("Failed to reload JARVO Server configuration\n")) << d.Log();
   // The same reload is requested once by signal and once over the socket, which is why the log
   // counts below are 2.
   std::string control = PevoHeaderBytes(13, 4) + std::string("\0\0\1\0", 4);
   EXPECT_EQ(PevoHeaderBytes(16, 12) + LittleEndian(4, 4) + LittleEndian(0, 4) +
                 std::string(4, '\0'),
             d.Ask(control));
   std::string log = d.Log();
   // Each failed reload logs the missing member once; only the socket request adds the
   // control-action failure.
   EXPECT_EQ(2, CountOf(log, "Mandatory field StartCommand missing: js1.json\n")) << log;
   EXPECT_EQ(2, CountOf(log, "Failed to reload JARVO Server configuration\n"));
   EXPECT_EQ(1, CountOf(log, "Failed in performing control action on all services\n"));

   // The server ends with its last servlet; the next start still runs the old command.
   EXPECT_EQ(0, d.Cli({"-k", "a"}).status);
   EXPECT_EQ(0, d.Cli({"-i", "a"}).status);
   ASSERT_EQ(2u, d.ServerStarts().size()) << d.Marks();
   // Both start marks carry "v1": the failed reloads left the old command and arguments in use.
   EXPECT_EQ(2, CountOf(d.Marks(), "start v1 ")) << d.Marks();

   // A good reload applies from the next server start, not to the running one.
   d.AddServer("v3");
   EXPECT_EQ(PevoHeaderBytes(15, 0), d.Ask(control));
   // The running server keeps its pid after the good reload.
   EXPECT_EQ(std::to_string(d.ServerStarts()[1]), d.Status("a", "MainProcessId"));
   EXPECT_EQ(0, d.Cli({"-r", "a"}).status);
   // The start after "-r" runs the reloaded arguments, marked once as "start v3".
   EXPECT_EQ(1, CountOf(d.Marks(), "start v3 ")) << d.Marks();
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoJarvoSandbox, AServletsStopCommandIsNotRunAndItsStopSignalIsNotSent)
{
   Daemon d;
   d.AddServer();
   // A run of this stop command would append "stop-command" to the marks, where the final check
   // would see it.
   std::string stopMark = "echo stop-command >> " + d.MarksPath();
   d.AddServlet("a", "js1",
                "\"StopCommand\":\"/bin/sh\",\"StopCommandArgs\":[\"-c\"," + Q(stopMark) + "]");
   // The script would mark this signal as "usr1".
   d.AddServlet("b", "js1", "\"StopSignal\":\"SIGUSR1\"");
   ASSERT_TRUE(d.Run()) << d.Log();
   pid_t server = d.ServerStarts().at(0);

   CliResult stop = d.Cli({"-k", "a"});
   EXPECT_EQ(0, stop.status) << stop.err;
   EXPECT_EQ("STOPPED", d.Status("a", "RunState"));
   // The server outlives the first servlet's stop.
   EXPECT_FALSE(IsGone(server));

   // The last servlet stops the server with SIGTERM whatever signal it names.
   stop = d.Cli({"-k", "b"});
   EXPECT_EQ(0, stop.status) << stop.err;
   EXPECT_TRUE(WaitUntil([&] { return IsGone(server); }));
   // The marks hold only the start and a term: no "stop-command" line and no "usr1" line.
   EXPECT_EQ("start v1 " + std::to_string(server) + "\nterm " + std::to_string(server) + "\n",
             d.Marks());
   EXPECT_EQ(0, d.sandbox.Stop());
}

} // namespace
