// A small daemon for the service tests: a configuration and data directory in a
// temporary directory, the real poll loop, the pid table with a reaper on a short
// timer, the sandboxed platform, and a fake event-publisher interpreter (a shell
// script that appends its arguments to a file). Services run real /bin/sh children.
#ifndef PEVO_TESTS_SERVICEHARNESS_H
#define PEVO_TESTS_SERVICEHARNESS_H

#include "EventPublisher.h"
#include "PevoConfig.h"
#include "Service.h"
#include "ServiceHooks.h"
#include "SysProcess.h"
#include "JsonQuote.h"
#include "TempDir.h"
#include "hostinfo.h"
#include "platform/Platform.h"
#include "pollDefault.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ServiceTest
{

using PevoTest::ReadFile;
using PevoTest::WriteFile;

/*
 * The daemon configuration is one object per process, so every test of the
 * program shares one directory; SetUp empties what a test may have left and
 * opens the poll loop, TearDown closes it.
 */
class Daemon
{
public:
   static Daemon &Get()
   {
      static Daemon daemon; // its directory goes when the program ends
      return daemon;
   }

   std::string Root() const { return dir_.path(); }
   std::string ConfigDir() const { return dir_.File("cfg"); }
   std::string ServiceDir() const { return dir_.File("cfg/svcCfgfiles"); }
   std::string StatsDir() const { return dir_.File("data/.svcStats"); }
   std::string ScriptDir() const { return dir_.File("scripts"); }
   std::string PublisherLog() const { return dir_.File("publisher.log"); }
   std::string Work() const { return dir_.File("work"); }

   // Writes config.json from the base settings and `overrides`, and reloads it.
   void Configure(const std::map<std::string, std::string> &overrides = {})
   {
      std::map<std::string, std::string> keys = {
          {"AdditionalServiceStartTimeout", "60"},
          {"DumpLiveCoreOnApiHealthFail", "false"},
          {"RecoverOnServiceHealthFail", "true"},
          {"RecoverOnServiceCrash", "true"},
          {"DefaultForceKillTimeoutSec", "30"},
          {"EventPublisherScriptDir", "\"" + ScriptDir() + "\""},
      };
      for (const auto &entry : overrides) {
         keys[entry.first] = entry.second;
      }
      std::string text = "{";
      for (const auto &entry : keys) {
         text += (text.size() > 1 ? "," : "") + ("\"" + entry.first + "\":") + entry.second;
      }
      WriteFile(dir_.File("cfg/config.json"), text + "}");
      if (Pevo::PevoConfig::Get() == nullptr) {
         Pevo::PevoConfig::Create(ConfigDir(), dir_.File("data"));
      } else {
         Pevo::PevoConfig::Get()->Reload();
      }
   }

   // A test's own poll loop (as other modules' tests do), the pid table and the reaper.
   void Open()
   {
      // Other tests of the program may have pointed the sandbox elsewhere.
      setenv(Pevo::Platform::kSandboxVariable, dir_.File("sandbox").c_str(), 1);
      Pevo::Platform::Init();
      Poll_InitDefault();
      Pevo::CreatePidTable();
      Poll_AddTimer(Reap, nullptr, 10000, true, nullptr);
   }
   // Call once nothing of the test runs any more (services gone, publisher idle).
   void Close()
   {
      Poll_RemoveTimer(Reap, nullptr, true);
      Poll_Exit();
   }

   // Empties the service, statistics, work directories and the publisher's log.
   void Clean()
   {
      for (const std::string &dir : {ServiceDir(), StatsDir(), Work()}) {
         RemoveTree(dir);
         mkdir(dir.c_str(), 0755);
      }
      WriteFile(PublisherLog(), "");
      setenv("KORVEL_PYTHON_BIN", (ScriptDir() + "/fake-python").c_str(), 1);
   }

   // Runs single passes of the main poll loop until done() or the time is up.
   static bool RunUntil(const std::function<bool()> &done, double maxSeconds = 20)
   {
      uint64_t deadline = Hostinfo_MonotonicTimeNs() + static_cast<uint64_t>(maxSeconds * 1e9);
      while (!done()) {
         if (Hostinfo_MonotonicTimeNs() > deadline) {
            return false;
         }
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 10000);
      }
      return true;
   }
   static void RunFor(double seconds)
   {
      RunUntil([] { return false; }, seconds);
   }

   // Every publisher run so far: each is its argument list (the script path first).
   std::vector<std::vector<std::string>> PublisherRuns() const
   {
      std::vector<std::vector<std::string>> runs;
      std::string text = ReadFile(PublisherLog());
      size_t at = 0;
      while (at < text.size()) {
         size_t end = text.find('\n', at);
         std::string line = text.substr(at, end - at);
         at = end == std::string::npos ? text.size() : end + 1;
         if (line == "RUN") {
            runs.emplace_back();
         } else if (!runs.empty()) {
            runs.back().push_back(line);
         }
      }
      return runs;
   }

private:
   Daemon()
   {
      for (const char *sub :
           {"cfg", "cfg/svcCfgfiles", "data", "data/.svcStats", "scripts", "sandbox", "work"}) {
         mkdir(dir_.File(sub).c_str(), 0755);
      }
      setenv(Pevo::Platform::kSandboxVariable, dir_.File("sandbox").c_str(), 1);
      Pevo::Platform::Init();
      // The fake interpreter: one "RUN" line, then each argument on a line of its own.
      // It exits with the code in the file "fail" and first sleeps while the file "hold" exists.
      std::string script = "#!/bin/sh\n"
                           "log='" +
                           PublisherLog() +
                           "'\n"
                           "{ echo RUN; for a in \"$@\"; do echo \"$a\"; done; } >> \"$log\"\n"
                           "while [ -e '" +
                           dir_.File("scripts/hold") +
                           "' ]; do sleep 0.05; done\n"
                           "[ -e '" +
                           dir_.File("scripts/fail") +
                           "' ] && exit 1\n"
                           "exit 0\n";
      WriteFile(dir_.File("scripts/fake-python"), script);
      chmod(dir_.File("scripts/fake-python").c_str(), 0755);
      Configure();
   }

   // The daemon learns of ended children from SIGCHLD; a short timer does here.
   static void Reap(void *) { Pevo::ReapChildren(); }

   static void RemoveTree(const std::string &path)
   {
      DIR *dir = opendir(path.c_str());
      if (dir == nullptr) {
         unlink(path.c_str());
         return;
      }
      while (struct dirent *entry = readdir(dir)) {
         std::string name = entry->d_name;
         if (name != "." && name != "..") {
            RemoveTree(path + "/" + name);
         }
      }
      closedir(dir);
      rmdir(path.c_str());
   }

   PevoTest::TempDir dir_;
};

// Records what a service asks of the rest of the daemon.
class RecordingHooks : public Pevo::ServiceHooks
{
public:
   std::vector<std::string> calls;
   bool shutdown = false;

   void RecoverFromCrash(Pevo::Service &service) override
   {
      calls.push_back("crash-recovery " + service.GetName());
   }
   void RecoverFromHealthFail(Pevo::Service &service) override
   {
      calls.push_back("health-recovery " + service.GetName());
   }
   void HandleSystemFailure(const std::string &name) override
   {
      calls.push_back("system-failure " + name);
   }
   bool IsShutdownStarted() override { return shutdown; }
   int Count(const std::string &call) const
   {
      int n = 0;
      for (const std::string &c : calls) {
         n += c == call;
      }
      return n;
   }
};

// What a requester was told: every code in order.
struct Outcome {
   std::vector<uint32_t> codes;
   bool done() const { return !codes.empty(); }
   static void Record(uint32_t code, Pevo::Service *, void *clientData)
   {
      static_cast<Outcome *>(clientData)->codes.push_back(code);
   }
};

using PevoTest::Q;

// The arguments ["-c", script] as a JSON list, for commands run by /bin/sh.
inline std::string Sh(const std::string &script)
{
   return "[\"-c\"," + Q(script) + "]";
}

} // namespace ServiceTest

#endif
