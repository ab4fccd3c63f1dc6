// The service manager on the small daemon of ServiceHarness.h: service files
// with real /bin/sh commands, "profiles.json", the jarvo server directory, and
// a fixture that creates the manager and ends it (with every service) after
// each test.
#ifndef PEVO_TESTS_MANAGERHARNESS_H
#define PEVO_TESTS_MANAGERHARNESS_H

#include "ServiceBatch.h"
#include "ServiceHarness.h"
#include "ServiceManager.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

namespace ManagerTest
{

using namespace ServiceTest;

// What a batch reported: every callback, in order.
struct BatchOutcome {
   std::vector<uint32_t> codes;
   std::vector<std::string> texts;
   bool done() const { return !codes.empty(); }
   static void Record(uint32_t code, const std::string &failed, void *clientData)
   {
      BatchOutcome *outcome = static_cast<BatchOutcome *>(clientData);
      outcome->codes.push_back(code);
      outcome->texts.push_back(failed);
   }
   // The failed names of the only report, as a set (their order follows no rule).
   std::set<std::string> FailedNames() const
   {
      std::set<std::string> names;
      std::string text = texts.empty() ? "" : texts.back();
      size_t at = 0;
      while (!text.empty() && at <= text.size()) {
         size_t end = text.find(", ", at);
         names.insert(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
         if (end == std::string::npos) {
            break;
         }
         at = end + 2;
      }
      return names;
   }
};

class ManagerFixture : public ::testing::Test
{
protected:
   void SetUp() override
   {
      d.Open();
      d.Clean();
      Configure();
      mkdir(JarvoDir().c_str(), 0755);
      WriteFile(ProfilesFile(), "{}");
      Pevo::SetServiceHooks(&hooks);
   }
   void TearDown() override
   {
      if (!Daemon::RunUntil([] { return Pevo::ServiceBatch::liveCount == 0; })) {
         ADD_FAILURE() << "a batch never finished";
         return;
      }
      Pevo::ServiceManager::Destroy(); // cancels whatever still runs
      Daemon::RunUntil([] { return !Pevo::IsEventPublisherBusy(); });
      Pevo::SetServiceHooks(nullptr);
      d.Close();
   }

   /*
    * The configuration is one per process and a reload keeps what a file leaves
    * out, so every key a test of the manager changes is written each time.
    */
   void Configure(const std::map<std::string, std::string> &overrides = {})
   {
      std::map<std::string, std::string> keys = {
          {"ParallelServiceOperation", "true"},
          {"ParallelSvcOpThrottleLimit", "0"},
          {"ResetServiceFailCounterTime", "86400"},
      };
      for (const auto &entry : overrides) {
         keys[entry.first] = entry.second;
      }
      d.Configure(keys);
   }

   std::string JarvoDir() const { return d.ConfigDir() + "/jarvoServerInstanceCfgfiles"; }
   std::string ProfilesFile() const { return d.ConfigDir() + "/profiles.json"; }
   std::string Marks() const { return ReadFile(d.Work() + "/marks"); }
   std::string Mark(const std::string &word) const
   {
      return "echo " + word + " >> " + d.Work() + "/marks; ";
   }

   /*
    * Writes <name>.json: a service whose main process runs `script` under
    * /bin/sh, by default one that marks "start-<name>" and then sleeps until
    * it is stopped; `members` adds to the file.
    */
   void WriteService(const std::string &name, const std::string &members = "",
                     const std::string &script = "")
   {
      std::string body = script.empty() ? Mark("start-" + name) + "exec sleep 1000" : script;
      std::string json = "{\"Name\":" + Q(name) + ",\"StartCommand\":\"/bin/sh\"," +
                         "\"StartCommandArgs\":" + Sh(body) +
                         (members.empty() ? "" : "," + members) + "}";
      ASSERT_TRUE(WriteFile(d.ServiceDir() + "/" + name + ".json", json));
   }
   void WriteProfiles(const std::string &json) { ASSERT_TRUE(WriteFile(ProfilesFile(), json)); }

   Pevo::ServiceManager &Manager()
   {
      Pevo::ServiceManager *manager = Pevo::ServiceManager::Create();
      if (manager == nullptr) {
         ADD_FAILURE() << "the manager was not created";
         throw std::runtime_error("no manager");
      }
      return *manager;
   }
   Pevo::Service &Find(const std::string &name)
   {
      Pevo::Service *service = Manager().FindService(name);
      if (service == nullptr) {
         ADD_FAILURE() << name << " is not loaded";
         throw std::runtime_error("no service");
      }
      return *service;
   }
   std::vector<std::string> Names(const std::vector<Pevo::Service *> *services)
   {
      std::vector<std::string> names;
      if (services != nullptr) {
         for (const Pevo::Service *service : *services) {
            names.push_back(service->GetName());
         }
      }
      return names;
   }

   Daemon &d = Daemon::Get();
   RecordingHooks hooks;
};

// JSON members: a dependency list, a stop-before list, a startup type, a command pair.
inline std::string DependsOn(const std::string &names)
{
   return "\"DependsOn\":[" + names + "]";
}
inline std::string StopBefore(const std::string &names)
{
   return "\"StopBefore\":[" + names + "]";
}
inline std::string Startup(const std::string &type)
{
   return "\"StartupType\":" + Q(type);
}
inline std::string Command(const std::string &key, const std::string &script)
{
   return "\"" + key + "Command\":\"/bin/sh\",\"" + key + "CommandArgs\":" + Sh(script);
}

} // namespace ManagerTest

#endif
