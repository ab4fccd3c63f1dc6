// STAND-IN service manager: no services, batches that complete on the next loop pass.
#include "ServiceManager.h"

#include "log.h"
#include "pollDefault.h"

namespace Pevo
{

namespace
{

struct StandInBatch {
   const char *opName;
   BatchDoneCallback callback;
   void *clientData;
};

void FinishBatch(void *clientData)
{
   StandInBatch *batch = static_cast<StandInBatch *>(clientData);
   Log_Info("Successfully executed service batch operation %s.\n", batch->opName);
   if (batch->callback != nullptr) {
      batch->callback(0, std::string(), batch->clientData);
   }
   delete batch;
}

void RunBatch(const char *opName, bool ignoreFail, BatchDoneCallback callback, void *clientData)
{
   Log_Info("Executing service batch op %s. IgnoreFail=%d, service count=%lu\n", opName,
            ignoreFail ? 1 : 0, 0UL);
   Poll_AddTimer(FinishBatch, new StandInBatch{opName, callback, clientData}, 0, false, nullptr);
}

} // namespace

ServiceManager *ServiceManager::Create()
{
   static ServiceManager manager;
   return &manager;
}

void ServiceManager::BatchStart(const std::string &, bool ignoreFail, bool,
                                BatchDoneCallback callback, void *clientData)
{
   RunBatch("START", ignoreFail, callback, clientData);
}

void ServiceManager::BatchStop(const std::string &, bool ignoreFail, bool,
                               BatchDoneCallback callback, void *clientData)
{
   RunBatch("STOP", ignoreFail, callback, clientData);
}

void ServiceManager::BatchApiHealth(const std::string &, bool ignoreFail, bool,
                                    BatchDoneCallback callback, void *clientData)
{
   RunBatch("API_HEALTH", ignoreFail, callback, clientData);
}

void ServiceManager::ListServiceNames(std::vector<std::string> &) {}

bool ServiceManager::IsServiceInProfile(const std::string &, const std::string &)
{
   return false;
}

bool ServiceManager::ReloadAll()
{
   return true;
}

bool ServiceManager::SaveAllStats()
{
   return true;
}

void ServiceManager::ResetExpiredFailCounters() {}

} // namespace Pevo
