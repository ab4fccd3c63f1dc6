// Failure counters and recovery actions; see Recovery.h.
#include "Recovery.h"

#include "AuxCommands.h"
#include "HaNodeFailoverClient.h"
#include "PevoConfig.h"
#include "Service.h"
#include "hostinfo.h"
#include "log.h"
#include "platform/Platform.h"
#include "telemetry/Telemetry.h"

#include <limits.h>

namespace Pevo
{

namespace
{

// The running configuration's settings, or built-in defaults when no configuration exists; the
// static local keeps the returned reference valid after the call.
const PevoSettings &Settings()
{
   static const PevoSettings kBuiltIn;
   PevoConfig *config = PevoConfig::Get();
   return config ? config->Settings() : kBuiltIn;
}

// Monotonic time, so a change of the wall clock never moves the reset deadline; for example,
// 2,500,000,000 ns gives 2500 ms.
uint64_t NowMs()
{
   return Hostinfo_MonotonicTimeNs() / 1000000;
}

// Stops at INT32_MAX so a service that keeps failing never wraps its counter to a negative value;
// signed overflow would be undefined anyway.
void AddSaturating(int32_t &counter)
{
   if (counter != INT32_MAX) {
      counter++;
   }
}

// A counter read back from an edited statistics file may be negative: it counts as 0.
RecoveryAction PickAction(const RecoveryActionList &actions, int32_t counter)
{
   if (actions.empty()) {
      return RecoveryAction::NO_ACTION;
   }
   size_t index = counter < 0 ? 0 : static_cast<size_t>(counter);
   // Past the end, the last action repeats. For example, with [RESTART_SERVICE, RESTART_SERVICE,
   // RESTART_SYSTEM], counter 1 gives RESTART_SERVICE, and counter 5 is past size 3, so it gives
   // RESTART_SYSTEM.
   return index < actions.size() ? actions[index] : actions.back();
}

void RequestFailover(Service &service)
{
   PevoConfig *config = PevoConfig::Get();
   // Without a configuration, the listener is looked for at a path relative to the working
   // directory.
   std::string path = config ? config->GetFailoverListenerPath() : std::string("./hadrellistener");
   const char *name = service.GetName().c_str();
   // The completion only logs: the service is handed along but never looked at again.
   if (HaNodeFailoverClient::Send(path, OnFailoverDone, &service, Platform::FailoverTimeoutSec())) {
      Log_Info("<%s> Initiated HADREL failover for service.\n", name);
      return;
   }
   Log_Write(VMW_LOG_ERROR, "<%s> Failed to send hadrel failover request for service.\n", name);
   // A failover that could not even be sent is escalated like an exhausted retry budget.
   GetServiceHooks().HandleSystemFailure(service.GetName());
}

} // namespace

// Looked up in order: the service's own list for the current profile and failure kind, then the
// configuration's default list, then the built-in defaults. The returned reference lives in one of
// these, so it outlives the call.
const RecoveryActionList &GetRecoveryActionsFor(const Service &service, FailureType type)
{
   PevoConfig *config = PevoConfig::Get();
   RecoveryActionProfile profile =
       config ? config->GetRecoveryActionProfile() : RecoveryActionProfile::DEFAULT;
   const RecoveryActionProfiles &profiles = service.GetConfig().recoveryActionProfiles;
   auto entry = profiles.find(profile);
   if (entry != profiles.end()) {
      auto list = entry->second.find(type);
      if (list != entry->second.end()) {
         return list->second; // even an empty one: the service asked for no action
      }
   }
   if (config != nullptr) {
      return config->GetRecoveryActions(type);
   }
   // Reached only when there is no configuration at all.
   static const PevoSettings kBuiltIn;
   switch (type) {
   case FailureType::CRASH:
      return kBuiltIn.defaultCrashRecoveryActions;
   case FailureType::HEALTHFAIL:
      return kBuiltIn.defaultApiHealthFailRecoveryActions;
   // COREDUMP and any other kind share the core-dump list.
   default:
      return kBuiltIn.defaultCoreDumpRecoveryActions;
   }
}

void TakeRecoveryAction(Service &service, const RecoveryActionList &actions, int32_t &counter)
{
   // The action is picked before the counter grows, so the first failure (counter 0) runs
   // actions[0].
   RecoveryAction action = PickAction(actions, counter);
   // Set even for NO_ACTION, so every failure pushes back the fail-counter reset.
   service.lastFailureMs = NowMs();
   AddSaturating(counter);
   const char *name = service.GetName().c_str();
   switch (action) {
   case RecoveryAction::NO_ACTION:
      break;
   case RecoveryAction::RESTART_SERVICE:
      Log_Info("<%s> Restarting service.\n", name);
      // Each recovery restart starts a fresh quick-retry budget for OnRecoveryRestartDone.
      service.quickRecoveryCount = 0;
      service.SetRestart(OnRecoveryRestartDone, nullptr);
      break;
   case RecoveryAction::RESTART_SYSTEM:
      Log_Info("Issuing system restart request.\n");
      Reboot(true);
      // Logged only if Reboot returns.
      Log_Write(VMW_LOG_ERROR, "Failed to restart system.\n");
      break;
   case RecoveryAction::HAFAILOVER:
      RequestFailover(service);
      break;
   default:
      break;
   }
}

void OnRecoveryRestartDone(uint32_t code, Service *service, void *)
{
   // Codes 0 and 5 end the retry chain with nothing more to do.
   if (code == 0 || code == 5) {
      return;
   }
   /*
    * During the shutdown every service is being stopped: a restart that ended
    * then (interrupted, or crashed on its way up) must not be tried again, or
    * a service would start behind the STOP batch and outlive the daemon.
    */
   if (GetServiceHooks().IsShutdownStarted()) {
      return;
   }
   const char *name = service->GetName().c_str();
   // Incremented before the comparison. With a limit of 3, failed restarts 1 to 3 retry, and the
   // fourth exceeds the limit and escalates.
   service->quickRecoveryCount++;
   if (service->quickRecoveryCount > Settings().maxServiceQuickRecoveryCount) {
      Log_Write(VMW_LOG_ERROR, "<%s> Service reached max quick failure count. Give up!!!\n", name);
      GetServiceHooks().HandleSystemFailure(service->GetName());
      return;
   }
   Log_Warning("<%s> Service failed to recover. Try again. Fail count %d\n", name,
               service->quickRecoveryCount);
   // Re-arms the same completion, so the chain runs until a restart ends with code 0 or 5,
   // shutdown begins, or the limit is passed.
   service->SetRestart(OnRecoveryRestartDone, nullptr);
}

void OnFailoverDone(bool success, void *)
{
   Log_Info("HADREL failover call done. Success : %d\n", success ? 1 : 0);
}

void RecoverFromCrash(Service &service)
{
   const char *name = service.GetName().c_str();
   int32_t &crashes = service.FailCounters().processCrashCount;
   if (Settings().recoverOnServiceCrash) {
      Log_Warning("<%s> Service exited unexpectedly. Crash count %d. Taking configured recovery "
                  "action.\n",
                  name, crashes);
      TakeRecoveryAction(service, GetRecoveryActionsFor(service, FailureType::CRASH), crashes);
      return;
   }
   // With recovery disabled, the telemetry operation is closed as crashed and the hook is routed
   // instead of running an action.
   EndTelemetryOp(service.GetName(), TelemetryOpStatus::CRASHED, TelemetryPhaseStatus::COMPLETED);
   Log_Info("<%s> Service exited unexpectedly. Crash count %d. Recovery action is disabled\n", name,
            crashes);
   GetServiceHooks().RouteHook(service, RouteHookCase::CRASHED);
   // The counter still grows, so turning recovery back on continues from the true crash count.
   AddSaturating(crashes);
}

void RecoverFromHealthFail(Service &service)
{
   TakeRecoveryAction(service, GetRecoveryActionsFor(service, FailureType::HEALTHFAIL),
                      service.FailCounters().apiHealthFailCount);
}

int OnProcessCoreDump(Service &service)
{
   const char *name = service.GetName().c_str();
   ServiceRequest request = service.GetCurrentRequest();
   Log_Info("<%s> Service is dumping core. Coredump count %d. CurrReq: %d\n", name,
            service.FailCounters().processCoredumpCount, static_cast<int>(request));
   // A start, stop, restart or configuration change deals with the process's end itself.
   if (request != ServiceRequest::NONE && request != ServiceRequest::HEALTH_CHECK) {
      return 0;
   }
   service.SetHealth(HealthState::UNHEALTHY, "");
   service.SetRunState(ServiceRunState::STOPPING);
   // A health check in progress is finished with code 3 first, so its caller gets a result before
   // recovery takes over the service.
   if (request == ServiceRequest::HEALTH_CHECK) {
      service.FinishRequest(3);
   }
   Log_Info("<%s> Initiating core dump recovery action.\n", name);
   TakeRecoveryAction(service, GetRecoveryActionsFor(service, FailureType::COREDUMP),
                      service.FailCounters().processCoredumpCount);
   return 0;
}

void ResetFailCounters(Service &service)
{
   // Assigns default-constructed counters, so all three change in one step.
   service.FailCounters() = ServiceFailCounters();
   Log_Info("<%s> Reset fail counters of service.\n", service.GetName().c_str());
}

bool IsFailCounterResetDue(const Service &service)
{
   // 64-bit throughout: a quiet time of more than 24 days overflows 32-bit milliseconds.
   int64_t sinceMs = static_cast<int64_t>(NowMs()) - static_cast<int64_t>(service.lastFailureMs);
   // Strictly greater, so a gap exactly equal to the reset time is not yet due.
   return sinceMs > Settings().FailCounterResetMsec();
}

} // namespace Pevo
