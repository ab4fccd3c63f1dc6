/*
 * ServiceStateMachine.h -- the inside of a service's state machine, for the
 * service itself and for the code that recovers it.
 *
 * Two tables decide everything. The preemption table says which request may
 * take over from the current one (the old requester then gets op_interrupt).
 * The transition table maps (run state, event) to one step; the main loop's
 * callbacks (child exits, timers) only turn what happened into an event. A
 * cell without a step ignores the event: the request that would have needed
 * it was cancelled, together with its processes and timers, before it came.
 *
 *   state     event              step
 *   STOPPED   PRE_START_DONE     -> STARTING, launch the main process
 *   STOPPED   PRE_START_FAILED   fail-stop, the request ends with 4
 *   STARTING  START_LAUNCHED     first health check in 1 s
 *   STARTING  START_FAILED       stop phase (post-stop, then AfterStop)
 *   STARTING  START_TIMED_OUT    start-timed-out, stop the process
 *   STARTING, STARTED  HEALTH_RESULT / HEALTH_TIMED_OUT  judge the health
 *   STARTING, STARTED, STOPPING  PROCESS_EXITED  stop phase
 */
#ifndef PEVO_SERVICESTATEMACHINE_H
#define PEVO_SERVICESTATEMACHINE_H

#include "Service.h"

#include <stdint.h>

namespace Pevo
{

enum class ServiceEvent : uint32_t {
   PRE_START_DONE = 0,
   PRE_START_FAILED = 1,
   START_LAUNCHED = 2,
   START_FAILED = 3,
   HEALTH_RESULT = 4,
   HEALTH_TIMED_OUT = 5,
   START_TIMED_OUT = 6,
   PROCESS_EXITED = 7,
};
const uint32_t kServiceEventCount = 8;

// True when `incoming` may take over from `current`.
bool CanPreempt(ServiceRequest current, ServiceRequest incoming);

// How often the health command runs while a start waits: max(1, min(8, start time-out / 32)).
int32_t HealthRecheckSeconds(int32_t startTimeout);

struct ServiceMachine {
   static void Dispatch(Service &service, ServiceEvent event);

   // The request record.
   static bool TryBeginRequest(Service &service, ServiceRequest request,
                               ServiceRequestCallback callback, void *clientData);
   static void CancelCommands(Service &service);
   static void ArmStartTimer(Service &service, int64_t seconds);
   static void ArmHealthTimer(Service &service, int64_t seconds);
   static void DisarmTimers(Service &service);

   // Steps.
   static void RunPreStart(Service &service);
   static void PreStartDone(Service &service);
   static void PreStartFailed(Service &service);
   static void StartLaunched(Service &service);
   static void RunHealthCheck(Service &service);
   static void HealthResult(Service &service);
   static void HealthTimedOut(Service &service);
   static void OnHealthResult(Service &service, uint32_t code);
   static void OnUnhealthy(Service &service);
   static void StartTimedOut(Service &service);
   static void StopProcess(Service &service);
   static void BeginPostStop(Service &service);
   static void AfterStop(Service::PostStop *record);
   static void StopPreStart(Service &service, ServiceRequestCallback callback, void *clientData);
   static bool PublishFlag(const Service &service);

   // Callbacks of the poll loop and of the processes.
   static void OnStartTimer(void *clientData);
   static void OnHealthTimer(void *clientData);
   static int OnPreStartExit(SysProcess *process, void *clientData);
   static int OnProcessExit(SysProcess *process, void *clientData);
   static int OnProcessCoreDump(SysProcess *process, void *clientData);
   static int OnHealthCmdExit(SysProcess *process, void *clientData);
   static int OnPostStopExit(SysProcess *process, void *clientData);
   static int OnForceKillTimeout(SysProcess *process, void *clientData);
   static void OnHealthCmdStdout(SysProcess *process, int stream, void *clientData);
   static void OnPreStartStderr(SysProcess *process, int stream, void *clientData);
   static void OnHealthCmdStderr(SysProcess *process, int stream, void *clientData);
   static void OnPostStopStderr(SysProcess *process, int stream, void *clientData);
   static void OnLiveCoreOnHealthFailDone(uint32_t code, Service *service,
                                          const std::string &corePath, void *clientData);
};

} // namespace Pevo

#endif
