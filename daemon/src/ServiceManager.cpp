// Loading the services, profiles and stop-before relations, the dependency checks, and the
// operations over all services. Batches are in ServiceBatch.cpp.
#include "ServiceManager.h"

#include "ConfigDirectory.h"
#include "JarvoServers.h"
#include "JsonUtil.h"
#include "PevoConfig.h"
#include "Recovery.h"
#include "Service.h"
#include "ServiceBatch.h"
#include "log.h"
#include "panic.h"

#include <algorithm>

namespace Pevo
{

namespace
{

// Create fills it once and returns it while it exists; Destroy resets it.
std::unique_ptr<ServiceManager> gManager;

const char kAllProfile[] = "ALL";
const char kJsonSuffix[] = ".json";
// A .json file with this prefix holds a service's saved run state, so LoadServices does not read
// it as a service config.
const char kRunStatePrefix[] = ".state_";

bool Contains(const std::vector<std::string> &names, const std::string &name)
{
   return std::find(names.begin(), names.end(), name) != names.end();
}

/*
 * A depth-first search over one relation between services ("DependsOn" or
 * "StopBefore") that stops at the first cycle and logs it once. Names that are
 * not loaded services lead nowhere.
 */
class CycleSearch
{
public:
   // Either Service::GetDependencies or Service::GetStopBefore; both return the names that one
   // service points at.
   typedef const std::vector<std::string> &(Service::*Relation)() const;

   CycleSearch(const std::map<std::string, std::unique_ptr<Service>> &services, Relation relation,
               const char *message)
       : services_(services), relation_(relation), message_(message)
   {
   }

   // Searches from each service not yet finished, in the map's name order, and stops at the first
   // cycle; returns true when one was found.
   bool Run()
   {
      for (const auto &entry : services_) {
         if (found_) {
            break;
         }
         if (!Contains(finished_, entry.first)) {
            VisitDependency(entry.first);
         }
      }
      return found_;
   }

private:
   // path_ holds the names on the current recursion stack, so a name met again while on it closes
   // a cycle. Example: A depends on B and B on A; visiting A pushes A, then visits B and pushes B;
   // B's next name, A, is on the path, so "B <-> A" is logged.
   void VisitDependency(const std::string &name)
   {
      path_.push_back(name);
      // at() cannot throw here: Run passes map keys, and recursion follows only names that
      // services_ contains.
      const Service &service = *services_.at(name);
      for (const std::string &next : (service.*relation_)()) {
         if (found_) {
            break;
         }
         // A service naming itself also lands here, since its own name is already on the path.
         if (Contains(path_, next)) {
            Log_Write(VMW_LOG_ERROR, message_, name.c_str(), next.c_str());
            found_ = true;
         } else if (!Contains(finished_, next) && services_.count(next) != 0) {
            VisitDependency(next);
         }
      }
      // Once finished, a name is never searched again, neither from Run nor from another branch.
      finished_.push_back(name);
      // The name sits on the path only once, because a name already on the path is never visited
      // again.
      path_.erase(std::find(path_.begin(), path_.end(), name));
   }

   const std::map<std::string, std::unique_ptr<Service>> &services_;
   Relation relation_;
   const char *message_;
   std::vector<std::string> path_;
   std::vector<std::string> finished_;
   // Once set, every loop stops, so at most one cycle is logged per search.
   bool found_ = false;
};

// The rank of a startup type: DISABLED below MANUAL below AUTOMATIC.
int Rank(StartupType type)
{
   switch (type) {
   case StartupType::DISABLED:
      return 0;
   case StartupType::MANUAL:
      return 1;
   default:
      // AUTOMATIC, and any other value, ranks highest.
      return 2;
   }
}

} // namespace

bool IsStartupTypeConflict(StartupType service, StartupType dependency)
{
   // Example: an AUTOMATIC service (rank 2) depending on a MANUAL one (rank 1) conflicts; a MANUAL
   // service depending on an AUTOMATIC one does not.
   return Rank(service) > Rank(dependency);
}

// ---- Creation ----

ServiceManager *ServiceManager::Create()
{
   // Later calls return the existing manager without loading again.
   if (gManager) {
      return gManager.get();
   }
   std::unique_ptr<ServiceManager> manager(new ServiceManager());
   if (!manager->Load()) {
      // gManager stays empty on failure, so the next Create loads from scratch.
      return nullptr; // destroying it empties the profiles, then the services
   }
   // Built only after a successful Load, from services_ as it finally stands.
   manager->BuildStopBefore();
   gManager = std::move(manager);
   return gManager.get();
}

void ServiceManager::Destroy()
{
   // Batches keep raw pointers to the manager and its services, so VERIFY refuses to destroy it
   // while any batch is alive.
   VERIFY(ServiceBatch::liveCount == 0);
   gManager.reset();
}

ServiceManager::~ServiceManager()
{
   // Profiles and stopBefore_ hold raw Service pointers owned by services_, so they are emptied
   // before the services themselves.
   profiles_.clear();
   stopBefore_.clear();
   services_.clear();
}

// An unreadable config directory or profiles file fails the load, while a bad or duplicate service
// file is only skipped and the checks in ValidateServices only log.
bool ServiceManager::Load()
{
   if (!LoadJarvoServers()) {
      return false;
   }
   std::string dir = PevoConfig::Get()->GetServiceConfigDir();
   std::vector<std::string> fileNames;
   if (!ListConfigDirectory(dir, fileNames)) {
      Log_Write(VMW_LOG_ERROR, "Failed to read directory %s.\n", dir.c_str());
      return false;
   }
   LoadServices(fileNames);
   ValidateServices();
   if (!LoadProfiles()) {
      return false;
   }
   std::vector<Service *> all;
   // Map order, so names_ and the ALL profile both list the services sorted by name.
   for (const auto &entry : services_) {
      all.push_back(entry.second.get());
      names_.push_back(entry.first);
   }
   // emplace does not replace, so an "ALL" member of the profiles file wins over this list.
   profiles_.emplace(kAllProfile, std::move(all)); // a member "ALL" of the file stays
   return true;
}

void ServiceManager::LoadServices(const std::vector<std::string> &fileNames)
{
   for (const std::string &file : fileNames) {
      // The last dot decides, so "a.b.json" is read and "x.json.bak" is skipped.
      size_t dot = file.rfind('.');
      if (dot == std::string::npos || file.compare(dot, std::string::npos, kJsonSuffix) != 0) {
         Log_Write(VMW_LOG_DEBUG_00, "Skipping file %s as it does not ends with .json\n",
                   file.c_str());
         continue;
      }
      // sizeof counts the terminating null, hence the minus one.
      if (file.compare(0, sizeof kRunStatePrefix - 1, kRunStatePrefix) == 0) {
         Log_Write(VMW_LOG_DEBUG_00,
                   "Skipping file %s as it stores run time state of the service.\n", file.c_str());
         continue;
      }
      std::unique_ptr<Service> service = Service::Create(file);
      if (!service) {
         Log_Warning("Failed to add service %s.\n", file.c_str());
         continue;
      }
      /*
       * Names are the keys of every table and of every request, so a second
       * file claiming a loaded name cannot be told apart from the first: it
       * is left out, and the daemon goes on with the service it has.
       */
      auto loaded = services_.find(service->GetName());
      if (loaded != services_.end()) {
         Log_Write(VMW_LOG_ERROR,
                   "Service %s of file %s is already loaded from file %s. Ignoring the file.\n",
                   service->GetName().c_str(), file.c_str(),
                   loaded->second->GetConfigFileName().c_str());
         continue;
      }
      Log_Info("Adding service %s.\n", service->GetName().c_str());
      // The key is copied into a local before ownership of the service moves into the map.
      std::string name = service->GetName();
      services_.emplace(name, std::move(service));
   }
}

void ServiceManager::ValidateServices() const
{
   // The cycle search runs only when every dependency exists and no startup types conflict.
   if (CheckDependencies()) {
      CheckDependencyCycles();
   }
   // A stop-before cycle would hold a STOP batch forever; batches break it, but say so here.
   CheckStopBeforeCycles();
}

bool ServiceManager::LoadProfiles()
{
   rapidjson::Document document;
   if (!ReadJsonFile(document, PevoConfig::Get()->GetProfilesFile())) {
      return false;
   }
   std::vector<std::string> profileNames;
   GetMemberNames(document, profileNames);
   for (const std::string &profile : profileNames) {
      // A repeated member: the first one stays (and the getter would read it again anyway).
      if (profiles_.count(profile) != 0) {
         continue;
      }
      std::vector<std::string> names;
      GetStringArray(document, profile.c_str(), false, names);
      std::vector<Service *> members;
      for (const std::string &name : names) {
         // FindService logs an error for an unknown name as well, so an unknown member also logs
         // this warning.
         Service *service = FindService(name);
         if (service == nullptr) {
            Log_Warning("Invalid service %s in profile %s. Ignoring.\n", name.c_str(),
                        profile.c_str());
            continue;
         }
         members.push_back(service);
      }
      profiles_.emplace(profile, std::move(members));
   }
   return true;
}

// Inverts the relation: when A's StopBefore names B, A goes into stopBefore_["B"], so a STOP batch
// holds B until A has finished. Names that are not loaded services still get an entry.
void ServiceManager::BuildStopBefore()
{
   for (const auto &entry : services_) {
      for (const std::string &name : entry.second->GetStopBefore()) {
         stopBefore_[name].push_back(entry.second.get());
      }
   }
}

// ---- Checks ----

bool ServiceManager::CheckDependencies() const
{
   // The loops go on after a failure, so every missing dependency and every conflict is logged,
   // not just the first.
   bool passed = true;
   for (const auto &entry : services_) {
      const Service &service = *entry.second;
      for (const std::string &name : service.GetDependencies()) {
         // Lookup rather than FindService, so only the message below is logged.
         Service *dependency = Lookup(name);
         if (dependency == nullptr) {
            Log_Write(VMW_LOG_ERROR, "Dependent service %s of service %s not found!\n",
                      name.c_str(), service.GetName().c_str());
            passed = false;
            continue;
         }
         if (IsStartupTypeConflict(service.GetStartupType(), dependency->GetStartupType())) {
            Log_Write(VMW_LOG_ERROR,
                      "Startup type of service %s is %s while startup type of dependent service "
                      "%s is %s.\n",
                      service.GetName().c_str(), StartupTypeName(service.GetStartupType()),
                      name.c_str(), StartupTypeName(dependency->GetStartupType()));
            passed = false;
         }
      }
   }
   return passed;
}

bool ServiceManager::CheckDependencyCycles() const
{
   return CycleSearch(services_, &Service::GetDependencies,
                      "Following dependency %s <-> %s introduces a cycle.\n")
       .Run();
}

bool ServiceManager::CheckStopBeforeCycles() const
{
   return CycleSearch(services_, &Service::GetStopBefore,
                      "Following stop-before relation %s <-> %s introduces a cycle.\n")
       .Run();
}

// ---- Look-ups ----

Service *ServiceManager::Lookup(const std::string &name) const
{
   auto it = services_.find(name);
   return it == services_.end() ? nullptr : it->second.get();
}

Service *ServiceManager::FindService(const std::string &name) const
{
   Service *service = Lookup(name);
   if (service == nullptr) {
      Log_Write(VMW_LOG_ERROR, "Service %s not found.\n", name.c_str());
   }
   return service;
}

// The views point into names_ and stay valid as long as the manager lives.
void ServiceManager::ListServiceNames(std::vector<std::string_view> &out) const
{
   out.insert(out.end(), names_.begin(), names_.end());
}

void ServiceManager::ListServiceNames(std::vector<std::string> &out) const
{
   std::vector<std::string_view> names;
   ListServiceNames(names);
   out.insert(out.end(), names.begin(), names.end());
}

bool ServiceManager::IsServiceInProfile(const std::string &serviceName,
                                        const std::string &profile) const
{
   const std::vector<Service *> *members = GetProfile(profile);
   // A linear match by name; an unknown profile gives false.
   return members != nullptr &&
          std::any_of(members->begin(), members->end(),
                      [&](const Service *service) { return service->GetName() == serviceName; });
}

const std::vector<Service *> *ServiceManager::GetProfile(const std::string &profile) const
{
   auto it = profiles_.find(profile);
   return it == profiles_.end() ? nullptr : &it->second;
}

// Null when no loaded service names this one in its StopBefore.
const std::vector<Service *> *ServiceManager::GetStopBefore(const std::string &name) const
{
   auto it = stopBefore_.find(name);
   return it == stopBefore_.end() ? nullptr : &it->second;
}

// ---- Operations over all services ----

bool ServiceManager::ReloadAll()
{
   bool ok = ReloadJarvoServers();
   for (const auto &entry : services_) {
      // ok stands on the right so every service reloads even after one has failed.
      ok = entry.second->ReloadConfig() && ok;
   }
   return ok;
}

bool ServiceManager::ResetAllFailCounters()
{
   bool ok = true;
   for (const auto &entry : services_) {
      ResetFailCounters(*entry.second);
      // Counters are reset for every service even when saving one fails.
      ok = entry.second->SaveStats() && ok;
   }
   return ok;
}

void ServiceManager::ResetExpiredFailCounters()
{
   for (const auto &entry : services_) {
      // Only the counters whose reset is due are cleared, and nothing is saved here.
      if (IsFailCounterResetDue(*entry.second)) {
         ResetFailCounters(*entry.second);
      }
   }
}

bool ServiceManager::SaveAllStats()
{
   bool ok = true;
   for (const auto &entry : services_) {
      ok = entry.second->SaveStats() && ok;
   }
   return ok;
}

} // namespace Pevo
