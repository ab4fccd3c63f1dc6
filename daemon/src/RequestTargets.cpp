// The targets in force. Until the service manager is part of the daemon, the default
// knows no services and no profiles.
#include "RequestTargets.h"

#include "log.h"

namespace Pevo
{

namespace
{

class NoServiceManager : public RequestTargets
{
public:
   Service *FindService(const std::string &name) override
   {
      Log_Write(2, "Service %s not found.\n", name.c_str());
      return nullptr;
   }
   void ListServiceNames(std::vector<std::string> &) override {}
   void BatchStart(const std::string &, bool, bool, BatchDoneCallback done,
                   void *clientData) override
   {
      Unknown(done, clientData);
   }
   void BatchStop(const std::string &, bool, bool, BatchDoneCallback done,
                  void *clientData) override
   {
      Unknown(done, clientData);
   }
   void BatchApiHealth(const std::string &, bool, bool, BatchDoneCallback done,
                       void *clientData) override
   {
      Unknown(done, clientData);
   }
   bool ReloadAll() override { return true; }
   bool ResetAllFailCounters() override { return true; }
   bool SaveAllStats() override { return true; }

private:
   // 10: unknown_profile, as the manager answers for a profile it does not have.
   static void Unknown(BatchDoneCallback done, void *clientData)
   {
      if (done != nullptr) {
         done(10, std::string(), clientData);
      }
   }
};

NoServiceManager gDefaultTargets;
RequestTargets *gTargets = &gDefaultTargets;

} // namespace

RequestTargets &GetRequestTargets()
{
   return *gTargets;
}

void SetRequestTargets(RequestTargets *targets)
{
   gTargets = targets != nullptr ? targets : &gDefaultTargets;
}

} // namespace Pevo
