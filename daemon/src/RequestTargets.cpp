// The targets in force; by default the service manager.
#include "RequestTargets.h"

#include "PevoProtocol.h"

namespace Pevo
{

namespace
{

/*
 * Start-up ends the daemon when the manager cannot be created, so Create
 * finds it; should it not, requests are answered as failures, not crashes.
 */
class ManagerTargets : public RequestTargets
{
public:
   // Each call asks ServiceManager::Create for the manager rather than caching it; a missing
   // manager reads as an unknown service.
   Service *FindService(const std::string &name) override
   {
      ServiceManager *manager = ServiceManager::Create();
      return manager != nullptr ? manager->FindService(name) : nullptr;
   }
   void ListServiceNames(std::vector<std::string_view> &names) override
   {
      // With no manager, `names` is left as the caller passed it.
      if (ServiceManager *manager = ServiceManager::Create()) {
         manager->ListServiceNames(names);
      }
   }
   void BatchStart(const std::string &profile, bool ignoreFail, bool parallel,
                   BatchDoneCallback done, void *clientData) override
   {
      // When Manager returns null it has already reported the failure to `done`, so the caller's
      // completion still runs.
      if (ServiceManager *manager = Manager(done, clientData)) {
         manager->BatchStart(profile, ignoreFail, parallel, done, clientData);
      }
   }
   void BatchStop(const std::string &profile, bool ignoreFail, bool parallel,
                  BatchDoneCallback done, void *clientData) override
   {
      if (ServiceManager *manager = Manager(done, clientData)) {
         manager->BatchStop(profile, ignoreFail, parallel, done, clientData);
      }
   }
   void BatchApiHealth(const std::string &profile, bool ignoreFail, bool parallel,
                       BatchDoneCallback done, void *clientData) override
   {
      if (ServiceManager *manager = Manager(done, clientData)) {
         manager->BatchApiHealth(profile, ignoreFail, parallel, done, clientData);
      }
   }
   bool ReloadAll() override
   {
      ServiceManager *manager = ServiceManager::Create();
      // False both when there is no manager and when the manager's reload fails.
      return manager != nullptr && manager->ReloadAll();
   }
   bool ResetAllFailCounters() override
   {
      ServiceManager *manager = ServiceManager::Create();
      return manager != nullptr && manager->ResetAllFailCounters();
   }
   bool SaveAllStats() override
   {
      ServiceManager *manager = ServiceManager::Create();
      return manager != nullptr && manager->SaveAllStats();
   }

private:
   // The manager, or null after `done` has been told of the failure.
   static ServiceManager *Manager(BatchDoneCallback done, void *clientData)
   {
      ServiceManager *manager = ServiceManager::Create();
      // With a null `done`, a missing manager goes unreported.
      if (manager == nullptr && done != nullptr) {
         done(PEVO_STATUS_SYSTEM_ERROR, std::string(), clientData);
      }
      return manager;
   }
};

ManagerTargets gDefaultTargets;
// Never null: SetRequestTargets maps null back to the default.
RequestTargets *gTargets = &gDefaultTargets;

} // namespace

RequestTargets &GetRequestTargets()
{
   return *gTargets;
}

void SetRequestTargets(RequestTargets *targets)
{
   // The pointer is stored, not owned: the object must outlive its installation. Passing null
   // restores the manager-backed default.
   gTargets = targets != nullptr ? targets : &gDefaultTargets;
}

} // namespace Pevo
