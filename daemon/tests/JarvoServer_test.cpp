// Jarvo server instances and their servlets on the real poll loop: instance files,
// reloads, the shared /bin/sh server process, stops, crashes, core dumps, cancels
// and the destruction of servlets, then servlet services driven by their state machine.
#include "JarvoServers.h"
#include "JarvoServletProcessImpl.h"
#include "ServiceHarness.h"
#include "SysProcessImpl.h"

#include "ForkedChild.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <sstream>

using namespace Pevo;
using namespace ServiceTest;
using PevoTest::CountOf;
using PevoTest::LogCapture;

namespace
{

// What the callbacks of one servlet saw.
struct Seen {
   // exitCode stays -1 until the first exit callback stores the process's code.
   int exits = 0;
   int exitCode = -1;
   int coreDumps = 0;

   static int OnExit(SysProcess *process, void *data)
   {
      auto *seen = static_cast<Seen *>(data);
      seen->exits++;
      seen->exitCode = process->GetExitCode();
      return 0;
   }
   static int OnCoreDump(SysProcess *, void *data)
   {
      static_cast<Seen *>(data)->coreDumps++;
      return 0;
   }
};

// Wires both callbacks to one Seen. A given user becomes the servlet's runAsUser, and null leaves
// it unset.
SysProcessExecOptions Options(Seen &seen, const char *user = nullptr)
{
   SysProcessExecOptions options;
   options.runAsUser = user;
   options.exitCallback = Seen::OnExit;
   options.coreDumpCallback = Seen::OnCoreDump;
   options.clientData = &seen;
   return options;
}

// The effective uid of a running process, from /proc; -1 when it cannot be read.
long UidOf(pid_t pid)
{
   std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
   for (std::string line; std::getline(status, line);) {
      if (line.compare(0, 4, "Uid:") == 0) {
         // The Uid line lists the real, effective, saved and filesystem ids, and the second of
         // these is returned.
         std::istringstream fields(line.substr(4));
         long real, effective;
         fields >> real >> effective;
         return effective;
      }
   }
   return -1;
}

void MakeDirs(const std::string &path)
{
   // Creates each prefix in turn: for /a/b/c it makes /a, then /a/b, then the whole path on npos,
   // since substr with npos takes the rest. Failures for parts that already exist are ignored.
   for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
      mkdir(path.substr(0, at).c_str(), 0755);
      if (at == std::string::npos) {
         return;
      }
   }
}

void RemoveEntries(const std::string &dir)
{
   DIR *listing = opendir(dir.c_str());
   if (listing == nullptr) {
      return;
   }
   while (struct dirent *entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") {
         std::string path = dir + "/" + name;
         // unlink fails on a directory, so rmdir is tried instead. That removes only empty
         // directories, as there is no recursion.
         if (unlink(path.c_str()) != 0) {
            rmdir(path.c_str());
         }
      }
   }
   closedir(listing);
}

// Fixture with a fresh daemon and an empty, loaded instance directory. It owns the servlets and
// services a test makes, so TearDown can destroy them before it drops the instances.
class JarvoTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      d.Open();
      d.Clean();
      d.Configure();
      mkdir(JarvoDir().c_str(), 0755);
      RemoveEntries(JarvoDir());
      ASSERT_TRUE(LoadJarvoServers());
   }

   void TearDown() override
   {
      services_.clear();
      servlets_.clear(); // cancelled: the last registered one kills its server
      Daemon::RunUntil([] { return !IsEventPublisherBusy(); });
      SetServiceHooks(nullptr);
      RemoveEntries(JarvoDir());
      LoadJarvoServers(); // drops the instances, killing what still runs
      d.Close();
      // Collect every child the test started, so none is reaped as a stranger later.
      uint64_t deadline = Hostinfo_MonotonicTimeNs() + 10000000000ull;
      // waitpid returns -1 once no child is left, which ends the loop. The 10 s deadline (10^10
      // ns) bounds a child that never ends, polled every millisecond.
      while (waitpid(-1, nullptr, WNOHANG) >= 0 && Hostinfo_MonotonicTimeNs() < deadline) {
         usleep(1000);
      }
   }

   std::string JarvoDir() const { return d.ConfigDir() + "/jarvoServerInstanceCfgfiles"; }
   void WriteInstance(const std::string &file, const std::string &json)
   {
      ASSERT_TRUE(WriteFile(JarvoDir() + "/" + file, json));
   }

   std::string Marks() const { return ReadFile(d.Work() + "/marks"); }
   // A server that marks its start and its SIGTERM (then ends) in the marks file.
   std::string Server(const std::string &label = "start") const
   {
      // Tests compare Marks() with texts such as "start\nterm\n": the label at start, then term on
      // SIGTERM. A SIGKILL leaves no term line because the trap never runs.
      std::string marks = d.Work() + "/marks";
      return "echo " + label + " >> " + marks + "; trap 'echo term >> " + marks +
             "; exit 0' TERM; while :; do sleep 0.05; done";
   }

   // Loads an instance file "<name>.json" running `script` with /bin/sh.
   JarvoServerInstance &Load(const std::string &script, const std::string &name = "js1",
                             const std::string &members = "")
   {
      // members, when given, is spliced in as further JSON keys, as the working directory test
      // does with WorkingDir.
      WriteInstance(name + ".json", "{\"Name\":" + Q(name) +
                                        ",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":" +
                                        Sh(script) + (members.empty() ? "" : "," + members) + "}");
      // Loading reads the whole directory again, so every instance file written so far is loaded.
      EXPECT_TRUE(LoadJarvoServers());
      JarvoServerInstance *instance = FindJarvoServer(name);
      EXPECT_NE(nullptr, instance);
      return *instance;
   }

   JarvoServletProcessImpl &NewServlet(JarvoServerInstance &instance)
   {
      // Owned by the fixture, so TearDown destroys each servlet before the instances are dropped.
      servlets_.emplace_back(new JarvoServletProcessImpl(instance));
      return *servlets_.back();
   }

   static SysProcessState ServerState(const JarvoServerInstance &instance)
   {
      // IDLE while no server record exists, which holds until the first servlet's Exec.
      return instance.serverProcess ? instance.serverProcess->GetState() : SYSPROCESS_IDLE;
   }
   static bool ServerEnded(const JarvoServerInstance &instance)
   {
      return Daemon::RunUntil([&] { return ServerState(instance) == SYSPROCESS_EXITED; });
   }

   Daemon &d = Daemon::Get();
   std::vector<std::unique_ptr<JarvoServletProcessImpl>> servlets_;
   std::vector<std::unique_ptr<Service>> services_;
};

// ---- Instance files ----

TEST_F(JarvoTest, EveryEntryIsLoadedUnlessItIsNoInstanceFile)
{
   // The set variable is expanded in the instance's fields. The unset one cannot be, and g.json
   // relies on that.
   setenv("PEVO_JARVO_TEST", "/opt/j", 1);
   unsetenv("PEVO_JARVO_UNSET");
   WriteInstance("a.json",
                 "{\"Name\":\"%PEVO_JARVO_TEST%\",\"StartCommand\":\"%PEVO_JARVO_TEST%/run\","
                 "\"StartCommandArgs\":[\"-x\",\"%PEVO_JARVO_TEST%/conf\"],"
                 "\"WorkingDir\":\"%PEVO_JARVO_TEST%/wd\",\"RunAsUser\":\"daemon\"}");
   // Neither the .conf ending nor a leading dot keeps a file from loading.
   WriteInstance("b.conf", "{\"Name\":\"b\",\"StartCommand\":\"/bin/b\"}");
   WriteInstance(".hidden", "{\"Name\":\"h\",\"StartCommand\":\"/bin/h\"}");
   // A subdirectory is read like any entry and refused as an invalid file.
   mkdir((JarvoDir() + "/sub").c_str(), 0755);
   const struct {
      const char *file;
      const char *json;
      const char *message;
   } refused[] = {
       {"c.json", "{\"StartCommand\":\"/bin/c\"}", "Mandatory field Name missing: c.json\n"},
       {"d.json", "{\"Name\":\"d\",", "Invalid jarvo server config file: d.json\n"},
       {"e.json", "[\"Name\"]", "Invalid jarvo server config file: e.json\n"},
       {"f.json", "{\"Name\":\"f\"}", "Mandatory field StartCommand missing: f.json\n"},
       {"g.json", "{\"Name\":\"g\",\"StartCommand\":\"%PEVO_JARVO_UNSET%/g\"}",
        "Mandatory field StartCommand missing: g.json\n"},
       {"h.json", "{\"Name\":7,\"StartCommand\":\"/bin/h\"}",
        "Mandatory field Name missing: h.json\n"},
       {"i.json", "{\"Name\":\"i\",\"StartCommand\":[\"/bin/i\"]}",
        "Mandatory field StartCommand missing: i.json\n"},
   };
   for (const auto &c : refused) {
      WriteInstance(c.file, c.json);
   }

   LogCapture log;
   ASSERT_TRUE(LoadJarvoServers());
   std::string text = log.Text();
   std::vector<std::string> names;
   for (JarvoServerInstance *instance : GetJarvoServers()) {
      names.push_back(instance->name + "@" + instance->configFileName);
   }
   EXPECT_EQ((std::vector<std::string>{"h@.hidden", "%PEVO_JARVO_TEST%@a.json", "b@b.conf"}),
             names);
   for (const char *file : {".hidden", "a.json", "b.conf"}) {
      EXPECT_EQ(1, CountOf(text, std::string("Loaded JARVO server config file ") + file + "\n"));
   }
   for (const auto &c : refused) {
      EXPECT_EQ(1, CountOf(text, c.message)) << c.file << "\n" << text;
      EXPECT_EQ(1,
                CountOf(text, std::string("Failed to load jarvo server instance ") + c.file + "\n"))
          << c.file;
   }
   EXPECT_EQ(1, CountOf(text, "Invalid jarvo server config file: sub\n"));
   EXPECT_EQ(1, CountOf(text, "Failed to load jarvo server instance sub\n"));
   // Seven refused files plus the subdirectory give eight general failure lines.
   EXPECT_EQ(static_cast<int>(sizeof refused / sizeof refused[0]) + 1,
             CountOf(text, "Failed to load JARVO Server configuration\n"));

   // The name is taken as written; everything else is expanded.
   JarvoServerInstance *a = FindJarvoServer("%PEVO_JARVO_TEST%");
   ASSERT_NE(nullptr, a);
   EXPECT_EQ("/opt/j/run", a->startCommand);
   EXPECT_EQ((std::vector<std::string>{"-x", "/opt/j/conf"}), a->startArgs);
   EXPECT_EQ("/opt/j/wd", a->workingDir);
   EXPECT_EQ("daemon", a->runAsUser);
   EXPECT_FALSE(a->serverProcess) << "no process before the first servlet starts";
   JarvoServerInstance *b = FindJarvoServer("b");
   ASSERT_NE(nullptr, b);
   EXPECT_TRUE(b->startArgs.empty());
   EXPECT_TRUE(b->workingDir.empty());
   EXPECT_TRUE(b->runAsUser.empty());
   EXPECT_EQ(nullptr, FindJarvoServer("c"));
   // Lookup is by exact name, so B does not find b.
   EXPECT_EQ(nullptr, FindJarvoServer("B"));
   rmdir((JarvoDir() + "/sub").c_str());
}

TEST_F(JarvoTest, AnUnlistableDirectoryFailsTheLoadAndAnEmptyOneLoadsNothing)
{
   Load(Server());
   // Removing the files and loading again leaves an empty list rather than the earlier instance.
   RemoveEntries(JarvoDir());
   ASSERT_TRUE(LoadJarvoServers());
   EXPECT_TRUE(GetJarvoServers().empty()) << "a second load replaces the list";

   // With the directory gone, the load fails and its message names the directory.
   ASSERT_EQ(0, rmdir(JarvoDir().c_str()));
   LogCapture log;
   EXPECT_FALSE(LoadJarvoServers());
   EXPECT_TRUE(log.Contains("Failed to read directory " + JarvoDir() + ".\n")) << log.Text();
   // Recreated so TearDown can clear it and load it again.
   mkdir(JarvoDir().c_str(), 0755);
}

TEST_F(JarvoTest, AServletFindsTheFirstInstanceOfItsNameInListOrder)
{
   WriteInstance("a.json", "{\"Name\":\"dup\",\"StartCommand\":\"/bin/first\"}");
   WriteInstance("b.json", "{\"Name\":\"dup\",\"StartCommand\":\"/bin/second\"}");
   ASSERT_TRUE(LoadJarvoServers());
   // Both files load under the same name, and the lookup takes a.json's instance, the first in the
   // list.
   ASSERT_EQ(2u, GetJarvoServers().size());
   ASSERT_NE(nullptr, FindJarvoServer("dup"));
   EXPECT_EQ("/bin/first", FindJarvoServer("dup")->startCommand);
}

TEST_F(JarvoTest, AFailedReloadKeepsTheOldValuesAndAGoodOneKeepsNameAndUser)
{
   WriteInstance("js1.json", "{\"Name\":\"js1\",\"StartCommand\":\"/bin/old\","
                             "\"StartCommandArgs\":[\"-o\"],\"WorkingDir\":\"/old\","
                             "\"RunAsUser\":\"daemon\"}");
   WriteInstance("js2.json", "{\"Name\":\"js2\",\"StartCommand\":\"/bin/two\"}");
   ASSERT_TRUE(LoadJarvoServers());
   // These references stay valid across reloads, because the instances are updated in place.
   JarvoServerInstance &js1 = *FindJarvoServer("js1");
   JarvoServerInstance &js2 = *FindJarvoServer("js2");

   const struct {
      const char *json;
      const char *message;
   } failures[] = {
       {"{\"Name\":\"js1\",\"StartCommandArgs\":[\"-n\"],\"WorkingDir\":\"/new\"}",
        "Mandatory field StartCommand missing: js1.json\n"},
       {"{\"Name\":", "Invalid jarvo server config file: js1.json\n"},
   };
   for (const auto &c : failures) {
      WriteInstance("js1.json", c.json);
      // js2 gets a new command each round, /bin/two-0 then /bin/two-1 from the case index, to show
      // that it reloads while js1 fails.
      WriteInstance("js2.json", "{\"Name\":\"js2\",\"StartCommand\":\"/bin/two-" +
                                    std::to_string(&c - failures) + "\"}");
      LogCapture log;
      // One failing instance makes the whole reload return false.
      EXPECT_FALSE(ReloadJarvoServers()) << c.json;
      EXPECT_TRUE(log.Contains(c.message)) << log.Text();
      EXPECT_EQ(1, CountOf(log.Text(), "Failed to reload JARVO Server configuration\n"));
      EXPECT_EQ("/bin/old", js1.startCommand);
      EXPECT_EQ(std::vector<std::string>{"-o"}, js1.startArgs);
      EXPECT_EQ("/old", js1.workingDir);
      // A failing instance does not keep the others from reloading.
      EXPECT_EQ("/bin/two-" + std::to_string(&c - failures), js2.startCommand);
   }

   // "Name" and "RunAsUser" are first-load keys; missing optional keys empty their fields.
   WriteInstance("js1.json",
                 "{\"Name\":\"renamed\",\"StartCommand\":\"/bin/new\",\"RunAsUser\":\"nobody\"}");
   EXPECT_TRUE(ReloadJarvoServers());
   EXPECT_EQ("js1", js1.name);
   // The same object is still found under its first name.
   EXPECT_EQ(&js1, FindJarvoServer("js1"));
   EXPECT_EQ("/bin/new", js1.startCommand);
   EXPECT_TRUE(js1.startArgs.empty());
   EXPECT_TRUE(js1.workingDir.empty());
   EXPECT_EQ("daemon", js1.runAsUser);
}

// ---- The shared server process ----

TEST_F(JarvoTest, TwoServletsShareOneServerThatOnlyTheLastStopEnds)
{
   JarvoServerInstance &js1 = Load(Server());
   JarvoServletProcessImpl &first = NewServlet(js1);
   JarvoServletProcessImpl &second = NewServlet(js1);
   // No server runs before the first Exec, so a servlet's pid is 0.
   EXPECT_EQ(0, first.GetPid()) << "no server yet";
   Seen seen1, seen2;

   LogCapture log;
   // The first Exec starts the server; the second Exec below only registers with it.
   ASSERT_TRUE(first.Exec("/srv/first", {}, {}, Options(seen1)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));
   ASSERT_TRUE(second.Exec("/srv/second", {}, {}, Options(seen2)));
   pid_t server = first.GetPid();
   EXPECT_GT(server, 0);
   EXPECT_EQ(server, second.GetPid());
   EXPECT_EQ(1, CountOf(log.Text(), "<js1> Constructed command: ")) << "the second only registers";
   EXPECT_EQ(2u, js1.servlets.size());
   EXPECT_EQ(SYSPROCESS_RUNNING, first.GetState());

   // The first stop leaves the server alone and completes on the next loop turn.
   ASSERT_TRUE(first.Kill(false, 10));
   EXPECT_EQ(SYSPROCESS_STOPPING, first.GetState());
   EXPECT_EQ(0, seen1.exits) << "not from inside the stop";
   ASSERT_TRUE(Daemon::RunUntil([&] { return seen1.exits > 0; }, 2));
   EXPECT_TRUE(first.IsExited());
   EXPECT_EQ(0, seen1.exitCode);
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));
   EXPECT_EQ(server, js1.serverProcess->GetPid());
   EXPECT_EQ(0, seen2.exits);

   // The second, now alone, stops the server; the server's end completes it.
   ASSERT_TRUE(second.Kill(false, 10));
   EXPECT_EQ(SYSPROCESS_STOPPING, second.GetState());
   ASSERT_TRUE(ServerEnded(js1));
   EXPECT_EQ("start\nterm\n", Marks());
   EXPECT_EQ(1, seen2.exits);
   EXPECT_EQ(0, seen2.exitCode);
   EXPECT_TRUE(second.IsExited());
   EXPECT_EQ(1, seen1.exits);
   EXPECT_TRUE(js1.servlets.empty());

   // A later start runs the server again in the same process record.
   SysProcessImpl *record = js1.serverProcess.get();
   ASSERT_TRUE(first.Exec("/srv/first", {}, {}, Options(seen1)));
   EXPECT_EQ(record, js1.serverProcess.get());
   // The restart gets a new pid in the same record.
   EXPECT_NE(server, first.GetPid());
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));
}

TEST_F(JarvoTest, AKilledServerCompletesEveryRegisteredServletWithItsOwnCallback)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen seen[3];
   for (Seen &s : seen) {
      ASSERT_TRUE(NewServlet(js1).Exec("", {}, {}, Options(s)));
   }
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));
   // SIGKILL bypasses the server's trap, so no term mark is written.
   ASSERT_EQ(0, kill(js1.serverProcess->GetPid(), SIGKILL));
   ASSERT_TRUE(ServerEnded(js1));
   for (int i = 0; i < 3; i++) {
      EXPECT_EQ(1, seen[i].exits) << i;
      EXPECT_EQ(0, seen[i].exitCode) << i;
      EXPECT_TRUE(servlets_[i]->IsExited()) << i;
   }
   EXPECT_TRUE(js1.servlets.empty());
   // Each servlet reports 0, while the server record itself holds 1.
   EXPECT_EQ(1, js1.serverProcess->GetExitCode());
}

TEST_F(JarvoTest, AServletRestartedFromItsExitCallbackStartsTheServerAgain)
{
   // What a crash recovery does: the first exit callback starts its servlet at once.
   JarvoServerInstance &js1 = Load(Server());
   JarvoServletProcessImpl &a = NewServlet(js1);
   JarvoServletProcessImpl &b = NewServlet(js1);
   // Restarts its servlet from the first exit callback only; later exits are just counted.
   struct Restarter {
      JarvoServletProcessImpl *servlet;
      int exits = 0;
      static int OnExit(SysProcess *, void *data)
      {
         auto *self = static_cast<Restarter *>(data);
         if (self->exits++ == 0) {
            SysProcessExecOptions options;
            options.exitCallback = OnExit;
            options.clientData = self;
            self->servlet->Exec("", {}, {}, options);
         }
         return 0;
      }
   } ra{&a}, rb{&b};
   SysProcessExecOptions options;
   options.exitCallback = Restarter::OnExit;
   options.clientData = &ra;
   ASSERT_TRUE(a.Exec("", {}, {}, options));
   options.clientData = &rb;
   ASSERT_TRUE(b.Exec("", {}, {}, options));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));
   pid_t old = js1.serverProcess->GetPid();
   ASSERT_EQ(0, kill(old, SIGKILL));
   ASSERT_TRUE(Daemon::RunUntil([&] { return ra.exits == 1 && rb.exits == 1; }));
   // Two start marks: one from the killed server, and one from a single new server shared by both
   // restarted servlets.
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\nstart\n"; }));
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));
   EXPECT_NE(old, js1.serverProcess->GetPid());
   EXPECT_EQ(a.GetPid(), b.GetPid());
   EXPECT_EQ(2u, js1.servlets.size()) << "both registered with the new server";
   EXPECT_EQ(SYSPROCESS_RUNNING, a.GetState());
   EXPECT_EQ(SYSPROCESS_RUNNING, b.GetState());
}

TEST_F(JarvoTest, AServletStoppedWhileTheServersEndIsHandedOutEndsOnce)
{
   // The first servlet told starts again and stops the other, which is still to be told.
   JarvoServerInstance &js1 = Load(Server());
   // Whichever servlet is told first, while no exits are counted, starts itself again and stops
   // the other before that one's callback runs.
   struct Pair {
      JarvoServletProcessImpl *servlet[2];
      int exits[2] = {0, 0};
      bool stopAccepted = false;
      static int OnExit(SysProcess *process, void *data)
      {
         auto *pair = static_cast<Pair *>(data);
         // Finds which servlet this callback belongs to by comparing the process pointer.
         int self = process == pair->servlet[0] ? 0 : 1;
         if (pair->exits[0] + pair->exits[1] == 0) {
            pair->servlet[self]->Exec("", {}, {}, Options(*pair));
            pair->stopAccepted = pair->servlet[1 - self]->Kill(false, 10);
         }
         pair->exits[self]++;
         return 0;
      }
      static SysProcessExecOptions Options(Pair &pair)
      {
         SysProcessExecOptions options;
         options.exitCallback = OnExit;
         options.clientData = &pair;
         return options;
      }
   } pair{{&NewServlet(js1), &NewServlet(js1)}};
   ASSERT_TRUE(pair.servlet[0]->Exec("", {}, {}, Pair::Options(pair)));
   ASSERT_TRUE(pair.servlet[1]->Exec("", {}, {}, Pair::Options(pair)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));
   ASSERT_EQ(0, kill(js1.serverProcess->GetPid(), SIGKILL));
   ASSERT_TRUE(Daemon::RunUntil([&] { return pair.exits[0] + pair.exits[1] == 2; }));
   // The stop of the servlet not yet told was accepted, yet it still ends only once.
   EXPECT_TRUE(pair.stopAccepted);
   Daemon::RunFor(0.2);
   EXPECT_EQ(1, pair.exits[0]);
   EXPECT_EQ(1, pair.exits[1]);
   // Only the restarted servlet remains registered.
   EXPECT_EQ(1u, js1.servlets.size()) << "only the one started again";
}

TEST_F(JarvoTest, AServerCoreDumpReachesEveryRegisteredServlet)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen seen[3];
   for (Seen &s : seen) {
      ASSERT_TRUE(NewServlet(js1).Exec("", {}, {}, Options(s)));
   }
   ASSERT_TRUE(servlets_[2]->Kill(false, 10)); // leaves the set at once
   // Found by the server's pid, the dump reaches each servlet still registered exactly once; the
   // stopped one is skipped.
   EXPECT_EQ(0, NotifyCoreDump(js1.serverProcess->GetPid()));
   EXPECT_EQ(1, seen[0].coreDumps);
   EXPECT_EQ(1, seen[1].coreDumps);
   EXPECT_EQ(0, seen[2].coreDumps);
}

TEST_F(JarvoTest, StopWithCommandIsRefusedAndStopWithSignalIsAKillWithoutForce)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen seen1, seen2;
   JarvoServletProcessImpl &first = NewServlet(js1);
   JarvoServletProcessImpl &second = NewServlet(js1);
   ASSERT_TRUE(first.Exec("", {}, {}, Options(seen1)));
   ASSERT_TRUE(second.Exec("", {}, {}, Options(seen2)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));

   // The stop command is refused with no effect: the servlet stays running and registered.
   EXPECT_FALSE(first.StopWithCommand("/bin/kill", {"-9", std::to_string(first.GetPid())}, 5));
   EXPECT_EQ(SYSPROCESS_RUNNING, first.GetState());
   EXPECT_EQ(2u, js1.servlets.size());

   // A signal stop is accepted like a Kill without force, and with another servlet left the server
   // keeps running.
   ASSERT_TRUE(first.StopWithSignal(10, SIGKILL));
   EXPECT_EQ(SYSPROCESS_STOPPING, first.GetState());
   ASSERT_TRUE(Daemon::RunUntil([&] { return seen1.exits > 0; }, 2));
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));

   // The signal named is not the one sent: the server gets SIGTERM and marks it.
   ASSERT_TRUE(second.StopWithSignal(10, SIGKILL));
   ASSERT_TRUE(ServerEnded(js1));
   EXPECT_EQ("start\nterm\n", Marks());
   EXPECT_EQ(1, seen2.exits);
}

TEST_F(JarvoTest, AForcedKillOfTheLastServletKillsTheServer)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen seen;
   JarvoServletProcessImpl &servlet = NewServlet(js1);
   ASSERT_TRUE(servlet.Exec("", {}, {}, Options(seen)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));
   ASSERT_TRUE(servlet.Kill(true, 0));
   ASSERT_TRUE(ServerEnded(js1));
   EXPECT_EQ("start\n", Marks()) << "SIGKILL, not SIGTERM";
   EXPECT_EQ(1, seen.exits);
}

TEST_F(JarvoTest, OperationsAnswerAsAServletDoesInEachState)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen seen1, seen2;
   JarvoServletProcessImpl &first = NewServlet(js1);
   JarvoServletProcessImpl &second = NewServlet(js1);
   char buffer[8];

   // IDLE
   EXPECT_FALSE(first.Kill(false, 1));
   EXPECT_FALSE(first.Kill(true, 0));
   EXPECT_FALSE(first.StopWithSignal(1, SIGTERM));
   EXPECT_FALSE(first.IsExited());
   // An idle servlet reads 0 bytes and reports exit code 0, and Cancel leaves it idle without
   // creating a server record.
   EXPECT_EQ(0, first.Read(0, buffer, sizeof buffer));
   EXPECT_EQ(0, first.GetExitCode());
   first.Cancel();
   EXPECT_EQ(SYSPROCESS_IDLE, first.GetState());
   EXPECT_FALSE(js1.serverProcess);

   // RUNNING; a force-kill callback is not kept
   ASSERT_TRUE(first.Exec("", {}, {}, Options(seen1)));
   ASSERT_TRUE(second.Exec("", {}, {}, Options(seen2)));
   first.SetForceKillCallback(Seen::OnExit, 0);
   // A running servlet also reads 0 bytes.
   EXPECT_EQ(0, first.Read(1, buffer, sizeof buffer));

   // STOPPING: no second stop, not even a forced one
   ASSERT_TRUE(first.Kill(false, 10));
   EXPECT_FALSE(first.Kill(true, 0));
   EXPECT_FALSE(first.StopWithSignal(1, SIGTERM));

   // EXITED
   ASSERT_TRUE(Daemon::RunUntil([&] { return first.IsExited(); }, 2));
   EXPECT_FALSE(first.Kill(true, 0));
   EXPECT_EQ(0, first.GetExitCode());
   // One exit only: the force-kill callback set while running was not kept, so it never ran.
   EXPECT_EQ(1, seen1.exits);
   // Cancel after the exit returns the servlet to IDLE, while the second servlet keeps the server
   // running.
   first.Cancel();
   EXPECT_EQ(SYSPROCESS_IDLE, first.GetState());
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));
}

TEST_F(JarvoTest, AskingWhetherAServletTimedOutIsAnInternalError)
{
   JarvoServerInstance &js1 = Load(Server());
   JarvoServletProcessImpl &servlet = NewServlet(js1);
   // Core files are switched off inside the death test's child, so the expected abort leaves none
   // behind.
   EXPECT_DEATH(
       {
          struct rlimit noCore;
          noCore.rlim_cur = noCore.rlim_max = 0;
          setrlimit(RLIMIT_CORE, &noCore);
          servlet.IsExecTimedOut();
       },
       "NOT_REACHED .*JarvoServletProcessImpl");
}

TEST_F(JarvoTest, AServletsRunAsUserAppliesFromTheNextServerStart)
{
   // The test needs a nobody account on the machine.
   struct passwd *nobody = getpwnam("nobody");
   ASSERT_NE(nullptr, nobody);
   long nobodyUid = nobody->pw_uid;
   // The server runs from no file, so that any account can run it.
   JarvoServerInstance &js1 = Load("while :; do sleep 0.05; done");
   Seen seen1, seen2;
   JarvoServletProcessImpl &first = NewServlet(js1);
   JarvoServletProcessImpl &second = NewServlet(js1);
   ASSERT_TRUE(first.Exec("", {}, {}, Options(seen1)));
   // The second servlet's user is copied to the instance at once, but only a later server start
   // uses it.
   ASSERT_TRUE(second.Exec("", {}, {}, Options(seen2, "nobody")));
   EXPECT_EQ("nobody", js1.runAsUser);
   EXPECT_EQ(geteuid(), UidOf(js1.serverProcess->GetPid())) << "the running server keeps its user";

   ASSERT_TRUE(first.Kill(false, 10));
   ASSERT_TRUE(second.Kill(false, 10));
   ASSERT_TRUE(ServerEnded(js1));
   // An empty user leaves the instance's user as it was, so this restart runs as nobody.
   ASSERT_TRUE(first.Exec("", {}, {}, Options(seen1, "")));
   pid_t server = js1.serverProcess->GetPid();
   // The child changes its identity after the fork: wait for it.
   ASSERT_TRUE(Daemon::RunUntil([&] { return UidOf(server) == nobodyUid; }, 5));
   EXPECT_EQ("nobody", js1.runAsUser);
}

TEST_F(JarvoTest, TheServerRunsInItsInstanceCgroupAndWorkingDirectory)
{
   // Earlier tests of the program may have pointed the platform at sandboxes of their own.
   setenv(Platform::kSandboxVariable, (d.Root() + "/sandbox").c_str(), 1);
   ASSERT_TRUE(Platform::Init());
   // The cgroup root inside the sandbox. Each controller's system.slice is created here so the
   // instance's own group can be made under it.
   std::string root = Platform::CgroupRoot();
   for (const char *controller : {"memory", "cpuacct", "blkio"}) {
      MakeDirs(root + "/" + controller + "/system.slice");
   }
   std::string marks = d.Work() + "/marks";
   JarvoServerInstance &js1 = Load("pwd >> " + marks + "; while :; do sleep 0.05; done", "js1",
                                   "\"WorkingDir\":" + Q(d.ScriptDir()));
   Seen seen;
   ASSERT_TRUE(NewServlet(js1).Exec("", {}, {}, Options(seen)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return !Marks().empty(); }));
   EXPECT_EQ(d.ScriptDir() + "\n", Marks());
   pid_t server = js1.serverProcess->GetPid();
   for (const char *controller : {"memory", "cpuacct", "blkio"}) {
      // Each controller's cgroup.procs must hold exactly the server's pid.
      EXPECT_EQ(std::to_string(server),
                ReadFile(root + "/" + controller + "/system.slice/js1.service/cgroup.procs"))
          << controller;
   }
   struct stat info;
   EXPECT_NE(0,
             stat((root + "/memory/system.slice/js1.service/memory.limit_in_bytes").c_str(), &info))
       << "no memory limit";
   // Destroying the only servlet cancels it, which kills the server.
   servlets_.clear();
   ASSERT_TRUE(ServerEnded(js1));
   // Removes the instance's groups, first their files and then each directory.
   for (const char *controller : {"memory", "cpuacct", "blkio"}) {
      std::string dir = root + "/" + controller + "/system.slice/js1.service";
      RemoveEntries(dir);
      rmdir(dir.c_str());
   }
}

TEST_F(JarvoTest, AReloadLeavesTheRunningServerAloneAndAppliesAtItsNextStart)
{
   JarvoServerInstance &js1 = Load(Server("v1"));
   Seen seen;
   JarvoServletProcessImpl &servlet = NewServlet(js1);
   ASSERT_TRUE(servlet.Exec("", {}, {}, Options(seen)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "v1\n"; }));
   pid_t server = servlet.GetPid();
   WriteInstance("js1.json", "{\"Name\":\"js1\",\"StartCommand\":\"/bin/sh\","
                             "\"StartCommandArgs\":" +
                                 Sh(Server("v2")) + "}");
   // The reload leaves the running server alone: same state, same pid.
   ASSERT_TRUE(ReloadJarvoServers());
   Daemon::RunFor(0.2);
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));
   EXPECT_EQ(server, servlet.GetPid());

   ASSERT_TRUE(servlet.Kill(false, 10));
   ASSERT_TRUE(ServerEnded(js1));
   ASSERT_TRUE(servlet.Exec("", {}, {}, Options(seen)));
   // v1 appears at the first start and term when it stops, then v2 comes from the reloaded
   // arguments.
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "v1\nterm\nv2\n"; })) << Marks();
}

TEST_F(JarvoTest, AServerThatCannotBeStartedFailsTheServletAndTheNextStartTriesAgain)
{
   // A second instance, js0, serves the warm-up start, so js1's first start is the one made to
   // fail.
   for (const char *name : {"js0", "js1"}) {
      WriteInstance(std::string(name) + ".json",
                    "{\"Name\":" + Q(name) +
                        ",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":" + Sh(Server()) + "}");
   }
   ASSERT_TRUE(LoadJarvoServers());
   JarvoServerInstance &js1 = *FindJarvoServer("js1");
   JarvoServletProcessImpl &servlet = NewServlet(js1);
   JarvoServletProcessImpl &warmUp = NewServlet(*FindJarvoServer("js0"));
   // Each failed r check adds to the returned text, so an empty report means every check passed.
   std::string report = PevoTest::RunInChild([&] {
      PevoTest::Report r;
      Seen seen;
      LogCapture log;
      /*
       * The sanitizer checks an object's type through a pipe of its own the
       * first time it meets that type; a start that works meets them all now,
       * so that the check cannot fail for want of a descriptor below.
       */
      r.True("a start with descriptors to spare", warmUp.Exec("", {}, {}, Options(seen)));
      // Without a free descriptor no pipe can be made for the child.
      struct rlimit limit;
      getrlimit(RLIMIT_NOFILE, &limit);
      struct rlimit low = limit;
      // The limit drops to 256 and /dev/null is opened until open fails, so no descriptor is left
      // for the child's pipe.
      low.rlim_cur = 256;
      setrlimit(RLIMIT_NOFILE, &low);
      std::vector<int> held;
      for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) {
         held.push_back(fd);
      }
      bool started = servlet.Exec("/srv/app", {}, {}, Options(seen));
      for (int fd : held) {
         close(fd);
      }
      // The limit is restored before the checks, so the next start has descriptors again.
      setrlimit(RLIMIT_NOFILE, &limit);
      r.True("the start fails", !started);
      r.True("its message", log.Contains("Failed to start jarvo server js1. Servlet /srv/app\n"));
      r.Equal("state", SYSPROCESS_IDLE, servlet.GetState());
      r.True("not registered", js1.servlets.empty());
      // A failed start keeps the server record for the next attempt.
      r.True("the record stays", js1.serverProcess != nullptr);
      r.True("the next start works", servlet.Exec("/srv/app", {}, {}, Options(seen)));
      r.Equal("then registered", size_t{1}, js1.servlets.size());
      return r.text();
   });
   EXPECT_EQ("", report);
}

// ---- Cancelling and destroying servlets ----

TEST_F(JarvoTest, ACancelledServletIsNeverCompleted)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen seen1, seen2, seen3;
   JarvoServletProcessImpl &first = NewServlet(js1);
   JarvoServletProcessImpl &second = NewServlet(js1);
   JarvoServletProcessImpl &third = NewServlet(js1);
   ASSERT_TRUE(first.Exec("", {}, {}, Options(seen1)));
   ASSERT_TRUE(second.Exec("", {}, {}, Options(seen2)));
   ASSERT_TRUE(third.Exec("", {}, {}, Options(seen3)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));

   // Running, with others left: it leaves the set and the server runs on.
   first.Cancel();
   EXPECT_EQ(SYSPROCESS_IDLE, first.GetState());
   // Stopping, its completion posted: the completion is withdrawn.
   ASSERT_TRUE(second.Kill(false, 10));
   second.Cancel();
   EXPECT_EQ(SYSPROCESS_IDLE, second.GetState());
   Daemon::RunFor(0.2);
   EXPECT_EQ(0, seen1.exits);
   EXPECT_EQ(0, seen2.exits);
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));
   // Only the third servlet is still registered.
   EXPECT_EQ(std::set<JarvoServletProcessImpl *>{&third}, js1.servlets);

   // The last one: the server is killed, and its end tells nobody.
   third.Cancel();
   EXPECT_TRUE(js1.servlets.empty());
   ASSERT_TRUE(ServerEnded(js1));
   EXPECT_EQ("start\n", Marks());
   EXPECT_EQ(0, seen3.exits);
}

TEST_F(JarvoTest, DestroyingAServletLeavesNoRegistrationBehind)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen kept, gone, stopping;
   JarvoServletProcessImpl &survivor = NewServlet(js1);
   ASSERT_TRUE(survivor.Exec("", {}, {}, Options(kept)));
   auto registered = std::make_unique<JarvoServletProcessImpl>(js1);
   ASSERT_TRUE(registered->Exec("", {}, {}, Options(gone)));
   auto posted = std::make_unique<JarvoServletProcessImpl>(js1);
   ASSERT_TRUE(posted->Exec("", {}, {}, Options(stopping)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return Marks() == "start\n"; }));
   // Its completion is now posted but has not run yet.
   ASSERT_TRUE(posted->Kill(false, 10));

   registered.reset();
   posted.reset(); // before its posted completion ran
   EXPECT_EQ(std::set<JarvoServletProcessImpl *>{&survivor}, js1.servlets);
   // boundServlets counts the servlet objects alive for the instance, started or not; here only
   // the survivor is left.
   EXPECT_EQ(1, js1.boundServlets);
   Daemon::RunFor(0.2);
   EXPECT_EQ(0, gone.exits + stopping.exits);
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1)) << "others were still registered";

   // The server's end now reaches only the survivor (a dangling entry would be a
   // use after free under the sanitizer).
   ASSERT_EQ(0, kill(js1.serverProcess->GetPid(), SIGKILL));
   ASSERT_TRUE(ServerEnded(js1));
   EXPECT_EQ(1, kept.exits);
   EXPECT_EQ(0, gone.exits + stopping.exits);

   // Destroying the last registered servlet takes the server down with it.
   ASSERT_TRUE(survivor.Exec("", {}, {}, Options(kept)));
   servlets_.clear();
   EXPECT_TRUE(js1.servlets.empty());
   EXPECT_EQ(0, js1.boundServlets);
   ASSERT_TRUE(ServerEnded(js1));
}

TEST_F(JarvoTest, AServletStartedAgainIsNotEndedByTheCompletionOfItsEarlierRun)
{
   JarvoServerInstance &js1 = Load(Server());
   Seen seen1, seen2;
   JarvoServletProcessImpl &first = NewServlet(js1);
   ASSERT_TRUE(first.Exec("", {}, {}, Options(seen1)));
   ASSERT_TRUE(NewServlet(js1).Exec("", {}, {}, Options(seen2)));
   // The stop posts a completion. Starting again before it runs must not let that completion end
   // the new run.
   ASSERT_TRUE(first.Kill(false, 10));
   ASSERT_TRUE(first.Exec("", {}, {}, Options(seen1)));
   Daemon::RunFor(0.2);
   EXPECT_EQ(0, seen1.exits);
   EXPECT_EQ(SYSPROCESS_RUNNING, first.GetState());
   // Both the restarted servlet and the other one are registered.
   EXPECT_EQ(2u, js1.servlets.size());
}

// ---- Servlet services ----

class JarvoServiceTest : public JarvoTest
{
protected:
   void SetUp() override
   {
      JarvoTest::SetUp();
      // Hooks are recorded, so tests can count crash recoveries and check that plain stops run
      // none.
      SetServiceHooks(&hooks);
   }

   Service &MakeServlet(const std::string &name, const std::string &server = "js1",
                        const std::string &members = "")
   {
      // A servlet service file names its type and its instance; members adds keys such as
      // StopCommand.
      std::string json = "{\"Name\":" + Q(name) + ",\"Type\":\"JARVO_SERVLET\"," +
                         "\"JarvoServerName\":" + Q(server) +
                         (members.empty() ? "" : "," + members) + "}";
      EXPECT_TRUE(WriteFile(d.ServiceDir() + "/" + name + ".json", json));
      // Create returns null for a service it refuses, and EXPECT_TRUE then reports the JSON.
      std::unique_ptr<Service> service = Service::Create(name + ".json");
      EXPECT_TRUE(service) << json;
      services_.push_back(std::move(service));
      return *services_.back();
   }

   // Calls the given request through the member pointer and waits for its completion. It is true
   // only when exactly one code arrives and it equals expected.
   static bool Run(Service &service, void (Service::*request)(ServiceRequestCallback, void *),
                   uint32_t expected)
   {
      Outcome outcome;
      (service.*request)(Outcome::Record, &outcome);
      return Daemon::RunUntil([&] { return outcome.done(); }) &&
             outcome.codes == std::vector<uint32_t>{expected};
   }
   static pid_t PidOf(const Service &service)
   {
      ServiceStatus status;
      service.GetStatus(status);
      return status.pid;
   }

   RecordingHooks hooks;
};

TEST_F(JarvoServiceTest, AServletServiceGetsAServletOfItsInstanceOrFailsToLoad)
{
   JarvoServerInstance &js1 = Load(Server());
   Service &a = MakeServlet("a");
   // The service's main process is a servlet bound to js1.
   auto *servlet = dynamic_cast<JarvoServletProcessImpl *>(&a.GetMainProcess());
   ASSERT_NE(nullptr, servlet);
   EXPECT_EQ(&js1, &servlet->GetInstance());

   EXPECT_TRUE(
       WriteFile(d.ServiceDir() + "/b.json",
                 "{\"Name\":\"b\",\"Type\":\"JARVO_SERVLET\",\"JarvoServerName\":\"js2\"}"));
   LogCapture log;
   EXPECT_EQ(nullptr, Service::Create("b.json"));
   EXPECT_TRUE(log.Contains("Unknown JARVO server js2\n")) << log.Text();
   EXPECT_EQ(1, js1.boundServlets) << "the refused service's servlet is gone";
}

TEST_F(JarvoServiceTest, ServletsOfOneInstanceShareItsPidAndOnlyTheLastStopEndsIt)
{
   JarvoServerInstance &js1 = Load(Server());
   Service &a = MakeServlet("a");
   Service &b = MakeServlet("b");
   ASSERT_TRUE(Run(a, &Service::SetStart, 0));
   ASSERT_TRUE(Run(b, &Service::SetStart, 0));
   pid_t server = js1.serverProcess->GetPid();
   // Both services report the shared server's pid as their own.
   EXPECT_EQ(server, PidOf(a));
   EXPECT_EQ(server, PidOf(b));

   ASSERT_TRUE(Run(a, &Service::SetStop, 0));
   EXPECT_EQ(ServiceRunState::STOPPED, a.GetRunState());
   EXPECT_EQ(ServiceRunState::STARTED, b.GetRunState());
   EXPECT_EQ(SYSPROCESS_RUNNING, ServerState(js1));

   ASSERT_TRUE(Run(b, &Service::SetStop, 0));
   EXPECT_EQ(ServiceRunState::STOPPED, b.GetRunState());
   EXPECT_EQ(SYSPROCESS_EXITED, ServerState(js1));
   EXPECT_EQ("start\nterm\n", Marks());
   // Ordinary stops call no hook.
   EXPECT_TRUE(hooks.calls.empty()) << hooks.calls.front();
}

TEST_F(JarvoServiceTest, AStopCommandOfAServletServiceFallsBackToTheStopSignal)
{
   JarvoServerInstance &js1 = Load(Server());
   // /bin/true would succeed as a command, yet the server still gets SIGTERM and marks it, so the
   // stop signal was used.
   Service &a = MakeServlet("a", "js1", "\"StopCommand\":\"/bin/true\"");
   ASSERT_TRUE(Run(a, &Service::SetStart, 0));
   ASSERT_TRUE(Run(a, &Service::SetStop, 0));
   EXPECT_EQ(SYSPROCESS_EXITED, ServerState(js1));
   EXPECT_EQ("start\nterm\n", Marks());
}

TEST_F(JarvoServiceTest, AServerCrashRunsTheCrashRecoveryOfEveryServletService)
{
   JarvoServerInstance &js1 = Load(Server());
   std::vector<Service *> services;
   for (const char *name : {"a", "b", "c"}) {
      services.push_back(&MakeServlet(name));
      ASSERT_TRUE(Run(*services.back(), &Service::SetStart, 0)) << name;
   }
   ASSERT_EQ(0, kill(js1.serverProcess->GetPid(), SIGKILL));
   // Waits for one hook call per service.
   ASSERT_TRUE(Daemon::RunUntil([&] { return hooks.calls.size() == 3; })) << hooks.calls.size();
   for (Service *service : services) {
      EXPECT_EQ(ServiceRunState::STOPPED, service->GetRunState());
      // Each service is stopped, marked as a failed stop, and gets its own crash recovery.
      EXPECT_TRUE(service->IsFailStop());
      EXPECT_EQ(1, hooks.Count("crash-recovery " + service->GetName()));
   }
}

} // namespace
