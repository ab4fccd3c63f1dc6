/*
 * ServiceManager.h -- the daemon's single owner of all services: it loads one
 * Service per file of "svcCfgfiles", the profiles of "profiles.json" (plus the
 * implicit "ALL") and the stop-before relations, checks the dependencies, and
 * runs what concerns many services at once: look-ups, reload, fail-counter
 * resets, statistics, and batches (ServiceBatch.cpp).
 *
 * A batch applies START, STOP or API_HEALTH to every member of a profile:
 * starts and health checks in "DependsOn" order, stops in "StopBefore" order,
 * launched from the main loop, and reports once through its BatchDoneCallback
 * with a PevoStatusCode number and the ", "-joined names of the failed members.
 * Everything runs on the daemon's main thread.
 */
#ifndef PEVO_SERVICEMANAGER_H
#define PEVO_SERVICEMANAGER_H

#include "ServiceEnums.h"
#include "ServiceHooks.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pevo
{

class Service;
struct ServiceBatch;

enum class BatchOp : uint32_t { START = 0, STOP = 1, API_HEALTH = 2 };
// "START", "STOP", "API_HEALTH"; "UNKNOWN" for any other value.
const char *BatchOpName(BatchOp op);

// (status code, failed services joined by ", ", client data); called exactly once per batch.
typedef void (*BatchDoneCallback)(uint32_t code, const std::string &failedServices,
                                  void *clientData);

// DISABLED ranks below MANUAL below AUTOMATIC: a service may not outrank a dependency.
bool IsStartupTypeConflict(StartupType service, StartupType dependency);

class ServiceManager
{
public:
   // The manager, created by the first call that succeeds; null (and nothing kept but the
   // jarvo servers) when a directory cannot be listed or "profiles.json" cannot be read.
   static ServiceManager *Create();
   // The daemon never unloads the manager; tests do, when no batch runs any more.
   static void Destroy();

   Service *FindService(const std::string &name) const;        // null, with an error, on a miss
   void ListServiceNames(std::vector<std::string> &out) const; // appended in byte-wise order
   // The same, as views of the manager's own names: valid until the services are loaded again.
   void ListServiceNames(std::vector<std::string_view> &out) const;
   bool IsServiceInProfile(const std::string &serviceName, const std::string &profile) const;
   // A profile's services in their order, or null when there is no such profile.
   const std::vector<Service *> *GetProfile(const std::string &profile) const;
   // The services to stop before `name` stops, or null when none are.
   const std::vector<Service *> *GetStopBefore(const std::string &name) const;

   // Each is true only when every step succeeded; a failing step does not stop the others.
   bool ReloadAll();
   bool ResetAllFailCounters(); // and saves every service's statistics
   void ResetExpiredFailCounters();
   bool SaveAllStats();

   // Batches over a profile. An unknown profile is answered at once with 10 (unknown_profile).
   void BatchStart(const std::string &profile, bool ignoreFail, bool parallel,
                   BatchDoneCallback callback, void *clientData);
   void BatchStop(const std::string &profile, bool ignoreFail, bool parallel,
                  BatchDoneCallback callback, void *clientData);
   void BatchApiHealth(const std::string &profile, bool ignoreFail, bool parallel,
                       BatchDoneCallback callback, void *clientData);

   // The checks run at creation; they only log what they find. True: nothing found.
   bool CheckDependencies() const;
   bool CheckDependencyCycles() const; // true when a cycle was found
   bool CheckStopBeforeCycles() const; // true when a cycle was found

   ~ServiceManager();

private:
   ServiceManager() = default;
   bool Load();
   void LoadServices(const std::vector<std::string> &fileNames);
   bool LoadProfiles();
   void BuildStopBefore();
   void ValidateServices() const;
   Service *Lookup(const std::string &name) const; // FindService without the error

   // The batch engine (ServiceBatch.cpp).
   void RunBatch(BatchOp op, const std::string &profile, bool ignoreFail, bool parallel,
                 BatchDoneCallback callback, void *clientData);
   void ExecuteBatchOp(ServiceBatch *batch, BatchOp op, const std::vector<Service *> &services,
                       bool ignoreFail, bool parallel, BatchDoneCallback callback,
                       void *clientData);
   void ScheduleBatchOp(ServiceBatch *batch);
   void CollectStartReady(ServiceBatch *batch, std::vector<Service *> &ready) const;
   void CollectStopReady(ServiceBatch *batch, std::vector<Service *> &ready) const;
   void CollectStopCycle(ServiceBatch *batch, std::vector<Service *> &ready) const;
   void FailBlockedMembers(ServiceBatch *batch) const;
   static void ExecuteOpOnService(void *job);
   static void OnBatchServiceDone(uint32_t code, Service *service, void *batch);
   static void FinishBatchOp(ServiceBatch *batch);

   std::map<std::string, std::unique_ptr<Service>> services_; // by name, byte-wise order
   // The same names side by side: every list request reads them all, and walking the map's
   // nodes for that costs a cache miss a name.
   std::vector<std::string> names_;
   std::map<std::string, std::vector<Service *>> profiles_;
   std::map<std::string, std::vector<Service *>> stopBefore_;
};

} // namespace Pevo

#endif
