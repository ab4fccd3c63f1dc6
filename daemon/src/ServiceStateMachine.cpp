// A service's requests, the transition table and its steps, the timers and the process callbacks.
#include "ServiceStateMachine.h"

#include "EventPublisher.h"
#include "PevoConfig.h"
#include "SysProcess.h"
#include "hostinfo.h"
#include "log.h"
#include "telemetry/Telemetry.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "pollDefault.h"

namespace Pevo
{

namespace
{

// Passed as the pre-start command's execTimeout, in seconds; the main process and the health
// command take their timeouts from the service configuration instead.
const int32_t kPreStartTimeoutSec = 300;
// Poll timers take microseconds, so every timer length in seconds is multiplied by this: an 8 s
// recheck is armed as 8,000,000.
const int64_t kUsecPerSec = 1000000;

// When PevoConfig::Get() returns null, the settings fall back to a default-constructed
// PevoSettings. It is a function-local static, so the returned reference stays valid either way.
const PevoSettings &Settings()
{
   static const PevoSettings kBuiltIn;
   PevoConfig *config = PevoConfig::Get();
   return config ? config->Settings() : kBuiltIn;
}

// The current request as a plain int, for the "%d" of the log lines.
int RequestNumber(const Service &service)
{
   return static_cast<int>(service.GetCurrentRequest());
}

// Everything the stream holds now, read in the chunks the pipes are read in elsewhere.
std::string ReadAll(SysProcess *process, int stream)
{
   // Read returning 0 and returning a negative value both end the loop, so a read error simply
   // yields the text gathered up to that point.
   std::string text;
   char chunk[256];
   ssize_t got;
   while ((got = process->Read(stream, chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<size_t>(got));
   }
   return text;
}

// Logs nothing when the stream had no text, so an empty stderr callback leaves no warning.
void LogStderr(const Service &service, const char *label, SysProcess *process, int stream)
{
   std::string text = ReadAll(process, stream);
   if (!text.empty()) {
      Log_Warning("<%s> Service %s command's stderr: %s\n", service.GetName().c_str(), label,
                  text.c_str());
   }
}

// Dispatch picks one of these per (run state, event) cell of kTransitions and calls it with the
// service; each receives only the service, so any data it needs must already be in the service's
// fields.
typedef void (*Transition)(Service &service);

/*
 * Rows: run states in their numeric order (STARTING, STOPPING, STARTED,
 * STOPPED). Columns: events in their numeric order. Null: ignored.
 */
const Transition kTransitions[4][kServiceEventCount] = {
    // STARTING
    {nullptr, nullptr, ServiceMachine::StartLaunched, ServiceMachine::BeginPostStop,
     ServiceMachine::HealthResult, ServiceMachine::HealthTimedOut, ServiceMachine::StartTimedOut,
     ServiceMachine::BeginPostStop},
    // STOPPING
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ServiceMachine::BeginPostStop},
    // STARTED
    {nullptr, nullptr, nullptr, nullptr, ServiceMachine::HealthResult,
     ServiceMachine::HealthTimedOut, nullptr, ServiceMachine::BeginPostStop},
    // STOPPED
    {ServiceMachine::PreStartDone, ServiceMachine::PreStartFailed, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
};

/*
 * kPreempt[current][incoming]. A stop wins over anything but another stop; a
 * start, restart or configuration change only interrupts a health check; a
 * health check never interrupts anything.
 */
const bool kPreempt[6][6] = {
    //  none   start  stop   restart health config  <- incoming
    {true, true, true, true, true, true},       // none
    {false, false, true, false, false, false},  // start
    {false, false, false, false, false, false}, // stop
    {false, false, true, false, false, false},  // restart
    {false, true, true, true, false, true},     // health check
    {false, false, true, false, false, false},  // config change
};

} // namespace

// Indexes kPreempt by the numeric values of both requests; any value past the six rows or columns
// is refused. For example, a START arriving during a HEALTH_CHECK is allowed, while anything
// arriving during a STOP is refused. With no current request, every incoming request is accepted.
bool CanPreempt(ServiceRequest current, ServiceRequest incoming)
{
   uint32_t c = static_cast<uint32_t>(current);
   uint32_t i = static_cast<uint32_t>(incoming);
   return c < 6 && i < 6 && kPreempt[c][i];
}

// The recheck interval is a 32nd of the start timeout, clamped to 1..8 seconds. A 100 s timeout
// gives 3 s, a 10 s timeout gives 0 and so 1 s, and a 600 s timeout gives 18 and so 8 s. A zero or
// negative timeout gives 1 s.
int32_t HealthRecheckSeconds(int32_t startTimeout)
{
   return std::max<int32_t>(1, std::min<int32_t>(8, startTimeout / 32));
}

// The run state picks the row and the event picks the column. An empty cell or an out-of-range
// state or event is only logged at debug level, so events that arrive late (for example a health
// result while STOPPING) change nothing.
void ServiceMachine::Dispatch(Service &service, ServiceEvent event)
{
   uint32_t state = static_cast<uint32_t>(service.runState_);
   uint32_t column = static_cast<uint32_t>(event);
   Transition step =
       state < 4 && column < kServiceEventCount ? kTransitions[state][column] : nullptr;
   if (step == nullptr) {
      Log_Write(VMW_LOG_DEBUG_00, "<%s> Event %u ignored in state %s, Curr request %d.\n",
                service.name_.c_str(), column, RunStateName(service.runState_),
                RequestNumber(service));
      return;
   }
   // The step runs synchronously, so any callbacks it triggers run before Dispatch returns.
   step(service);
}

// ---- The request record ----

void ServiceMachine::CancelCommands(Service &service)
{
   // Only the pre-start and health commands are cancelled here. The main process is stopped by
   // StopProcess, and the post-stop command is owned by the PostStop record, so neither is
   // touched.
   if (service.request_.preStart) {
      service.request_.preStart->Cancel();
   }
   if (service.request_.health) {
      service.request_.health->Cancel();
   }
}

// The armed flag lets DisarmTimers remove only timers that are actually registered. OnStartTimer
// clears the flag itself when the timer fires.
void ServiceMachine::ArmStartTimer(Service &service, int64_t seconds)
{
   Poll_AddTimer(OnStartTimer, &service, seconds * kUsecPerSec, false, nullptr);
   service.request_.startTimerArmed = true;
}

void ServiceMachine::ArmHealthTimer(Service &service, int64_t seconds)
{
   Poll_AddTimer(OnHealthTimer, &service, seconds * kUsecPerSec, false, nullptr);
   service.request_.healthTimerArmed = true;
}

// Both flags are cleared once their timers are removed, so calling this twice, or after a timer
// has fired, does not remove anything a second time.
void ServiceMachine::DisarmTimers(Service &service)
{
   if (service.request_.startTimerArmed) {
      Poll_RemoveTimer(OnStartTimer, &service, false);
      service.request_.startTimerArmed = false;
   }
   if (service.request_.healthTimerArmed) {
      Poll_RemoveTimer(OnHealthTimer, &service, false);
      service.request_.healthTimerArmed = false;
   }
}

// The record is switched to the new request and callback before the old requester hears about it.
// A re-entrant call from the old callback therefore sees the new request. The running commands and
// timers of the old request are cancelled first, so none of them can report into the new one.
bool ServiceMachine::TryBeginRequest(Service &service, ServiceRequest request,
                                     ServiceRequestCallback callback, void *clientData)
{
   Service::ServiceRequestRecord &record = service.request_;
   if (!CanPreempt(record.current, request)) {
      return false;
   }
   ServiceRequestCallback oldCallback = record.callback;
   void *oldData = record.clientData;
   record.current = request;
   record.callback = callback;
   record.clientData = clientData;
   CancelCommands(service);
   DisarmTimers(service);
   // The interrupted requester gets code 3 (op_interrupt). When there was no request, or it had no
   // callback, nobody is told.
   if (oldCallback != nullptr) {
      oldCallback(3, &service, oldData);
   }
   return true;
}

// The record is emptied, and the commands and timers dropped, before the callback runs. A callback
// can therefore begin a new request on this same service without it being refused or wiped
// afterwards.
void Service::FinishRequest(uint32_t code)
{
   ServiceRequestCallback callback = request_.callback;
   void *clientData = request_.clientData;
   request_.current = ServiceRequest::NONE;
   request_.callback = nullptr;
   request_.clientData = nullptr;
   ServiceMachine::CancelCommands(*this);
   ServiceMachine::DisarmTimers(*this);
   if (callback != nullptr) {
      callback(code, this, clientData);
   }
}

// The timers carry this service as client data, so they are removed before it is destroyed;
// otherwise a firing timer would dispatch into a dead object.
Service::~Service()
{
   ServiceMachine::DisarmTimers(*this);
   delete postStop_; // deleting its process cancels the post-stop command
}

// ---- Run state and health ----

void Service::SetRunState(ServiceRunState state)
{
   // The timestamp moves only on a real change. It is monotonic nanoseconds divided down to
   // milliseconds, for example 5,000,000,000 ns becomes 5000 ms.
   if (state != runState_) {
      runState_ = state;
      stateChangeMs_ = Hostinfo_MonotonicTimeNs() / 1000000;
   }
}

// Whether the change is one the service went through on its own, not one a client asked for.
bool ServiceMachine::PublishFlag(const Service &service)
{
   // NONE and HEALTH_CHECK count as the service's own changes. A RESTART counts only when the
   // hooks recognise its callback as a recovery restart; every other request is client-driven.
   switch (service.request_.current) {
   case ServiceRequest::NONE:
   case ServiceRequest::HEALTH_CHECK:
      return true;
   case ServiceRequest::RESTART:
      return GetServiceHooks().IsRecoveryRestart(service.request_.callback);
   default:
      return false;
   }
}

void Service::SetHealth(HealthState health, const std::string &detail)
{
   // Only a real change is published, with the new and the old health. The old value is still in
   // health_ because it is assigned only after publishing. The detail is replaced even when the
   // health is unchanged.
   if (health != health_) {
      PublishHealthChange(name_, health, health_, ServiceMachine::PublishFlag(*this));
   }
   healthDetail_ = detail;
   health_ = health;
}

// ---- Requests ----

void Service::SetStart(ServiceRequestCallback callback, void *clientData)
{
   ServiceHooks &hooks = GetServiceHooks();
   // An already STARTED service is answered with 0 right away. Telemetry is closed only when
   // someone is waiting on the callback.
   if (runState_ == ServiceRunState::STARTED) {
      if (callback != nullptr) {
         EndTelemetryOp(name_, TelemetryOpStatus::NONE, TelemetryPhaseStatus::COMPLETED);
         callback(0, this, clientData);
      }
      return;
   }
   uint32_t code;
   // Code 9 means the service is disabled. Code 5 means it is not STOPPED or its current request
   // cannot be preempted. Thanks to short-circuiting, TryBeginRequest is tried only from STOPPED,
   // so a second start while a pre-start runs (START over START) is refused with 5.
   if (config_.startupType == StartupType::DISABLED) {
      Log_Warning("<%s> SetStart: Service is currently disabled.\n", name_.c_str());
      code = 9;
   } else if (runState_ != ServiceRunState::STOPPED ||
              !ServiceMachine::TryBeginRequest(*this, ServiceRequest::START, callback,
                                               clientData)) {
      Log_Warning("<%s> SetStart: Invalid State %s, Curr request %d.\n", name_.c_str(),
                  RunStateName(runState_), RequestNumber(*this));
      code = 5;
   } else {
      BeginTelemetryOp(name_, TelemetryOp::START, TelemetryOpStatus::UNHEALTHY,
                       TelemetryPhaseStatus::PENDING);
      hooks.RouteHook(*this, RouteHookCase::STARTING);
      // The success path does not call back here: the answer comes later through FinishRequest,
      // from PreStartFailed, OnHealthResult or AfterStop.
      failStop_ = false;
      ServiceMachine::RunPreStart(*this);
      return;
   }
   if (callback != nullptr) {
      callback(code, this, clientData);
   }
}

void Service::SetStop(ServiceRequestCallback callback, void *clientData)
{
   ServiceHooks &hooks = GetServiceHooks();
   // STOPPED together with a START or RESTART request means a pre-start command is still running
   // (see StopPreStart). Any other stop of a STOPPED service succeeds at once.
   if (runState_ == ServiceRunState::STOPPED) {
      if (request_.current == ServiceRequest::START ||
          request_.current == ServiceRequest::RESTART) {
         ServiceMachine::StopPreStart(*this, callback, clientData);
         return;
      }
      if (callback != nullptr) {
         EndTelemetryOp(name_, TelemetryOpStatus::NONE, TelemetryPhaseStatus::COMPLETED);
         callback(0, this, clientData);
      }
      return;
   }
   // From a running state this fails only when the current request refuses a STOP, which by
   // kPreempt means another STOP is in progress. The answer is then 5.
   if (!ServiceMachine::TryBeginRequest(*this, ServiceRequest::STOP, callback, clientData)) {
      Log_Warning("<%s> SetStop: Invalid State %s, Curr request %d.\n", name_.c_str(),
                  RunStateName(runState_), RequestNumber(*this));
      if (callback != nullptr) {
         callback(5, this, clientData);
      }
      return;
   }
   BeginTelemetryOp(name_, TelemetryOp::STOP, TelemetryOpStatus::STOPPING,
                    TelemetryPhaseStatus::PENDING);
   hooks.RouteHook(*this, RouteHookCase::STOPPING);
   // The stop request is answered later: AfterStop finishes it with 0 once the process has ended
   // and any post-stop command has run.
   ServiceMachine::StopProcess(*this);
}

/*
 * A start stays STOPPED while its pre-start command runs. Answering a stop
 * then with success and letting the start go on would report a stopped
 * service that is about to run, so the stop takes over like any stop: the
 * start is interrupted (its requester gets op_interrupt), its pre-start
 * command is killed, and the service, which never left STOPPED, is stopped.
 */
void ServiceMachine::StopPreStart(Service &service, ServiceRequestCallback callback,
                                  void *clientData)
{
   ServiceHooks &hooks = GetServiceHooks();
   // The result is ignored because the current request is START or RESTART, and kPreempt lets a
   // STOP preempt both. Preempting cancels the pre-start command and sends op_interrupt to the
   // start's requester.
   TryBeginRequest(service, ServiceRequest::STOP, callback, clientData);
   BeginTelemetryOp(service.name_, TelemetryOp::STOP, TelemetryOpStatus::STOPPING,
                    TelemetryPhaseStatus::PENDING);
   hooks.RouteHook(service, RouteHookCase::STOPPING);
   EndTelemetryOp(service.name_, TelemetryOpStatus::STOPPED, TelemetryPhaseStatus::COMPLETED);
   Log_Info("<%s> Service STOPPED sucessfully.\n", service.name_.c_str());
   // The stop completes synchronously with 0; no process is signalled because the main process was
   // never launched.
   service.FinishRequest(0);
}

void Service::SetRestart(ServiceRequestCallback callback, void *clientData)
{
   ServiceHooks &hooks = GetServiceHooks();
   uint32_t code;
   // Unlike SetStart, this is tried in any run state. It is refused (code 5) only when the current
   // request is a START, STOP, RESTART or configuration change; a health check is interrupted.
   if (config_.startupType == StartupType::DISABLED) {
      Log_Warning("<%s> SetRestart: Service is currently disabled.\n", name_.c_str());
      code = 9;
   } else if (!ServiceMachine::TryBeginRequest(*this, ServiceRequest::RESTART, callback,
                                               clientData)) {
      Log_Warning("<%s> SetRestart: Invalid State %s, Curr request %d.\n", name_.c_str(),
                  RunStateName(runState_), RequestNumber(*this));
      code = 5;
   } else {
      BeginTelemetryOp(name_, TelemetryOp::RESTART, TelemetryOpStatus::HEALTHY,
                       TelemetryPhaseStatus::PENDING);
      failStop_ = false;
      // When the service is running, the stop comes first; AfterStop sees the RESTART request and
      // launches the pre-start from there. When it is already STOPPED, the pre-start begins
      // immediately.
      if (runState_ != ServiceRunState::STOPPED) {
         ServiceMachine::StopProcess(*this); // the start follows in AfterStop
      } else {
         hooks.RouteHook(*this, RouteHookCase::STARTING);
         ServiceMachine::RunPreStart(*this);
      }
      return;
   }
   if (callback != nullptr) {
      callback(code, this, clientData);
   }
}

void Service::CheckHealth(ServiceRequestCallback callback, void *clientData)
{
   // A service without a health command counts as healthy on request: 0 is returned without
   // running anything.
   if (config_.healthCommand.empty()) {
      if (callback != nullptr) {
         callback(0, this, clientData);
      }
      return;
   }
   // A health check can begin only on a STARTED service with no request pending; kPreempt lets
   // HEALTH_CHECK in only from NONE. Everything else, including a second concurrent check, is
   // answered with 5.
   if (runState_ == ServiceRunState::STARTED &&
       ServiceMachine::TryBeginRequest(*this, ServiceRequest::HEALTH_CHECK, callback, clientData)) {
      ServiceMachine::RunHealthCheck(*this);
      return;
   }
   Log_Info("<%s> Skip service health check. State %s, Curr request %d\n", name_.c_str(),
            RunStateName(runState_), RequestNumber(*this));
   if (callback != nullptr) {
      callback(5, this, clientData);
   }
}

// ---- Start ----

void ServiceMachine::RunPreStart(Service &service)
{
   // A recovery restart runs with the settings the service crashed with.
   if (!(service.request_.current == ServiceRequest::RESTART &&
         GetServiceHooks().IsRecoveryRestart(service.request_.callback))) {
      // Every other start reloads the configuration first, so the fields read below reflect the
      // latest configuration.
      service.LoadConfig(true);
   }
   const ServiceConfig &config = service.config_;
   if (config.preStartCommand.empty()) {
      // With no pre-start command, the service is still STOPPED, so the STOPPED row sends this
      // straight to PreStartDone.
      Dispatch(service, ServiceEvent::PRE_START_DONE);
      return;
   }
   // options only borrows user.c_str(), so user must outlive the Exec call below.
   std::string user = service.GetPreStartUser();
   SysProcessExecOptions options;
   options.execTimeout = kPreStartTimeoutSec;
   options.runAsUser = user.c_str();
   options.workingDir = config.workingDir.c_str();
   options.killOnDaemonDeath = true;
   options.stderrCallback = OnPreStartStderr;
   options.exitCallback = OnPreStartExit;
   options.clientData = &service;
   // Dereferenced without a check: request_.preStart must already exist before any start.
   SysProcess &preStart = *service.request_.preStart;
   bool started = preStart.Exec(config.preStartCommand, config.preStartArgs, {}, options);
   // The force-kill callback is set whether or not Exec succeeded; OnForceKillTimeout reads the
   // same service pointer as clientData.
   preStart.SetForceKillCallback(OnForceKillTimeout,
                                 static_cast<uint64_t>(Settings().defaultForceKillTimeoutSec));
   if (!started) {
      Log_Write(VMW_LOG_ERROR, "<%s> Service pre-start command could not started.\n",
                service.name_.c_str());
      // Dispatched while still STOPPED, so it reaches PreStartFailed and the request is answered
      // with 4.
      Dispatch(service, ServiceEvent::PRE_START_FAILED);
   }
}

int ServiceMachine::OnPreStartExit(SysProcess *process, void *clientData)
{
   Service &service = *static_cast<Service *>(clientData);
   int code = process->GetExitCode();
   // Any non-zero exit code counts as failure; only 0 lets the start continue into PreStartDone.
   if (code != 0) {
      Log_Write(VMW_LOG_ERROR, "<%s> Service pre-start command failed with exit code %d.\n",
                service.name_.c_str(), code);
      Dispatch(service, ServiceEvent::PRE_START_FAILED);
   } else {
      Log_Info("<%s> Service pre-start command completed successfully.\n", service.name_.c_str());
      Dispatch(service, ServiceEvent::PRE_START_DONE);
   }
   return 0;
}

void ServiceMachine::PreStartFailed(Service &service)
{
   // failStop_ records that the service ended in a failure, for the code that reads it.
   service.failStop_ = true;
   service.FinishRequest(4);
}

// Launches the main process; the service is STARTING from here on.
void ServiceMachine::PreStartDone(Service &service)
{
   // The state becomes STARTING before anything can fail, so the START_FAILED and START_LAUNCHED
   // events below are handled by the STARTING row of the table.
   service.SetRunState(ServiceRunState::STARTING);
   const ServiceConfig &config = service.config_;
   // A stale health file is removed before launch. A file that does not exist (ENOENT) is fine;
   // any other unlink error aborts the start.
   if (!config.healthFile.empty() && unlink(config.healthFile.c_str()) != 0 && errno != ENOENT) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to unlink api health file %s\n", service.name_.c_str(),
                config.healthFile.c_str());
      Dispatch(service, ServiceEvent::START_FAILED);
      return;
   }
   const PevoSettings &settings = Settings();
   SysProcessLimits limits;
   limits.cgroupName = service.name_.c_str();
   limits.fdLimit = config.processFdLimit;
   limits.memoryLimit = config.memoryLimitBytes;
   SysProcessExecOptions options;
   options.execTimeout = -1;
   options.runAsUser = config.runAsUser.c_str();
   options.workingDir = config.workingDir.c_str();
   // Unlike the helper commands, which are always killed if the daemon dies, the main process
   // follows the killServicesOnPevoCrash setting.
   options.killOnDaemonDeath = settings.killServicesOnPevoCrash;
   options.exitCallback = OnProcessExit;
   options.coreDumpCallback = OnProcessCoreDump;
   options.redirectBase = config.streamRedirect.c_str();
   options.clientData = &service;
   options.limits = &limits;
   SysProcess &process = *service.process_;
   if (!process.Exec(config.startCommand, config.startArgs, {}, options)) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to execute service start command\n",
                service.name_.c_str());
      Dispatch(service, ServiceEvent::START_FAILED);
      return;
   }
   process.SetForceKillCallback(OnForceKillTimeout,
                                static_cast<uint64_t>(settings.defaultForceKillTimeoutSec));
   // The flag is reset before the timer is armed, so a timeout from an earlier start cannot make
   // AfterStop report this start as timed out.
   service.startTimedOut_ = false;
   // The start deadline is the global extra plus the service's own timeout. For example, 30 + 60
   // gives a timer of 90 s, armed as 90,000,000 µs.
   ArmStartTimer(service, static_cast<int64_t>(settings.additionalServiceStartTimeout) +
                              config.startTimeout);
   Dispatch(service, ServiceEvent::START_LAUNCHED);
}

void ServiceMachine::StartLaunched(Service &service)
{
   // The first health probe runs one second after launch; its result either moves the service to
   // STARTED or schedules the next probe.
   ArmHealthTimer(service, 1);
}

int ServiceMachine::OnProcessExit(SysProcess *process, void *clientData)
{
   Service &service = *static_cast<Service *>(clientData);
   Log_Warning("<%s> Service exited. Exit code %d\n", service.name_.c_str(),
               process->GetExitCode());
   // In STOPPED the event is dropped. While STOPPING it is the one event the table acts on,
   // leading to BeginPostStop.
   Dispatch(service, ServiceEvent::PROCESS_EXITED);
   return 0;
}

int ServiceMachine::OnProcessCoreDump(SysProcess *, void *clientData)
{
   // Whatever the hooks return is handed back to SysProcess as the callback's result.
   return GetServiceHooks().OnProcessCoreDump(*static_cast<Service *>(clientData));
}

void ServiceMachine::OnStartTimer(void *clientData)
{
   Service &service = *static_cast<Service *>(clientData);
   EndTelemetryOp(service.name_, TelemetryOpStatus::TIMED_OUT, TelemetryPhaseStatus::COMPLETED);
   Log_Info("<%s> Service start operation timed out.\n", service.name_.c_str());
   // The timer has fired and is no longer registered, so its flag is cleared before anything could
   // try to remove it.
   service.request_.startTimerArmed = false;
   // Only the STARTING row acts on a start timeout; in every other state the event is ignored.
   Dispatch(service, ServiceEvent::START_TIMED_OUT);
}

void ServiceMachine::StartTimedOut(Service &service)
{
   // The flag is what makes AfterStop report 1 instead of retrying a restart, because by then the
   // state passed to AfterStop is STOPPING, not STARTING.
   service.startTimedOut_ = true;
   StopProcess(service);
}

// ---- Health ----

void ServiceMachine::OnHealthTimer(void *clientData)
{
   Service &service = *static_cast<Service *>(clientData);
   // As in OnStartTimer, the fired timer's flag is cleared before the check could arm it again.
   service.request_.healthTimerArmed = false;
   // The check is run directly, not dispatched; its result comes back as a HEALTH_RESULT or
   // HEALTH_TIMED_OUT event.
   RunHealthCheck(service);
}

void ServiceMachine::RunHealthCheck(Service &service)
{
   const ServiceConfig &config = service.config_;
   // Without a health command, the service counts as INITIALIZED, which OnHealthResult treats as
   // started.
   if (config.healthCommand.empty()) {
      service.SetHealth(HealthState::INITIALIZED, "");
      Dispatch(service, ServiceEvent::HEALTH_RESULT);
      return;
   }
   // Output is gathered afresh for each run, and OnHealthCmdStdout appends to it.
   service.healthOutput_.clear();
   // The health command runs as healthUser when one is set, otherwise as the service's own user.
   std::string user = config.healthUser.empty() ? config.runAsUser : config.healthUser;
   Log_Info("<%s> Running the API Health command as user %s\n", service.name_.c_str(),
            user.c_str());
   SysProcessExecOptions options;
   options.execTimeout = config.healthCmdTimeout;
   options.runAsUser = user.c_str();
   options.workingDir = config.workingDir.c_str();
   options.killOnDaemonDeath = true;
   options.stdoutCallback = OnHealthCmdStdout;
   options.stderrCallback = OnHealthCmdStderr;
   options.exitCallback = OnHealthCmdExit;
   options.clientData = &service;
   SysProcess &health = *service.request_.health;
   bool started = health.Exec(config.healthCommand, config.healthArgs, {}, options);
   health.SetForceKillCallback(OnForceKillTimeout,
                               static_cast<uint64_t>(Settings().defaultForceKillTimeoutSec));
   if (!started) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to execute service api healthcheck command.\n",
                service.name_.c_str());
      // A health command that cannot be launched reports UNKNOWN; during an explicit check that
      // escalates to a system failure in OnHealthResult.
      service.SetHealth(HealthState::UNKNOWN, "");
      Dispatch(service, ServiceEvent::HEALTH_RESULT);
   }
}

/*
 * The output becomes the health detail of the status reply, and a reply must
 * stay far below what clients accept (2 MiB): past kMaxHealthOutput the pipe
 * is still drained, so the command never blocks on it, but nothing is kept.
 */
void ServiceMachine::OnHealthCmdStdout(SysProcess *process, int stream, void *clientData)
{
   Service &service = *static_cast<Service *>(clientData);
   char chunk[256];
   ssize_t got;
   while ((got = process->Read(stream, chunk, sizeof chunk)) > 0) {
      // room cannot underflow: appends never exceed it, so the size never passes kMaxHealthOutput.
      // For example, at 100 bytes below the cap a 256-byte chunk adds 100, and every later chunk
      // adds 0.
      size_t room = Service::kMaxHealthOutput - service.healthOutput_.size();
      service.healthOutput_.append(chunk, std::min(room, static_cast<size_t>(got)));
   }
}

int ServiceMachine::OnHealthCmdExit(SysProcess *process, void *clientData)
{
   Service &service = *static_cast<Service *>(clientData);
   // A timed-out command reports UNKNOWN and a HEALTH_TIMED_OUT event, so an explicit check is
   // answered with 1 instead of 0.
   if (process->IsExecTimedOut()) {
      Log_Warning("<%s> Service api healthcheck command timedout.\n", service.name_.c_str());
      service.SetHealth(HealthState::UNKNOWN, "");
      Dispatch(service, ServiceEvent::HEALTH_TIMED_OUT);
      return 0;
   }
   int code = process->GetExitCode();
   // Exit codes: 0 means HEALTHY, 64 INITIALIZED, 65 UNHEALTHY, and 63 START_PENDING while
   // starting. Anything else, including 63 during an explicit check, means UNKNOWN.
   switch (code) {
   case 0:
      service.SetHealth(HealthState::HEALTHY, service.healthOutput_);
      break;
   case 64:
      service.SetHealth(HealthState::INITIALIZED, service.healthOutput_);
      break;
   case 65:
      service.SetHealth(HealthState::UNHEALTHY, service.healthOutput_);
      break;
   default:
      if (code == 63 && service.request_.current != ServiceRequest::HEALTH_CHECK) {
         // Still coming up: not a change worth telling the event publisher about.
         service.health_ = HealthState::START_PENDING;
         service.healthDetail_.clear();
         break;
      }
      Log_Warning("<%s> Service api healthcheck command returned unknown exit code %d\n",
                  service.name_.c_str(), code);
      service.SetHealth(HealthState::UNKNOWN, "");
      break;
   }
   // Only the STARTING and STARTED rows handle this event; a result that arrives while STOPPING is
   // dropped.
   Dispatch(service, ServiceEvent::HEALTH_RESULT);
   return 0;
}

void ServiceMachine::HealthResult(Service &service)
{
   // Code 0 is what an explicit check's requester gets when the command produced a result.
   OnHealthResult(service, 0);
}

void ServiceMachine::HealthTimedOut(Service &service)
{
   // Code 1 is what an explicit check's requester gets when the command timed out.
   OnHealthResult(service, 1);
}

void ServiceMachine::OnHealthResult(Service &service, uint32_t code)
{
   const char *name = service.name_.c_str();
   ServiceHooks &hooks = GetServiceHooks();
   Log_Write(VMW_LOG_DEBUG_00, "<%s> Service api healthcheck returned health as %s.\n", name,
             HealthStateName(service.health_));
   // For an explicit check, the requester is answered first and the reaction follows. An UNHEALTHY
   // result goes to OnUnhealthy, and an UNKNOWN one escalates to a system failure.
   if (service.request_.current == ServiceRequest::HEALTH_CHECK) {
      service.FinishRequest(code);
      if (service.health_ == HealthState::UNHEALTHY) {
         OnUnhealthy(service);
      } else if (service.health_ == HealthState::UNKNOWN) {
         Log_Write(VMW_LOG_ERROR, "<%s> health state unknown ,considered as system failure\n",
                   name);
         hooks.HandleSystemFailure(service.name_);
      }
      return;
   }
   int32_t startTimeout = service.config_.startTimeout;
   switch (service.health_) {
   case HealthState::HEALTHY:
   case HealthState::INITIALIZED:
      EndTelemetryOp(service.name_, TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
      Log_Info("<%s> Service STARTED successfully.\n", name);
      // The state becomes STARTED and the request is finished with 0 before the STARTED route hook
      // runs.
      service.SetRunState(ServiceRunState::STARTED);
      service.FinishRequest(0);
      hooks.RouteHook(service, RouteHookCase::STARTED);
      return;
   case HealthState::START_PENDING:
      Log_Write(VMW_LOG_DEBUG_00, "<%s> Giving service additional %d secs to start\n", name,
                startTimeout);
      // START_PENDING restarts the deadline from now with the service's own startTimeout, without
      // the global extra that PreStartDone adds.
      if (service.request_.startTimerArmed) {
         Poll_RemoveTimer(OnStartTimer, &service, false);
         service.request_.startTimerArmed = false;
      }
      ArmStartTimer(service, startTimeout);
      break;
   default:
      break;
   }
   Log_Info("<%s> Re-check service health since it is still initializing.\n", name);
   // Any result that is not HEALTHY or INITIALIZED (START_PENDING, UNHEALTHY, UNKNOWN) is probed
   // again. For example, a 120 s start timeout rechecks every 3 s until health arrives or the
   // start timer fires.
   ArmHealthTimer(service, HealthRecheckSeconds(startTimeout));
}

// A health check found the service UNHEALTHY: a live core, nothing, or recovery.
void ServiceMachine::OnUnhealthy(Service &service)
{
   const char *name = service.name_.c_str();
   ServiceHooks &hooks = GetServiceHooks();
   EndTelemetryOp(service.name_, TelemetryOpStatus::UNHEALTHY, TelemetryPhaseStatus::COMPLETED);
   Log_Warning("<%s> Health of service failed. Health data: %s\n", name,
               service.healthDetail_.c_str());
   // Only one reaction is taken, in this order: a live core already in progress suppresses
   // everything; a configured live-core dump replaces recovery; and recovery itself runs only when
   // the setting allows it.
   if (service.liveCoreInProgress) {
      Log_Warning("<%s> Service  process paused. No recovery action taken.\n", name);
   } else if (service.config_.dumpLiveCoreOnApiHealthFail) {
      Log_Info("Initiating live core dump of %s on api health fail.\n", name);
      hooks.DumpLiveCore(service, OnLiveCoreOnHealthFailDone, nullptr);
   } else if (!Settings().recoverOnServiceHealthFail) {
      Log_Warning("<%s> Recovery action on service health fail is disabled.\n", name);
   } else {
      Log_Info("<%s> Recover from service api health check failure. Fail count %d\n", name,
               service.counters_.apiHealthFailCount);
      hooks.RecoverFromHealthFail(service);
   }
}

void ServiceMachine::OnLiveCoreOnHealthFailDone(uint32_t, Service *service, const std::string &,
                                                void *)
{
   // The dump's result code and text are ignored; completion is only logged.
   Log_Info("<%s> Live core dump operation done on api health fail.\n", service->name_.c_str());
}

// ---- Stop ----

void ServiceMachine::StopProcess(Service &service)
{
   // Health and state change before the stop is issued. CancelCommands and DisarmTimers also drop
   // the start timer, so a timeout cannot fire mid-stop. The process's exit then arrives as the
   // STOPPING row's one handled event, leading to BeginPostStop.
   service.SetHealth(HealthState::UNHEALTHY, "");
   service.SetRunState(ServiceRunState::STOPPING);
   CancelCommands(service);
   DisarmTimers(service);
   const ServiceConfig &config = service.config_;
   /*
    * A refused stop command (a servlet's shared server takes none, or the
    * command could not be forked) would leave the service STOPPING until the
    * process happened to end: the stop signal stands in for it.
    */
   if (config.stopCommand.empty() ||
       !service.process_->StopWithCommand(config.stopCommand, config.stopArgs,
                                          config.stopTimeout)) {
      service.process_->StopWithSignal(config.stopTimeout, config.stopSignal);
   }
}

// The main process has ended (or never started): post-stop, then AfterStop.
void ServiceMachine::BeginPostStop(Service &service)
{
   // The state before this call is kept so AfterStop can tell a process that died while STARTING
   // from one that was being stopped.
   ServiceRunState before = service.runState_;
   service.SetHealth(HealthState::UNHEALTHY, "");
   service.SetRunState(ServiceRunState::STOPPING);
   if (service.request_.current != ServiceRequest::NONE) {
      CancelCommands(service);
      DisarmTimers(service);
   }
   // The record captures the request current at this moment. postStop_ owns it until AfterStop, so
   // the destructor can delete it, and with it any running post-stop process.
   Service::PostStop *record =
       new Service::PostStop{&service, before, service.request_.current, nullptr};
   service.postStop_ = record;
   const ServiceConfig &config = service.config_;
   // With no post-stop command, AfterStop runs synchronously and frees the record before this
   // returns.
   if (config.postStopCommand.empty()) {
      AfterStop(record);
      return;
   }
   record->process.reset(SysProcess::Create(service.name_ + "-post-stop"));
   SysProcessExecOptions options;
   options.execTimeout = config.postStopTimeout;
   options.killOnDaemonDeath = true;
   options.stderrCallback = OnPostStopStderr;
   options.exitCallback = OnPostStopExit;
   options.clientData = record;
   if (!record->process->Exec(config.postStopCommand, config.postStopArgs, {}, options)) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to execute post stop command.\n",
                service.name_.c_str());
      // The failed process is moved into a local so it outlives AfterStop's delete of the record
      // and is destroyed on return.
      std::unique_ptr<SysProcess> process = std::move(record->process);
      AfterStop(record);
   }
}

int ServiceMachine::OnPostStopExit(SysProcess *process, void *clientData)
{
   Service::PostStop *record = static_cast<Service::PostStop *>(clientData);
   int code = process->GetExitCode();
   // A failing post-stop command is only logged; AfterStop runs regardless of its exit code.
   if (code != 0) {
      Log_Write(VMW_LOG_ERROR, "<%s> Post stop command exec failed. RC=%d\n",
                record->service->name_.c_str(), code);
   }
   // The process is deleted only after AfterStop, from inside its own exit callback.
   std::unique_ptr<SysProcess> ended = std::move(record->process);
   AfterStop(record);
   return 0;
}

void ServiceMachine::AfterStop(Service::PostStop *record)
{
   Service &service = *record->service;
   bool stoppedWhileStarting = false;
   ServiceRequest request = service.request_.current;
   // Counts as a crash during start only if the service was STARTING when post-stop began and no
   // other request replaced that one in the meantime. For example, a stop that preempts a start
   // during post-stop is not counted.
   stoppedWhileStarting = request == record->request && record->before == ServiceRunState::STARTING;
   // The record is released before any callback or hook below runs, since those may stop the
   // service again and install a new postStop_.
   service.postStop_ = nullptr;
   delete record;

   ServiceHooks &hooks = GetServiceHooks();
   const char *name = service.name_.c_str();
   service.SetRunState(ServiceRunState::STOPPED);
   // A stop request always succeeds here with 0, whatever the exit code; no recovery follows.
   if (request == ServiceRequest::STOP) {
      EndTelemetryOp(service.name_, TelemetryOpStatus::STOPPED, TelemetryPhaseStatus::COMPLETED);
      Log_Info("<%s> Service STOPPED sucessfully.\n", name);
      service.FinishRequest(0);
      return;
   }
   // During daemon shutdown, a pending request is interrupted with 3 and no restart or crash
   // recovery is attempted.
   if (hooks.IsShutdownStarted()) {
      if (request != ServiceRequest::NONE) {
         service.FinishRequest(3);
      }
      return;
   }
   // failStop_ defaults to true here and is cleared only when a restart goes on to its start or
   // when the exit code is listed as clean.
   service.failStop_ = true;
   switch (request) {
   case ServiceRequest::RESTART:
      // Three outcomes for a restart: its own start crashed (2 plus the CRASHED hook), its start
      // timed out (1), or this was the stop half and the pre-start now follows.
      if (stoppedWhileStarting) {
         service.FinishRequest(2);
         hooks.RouteHook(service, RouteHookCase::CRASHED);
      } else if (service.startTimedOut_) {
         service.FinishRequest(1);
      } else {
         service.failStop_ = false;
         hooks.RouteHook(service, RouteHookCase::STARTING);
         RunPreStart(service);
      }
      return;
   case ServiceRequest::START:
      // A start always fails here, with 2 when the process died while STARTING and 1 otherwise.
      // For example, a start timeout passes through STOPPING first and so reports 1. The
      // clean-exit check below is never reached for starts or restarts.
      service.FinishRequest(stoppedWhileStarting ? 2 : 1);
      return;
   case ServiceRequest::HEALTH_CHECK:
      // An interrupted health check is answered with 3, and the exit is then judged like an
      // unrequested one.
      service.FinishRequest(3);
      break;
   default:
      break;
   }
   const std::vector<int32_t> &clean = service.config_.cleanExitCodes;
   // Only an exit code listed in cleanExitCodes avoids crash recovery; an empty list sends every
   // such exit to RecoverFromCrash.
   if (std::find(clean.begin(), clean.end(), service.process_->GetExitCode()) != clean.end()) {
      service.failStop_ = false;
      Log_Info("<%s> Service exited cleanly.\n", name);
      return;
   }
   hooks.RecoverFromCrash(service);
}

// ---- Command output and force kill ----

void ServiceMachine::OnPreStartStderr(SysProcess *process, int stream, void *clientData)
{
   // Pre-start and health commands take the Service as clientData.
   LogStderr(*static_cast<Service *>(clientData), "pre-start", process, stream);
}

void ServiceMachine::OnHealthCmdStderr(SysProcess *process, int stream, void *clientData)
{
   LogStderr(*static_cast<Service *>(clientData), "api-health", process, stream);
}

void ServiceMachine::OnPostStopStderr(SysProcess *process, int stream, void *clientData)
{
   // The post-stop command's clientData is its PostStop record, so the service is reached through
   // that record.
   LogStderr(*static_cast<Service::PostStop *>(clientData)->service, "post-stop", process, stream);
}

int ServiceMachine::OnForceKillTimeout(SysProcess *, void *clientData)
{
   // All three processes that set this callback (pre-start, main, health) pass the Service as
   // clientData, so the cast holds for each.
   Service &service = *static_cast<Service *>(clientData);
   Log_Write(VMW_LOG_ERROR,
             "Force kill command timed out, for service <%s>. resulting in system Failure\n",
             service.name_.c_str());
   // A process that survives its force kill is escalated to a system failure for the named
   // service; the callback then returns 0.
   GetServiceHooks().HandleSystemFailure(service.name_);
   return 0;
}

} // namespace Pevo
