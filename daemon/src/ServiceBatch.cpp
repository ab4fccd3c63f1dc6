// Batch operations: which members may run now, their launch from the main loop, their
// completions, and the one report at the end.
#include "ServiceBatch.h"

#include "PevoConfig.h"
#include "Service.h"
#include "ServiceHooks.h"
#include "log.h"
#include "panic.h"
#include "pollDefault.h"
#include "telemetry/Telemetry.h"

#include <algorithm>
#include <memory>
#include <set>

namespace Pevo
{

int ServiceBatch::liveCount = 0;

namespace
{

// The codes of PevoStatusCode used here.
const uint32_t kSystemError = 4;
const uint32_t kUnknownProfile = 10;

// A launch, posted to the main loop as a zero-delay timer and freed when it runs.
struct LaunchJob {
   ServiceBatch *batch;
   Service *service;
};

const BatchMemberState kNone = static_cast<BatchMemberState>(UINT32_MAX);
const BatchMemberState kNextState[4][4] = {
    //  LAUNCHED                    SUCCEEDED                FAILED                    BLOCKED
    {BatchMemberState::RUNNING, kNone, kNone, BatchMemberState::FAILED}, // WAITING
    {kNone, BatchMemberState::DONE, BatchMemberState::FAILED, kNone},    // RUNNING
    {kNone, kNone, kNone, kNone},                                        // DONE
    {kNone, kNone, kNone, kNone},                                        // FAILED
};

bool IsFinished(BatchMemberState state)
{
   return state == BatchMemberState::DONE || state == BatchMemberState::FAILED;
}

bool HasWaiting(const ServiceBatch &batch)
{
   for (const auto &member : batch.members) {
      if (member.second == BatchMemberState::WAITING) {
         return true;
      }
   }
   return false;
}

} // namespace

const char *BatchOpName(BatchOp op)
{
   switch (op) {
   case BatchOp::START:
      return "START";
   case BatchOp::STOP:
      return "STOP";
   case BatchOp::API_HEALTH:
      return "API_HEALTH";
   }
   return "UNKNOWN";
}

bool NextMemberState(BatchMemberState state, BatchMemberEvent event, BatchMemberState &next)
{
   uint32_t row = static_cast<uint32_t>(state);
   uint32_t column = static_cast<uint32_t>(event);
   if (row >= 4 || column >= 4 || kNextState[row][column] == kNone) {
      return false;
   }
   next = kNextState[row][column];
   return true;
}

void ServiceBatch::Move(Service *service, BatchMemberEvent event)
{
   auto it = members.find(service);
   VERIFY(it != members.end());
   BatchMemberState next;
   VERIFY(NextMemberState(it->second, event, next));
   it->second = next;
}

bool ServiceBatch::IsMember(const Service *service, BatchMemberState *state) const
{
   auto it = members.find(const_cast<Service *>(service));
   if (it == members.end()) {
      return false;
   }
   if (state != nullptr) {
      *state = it->second;
   }
   return true;
}

// ---- Entry points ----

void ServiceManager::BatchStart(const std::string &profile, bool ignoreFail, bool parallel,
                                BatchDoneCallback callback, void *clientData)
{
   RunBatch(BatchOp::START, profile, ignoreFail, parallel, callback, clientData);
}

void ServiceManager::BatchStop(const std::string &profile, bool ignoreFail, bool parallel,
                               BatchDoneCallback callback, void *clientData)
{
   RunBatch(BatchOp::STOP, profile, ignoreFail, parallel, callback, clientData);
}

void ServiceManager::BatchApiHealth(const std::string &profile, bool ignoreFail, bool parallel,
                                    BatchDoneCallback callback, void *clientData)
{
   RunBatch(BatchOp::API_HEALTH, profile, ignoreFail, parallel, callback, clientData);
}

void ServiceManager::RunBatch(BatchOp op, const std::string &profile, bool ignoreFail,
                              bool parallel, BatchDoneCallback callback, void *clientData)
{
   const std::vector<Service *> *services = GetProfile(profile);
   if (services == nullptr) {
      if (callback != nullptr) {
         callback(kUnknownProfile, std::string(), clientData);
      }
      return;
   }
   ServiceBatch *batch = new ServiceBatch(); // FinishBatchOp deletes it
   batch->manager = this;
   ExecuteBatchOp(batch, op, *services, ignoreFail, parallel, callback, clientData);
}

void ServiceManager::ExecuteBatchOp(ServiceBatch *batch, BatchOp op,
                                    const std::vector<Service *> &services, bool ignoreFail,
                                    bool parallel, BatchDoneCallback callback, void *clientData)
{
   batch->callback = callback;
   batch->clientData = clientData;
   for (Service *service : services) {
      if (op != BatchOp::START || service->GetStartupType() == StartupType::AUTOMATIC) {
         batch->members.emplace(service, BatchMemberState::WAITING);
      }
   }
   batch->op = op;
   batch->ignoreFail = ignoreFail;
   batch->parallel = parallel;
   Log_Info("Executing service batch op %s. IgnoreFail=%d, service count=%lu\n", BatchOpName(op),
            ignoreFail ? 1 : 0, static_cast<unsigned long>(services.size()));
   ScheduleBatchOp(batch);
}

// ---- Scheduling ----

/*
 * When nothing is ready and nothing runs, every member still WAITING waits on
 * another WAITING member: the members sit on a cycle, or behind one. Members
 * of a START or API_HEALTH batch then never run, and the batch must not say
 * it succeeded: they fail it. A STOP batch must stop everything, so it stops
 * the members of one cycle without waiting for each other and goes on in
 * order from there. A START batch during the shutdown, or one that already
 * failed without ignore-fail, leaves its waiting members out as it is.
 */
void ServiceManager::ScheduleBatchOp(ServiceBatch *batch)
{
   bool shutdown = GetServiceHooks().IsShutdownStarted();
   bool startsNothing = batch->op == BatchOp::START && shutdown;
   std::vector<Service *> ready;
   if (batch->op == BatchOp::STOP) {
      CollectStopReady(batch, ready);
   } else if (!startsNothing) {
      CollectStartReady(batch, ready);
   }
   if (ready.empty() && batch->running == 0 && HasWaiting(*batch)) {
      if (batch->op == BatchOp::STOP) {
         CollectStopCycle(batch, ready);
      } else if (!startsNothing && batch->error == 0) {
         FailBlockedMembers(batch);
         FinishBatchOp(batch);
         return;
      }
   }
   for (Service *service : ready) {
      Poll_AddTimer(ExecuteOpOnService, new LaunchJob{batch, service}, 0, false, nullptr);
      batch->running++;
      batch->Move(service, BatchMemberEvent::LAUNCHED);
   }
   if (ready.empty() && batch->running == 0) {
      Log_Info("Successfully executed service batch operation %s.\n", BatchOpName(batch->op));
      FinishBatchOp(batch);
   }
}

void ServiceManager::CollectStartReady(ServiceBatch *batch, std::vector<Service *> &ready) const
{
   uint32_t limit = static_cast<uint32_t>(PevoConfig::Get()->Settings().parallelSvcOpThrottleLimit);
   for (const auto &member : batch->members) {
      if (member.second != BatchMemberState::WAITING) {
         continue;
      }
      Service *service = member.first;
      bool isReady = true;
      for (const std::string &name : service->GetDependencies()) {
         Service *dependency = Lookup(name);
         if (dependency == nullptr) {
            Log_Write(VMW_LOG_DEBUG_00, "Dependent service %s for service %s unknown to Pevo.\n",
                      name.c_str(), service->GetName().c_str());
            continue;
         }
         BatchMemberState state;
         if (batch->IsMember(dependency, &state) && !IsFinished(state)) {
            isReady = false;
            break;
         }
      }
      if (!isReady) {
         continue;
      }
      Log_Write(VMW_LOG_DEBUG_00, "Can execute %s on service %s.\n", BatchOpName(batch->op),
                service->GetName().c_str());
      ready.push_back(service);
      if (!batch->parallel || static_cast<uint32_t>(ready.size()) == limit) {
         break;
      }
   }
}

void ServiceManager::CollectStopReady(ServiceBatch *batch, std::vector<Service *> &ready) const
{
   for (const auto &member : batch->members) {
      if (member.second != BatchMemberState::WAITING) {
         continue;
      }
      const std::vector<Service *> *before = GetStopBefore(member.first->GetName());
      bool isReady = true;
      if (before != nullptr) {
         for (const Service *other : *before) {
            BatchMemberState state;
            if (batch->IsMember(other, &state) && !IsFinished(state)) {
               isReady = false;
               break;
            }
         }
      }
      if (isReady) {
         ready.push_back(member.first);
      }
   }
}

/*
 * Nothing is ready and nothing runs: the waiting members wait on each other.
 * The members of a cycle that waits on nothing outside itself are stopped now,
 * without waiting for each other; whatever waits on them then follows in
 * order, and a cycle behind them is broken in its turn once it is reached.
 */
void ServiceManager::CollectStopCycle(ServiceBatch *batch, std::vector<Service *> &ready) const
{
   // The waiting members that `service` waits on: those to be stopped before it.
   auto waitsOn = [&](const Service *service) {
      std::vector<Service *> waited;
      const std::vector<Service *> *before = GetStopBefore(service->GetName());
      if (before != nullptr) {
         for (Service *other : *before) {
            BatchMemberState state;
            if (batch->IsMember(other, &state) && state == BatchMemberState::WAITING) {
               waited.push_back(other);
            }
         }
      }
      return waited;
   };
   // Every member `from` waits on, directly or through others.
   auto reachable = [&](const Service *from) {
      std::set<Service *> seen;
      std::vector<Service *> pending = waitsOn(from);
      while (!pending.empty()) {
         Service *current = pending.back();
         pending.pop_back();
         if (seen.insert(current).second) {
            std::vector<Service *> next = waitsOn(current);
            pending.insert(pending.end(), next.begin(), next.end());
         }
      }
      return seen;
   };
   for (const auto &member : batch->members) {
      if (member.second != BatchMemberState::WAITING) {
         continue;
      }
      Service *service = member.first;
      std::set<Service *> waited = reachable(service);
      bool ownCycleOnly = std::all_of(waited.begin(), waited.end(), [&](const Service *other) {
         return reachable(other).count(service) != 0;
      });
      if (ownCycleOnly) {
         Log_Warning("Stopping service %s without waiting for the services of its stop-before "
                     "cycle.\n",
                     service->GetName().c_str());
         ready.push_back(service);
      }
   }
   VERIFY(!ready.empty()); // a cycle that waits on nothing outside itself always exists
}

void ServiceManager::FailBlockedMembers(ServiceBatch *batch) const
{
   for (auto &member : batch->members) {
      if (member.second == BatchMemberState::WAITING) {
         Log_Write(VMW_LOG_ERROR,
                   "Cannot execute %s on service %s: it waits on a cycle of "
                   "dependencies.\n",
                   BatchOpName(batch->op), member.first->GetName().c_str());
         batch->Move(member.first, BatchMemberEvent::BLOCKED);
      }
   }
   batch->error = kSystemError;
}

// ---- Launch and completion ----

void ServiceManager::ExecuteOpOnService(void *clientData)
{
   LaunchJob *job = static_cast<LaunchJob *>(clientData);
   ServiceBatch *batch = job->batch;
   Service *service = job->service;
   delete job;
   Log_Write(VMW_LOG_DEBUG_00, "Executing op %s on service %s...\n", BatchOpName(batch->op),
             service->GetName().c_str());
   // The completion may come before the request returns and may end the batch.
   switch (batch->op) {
   case BatchOp::START:
      BeginTelemetryOp(service->GetName(), TelemetryOp::BATCH_START, TelemetryOpStatus::UNHEALTHY,
                       TelemetryPhaseStatus::PENDING);
      service->SetStart(OnBatchServiceDone, batch);
      break;
   case BatchOp::STOP:
      BeginTelemetryOp(service->GetName(), TelemetryOp::BATCH_STOP, TelemetryOpStatus::STOPPING,
                       TelemetryPhaseStatus::PENDING);
      service->SetStop(OnBatchServiceDone, batch);
      break;
   case BatchOp::API_HEALTH:
      service->CheckHealth(OnBatchServiceDone, batch);
      break;
   }
}

void ServiceManager::OnBatchServiceDone(uint32_t code, Service *service, void *clientData)
{
   ServiceBatch *batch = static_cast<ServiceBatch *>(clientData);
   batch->running--;
   if (code == 0) {
      batch->Move(service, BatchMemberEvent::SUCCEEDED);
      batch->manager->ScheduleBatchOp(batch);
      return;
   }
   batch->Move(service, BatchMemberEvent::FAILED);
   if (batch->ignoreFail) {
      batch->manager->ScheduleBatchOp(batch);
      return;
   }
   batch->error = code;
   if (batch->running == 0) {
      FinishBatchOp(batch);
   }
}

void ServiceManager::FinishBatchOp(ServiceBatch *batch)
{
   std::unique_ptr<ServiceBatch> finished(batch);
   std::string failed;
   if (batch->error != 0) {
      for (const auto &member : batch->members) {
         if (member.second == BatchMemberState::FAILED) {
            failed += (failed.empty() ? "" : ", ") + member.first->GetName();
         }
      }
      Log_Write(VMW_LOG_ERROR, "Service batch op %s failed. Failed services: '%s'\n",
                BatchOpName(batch->op), failed.c_str());
   }
   BatchDoneCallback callback = batch->callback;
   void *clientData = batch->clientData;
   uint32_t error = batch->error;
   bool stop = batch->op == BatchOp::STOP;
   // Gone before the callback, which may start another batch or end the manager.
   finished.reset();
   if (callback != nullptr) {
      if (stop) {
         UpdateSvcsOperationCount();
      }
      callback(error, failed, clientData);
   }
}

} // namespace Pevo
