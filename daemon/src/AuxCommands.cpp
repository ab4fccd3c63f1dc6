// The route script, the live core's command line and the reboot; see AuxCommands.h.
#include "AuxCommands.h"

#include "Service.h"
#include "ServiceManager.h"
#include "SysProcess.h"
#include "log.h"
#include "platform/Platform.h"

#include <stdio.h>
#include <string.h>

namespace Pevo
{

// Compared with Service::GetName in CheckRouteHook and passed to GetServiceRunState, so a service
// under any other name never triggers the route script.
const char kUiServiceName[] = "quarlo-ui";
const char kProxyServiceName[] = "portmoor";

namespace
{

const char kRouteHookProcessName[] = "static-ui";

// Passing "None" makes RunRouteHook add no state argument, so the script gets only the "delete"
// action.
void DeleteUiRoute()
{
   Log_Warning("Deleting the direct response route created for quarlo-ui\n");
   RunRouteHook("delete", "None");
}

} // namespace

ServiceRunState GetServiceRunState(const std::string &serviceName)
{
   // Looked up through "ALL", which holds every service, so that a missing proxy is no error.
   ServiceManager *manager = ServiceManager::Create();
   // A null manager or a missing "ALL" profile falls through to the STARTING answer, which never
   // matches STARTED in CheckRouteHook.
   const std::vector<Service *> *all = manager ? manager->GetProfile("ALL") : nullptr;
   if (all != nullptr) {
      for (const Service *service : *all) {
         if (service->GetName() == serviceName) {
            return service->GetRunState();
         }
      }
   }
   return ServiceRunState::STARTING;
}

// The direct-response route is deleted only once both UI and proxy are up, whichever comes second:
// the UI starting while the proxy is STARTED, or the proxy reaching STARTED while the UI is. A
// stopping or crashed UI creates the route with that state, whatever the proxy's state.
void CheckRouteHook(Service &service, RouteHookCase which)
{
   const std::string &name = service.GetName();
   switch (which) {
   case RouteHookCase::STARTING:
      if (name == kUiServiceName &&
          GetServiceRunState(kProxyServiceName) == ServiceRunState::STARTED) {
         DeleteUiRoute();
      }
      break;
   case RouteHookCase::STARTED:
      if (name == kProxyServiceName &&
          GetServiceRunState(kUiServiceName) == ServiceRunState::STARTED) {
         DeleteUiRoute();
      }
      break;
   case RouteHookCase::STOPPING:
      if (name == kUiServiceName) {
         Log_Warning("Informing envoy to create a direct response route as quarlo-ui is "
                     "stopped\n");
         RunRouteHook("create", "stopped");
      }
      break;
   case RouteHookCase::CRASHED:
      if (name == kUiServiceName) {
         Log_Warning("Informing envoy to create a direct response route as quarlo-ui is "
                     "crashed\n");
         RunRouteHook("create", "crashed");
      }
      break;
   }
}

void RunRouteHook(const std::string &action, const std::string &state)
{
   std::string interpreter = Platform::RootPath(Platform::kPythonProgram);
   // For example action "create" with state "crashed" runs <python> <route script> create crashed,
   // while state "None" leaves only the action.
   std::vector<std::string> args{Platform::RootPath(Platform::kRouteScript), action};
   if (state != "None") {
      args.push_back(state);
   }
   SysProcess *process = SysProcess::Create(kRouteHookProcessName);
   SysProcessExecOptions options;
   options.execTimeout = -1;
   options.exitCallback = OnRouteHookExit;
   if (!process->Exec(interpreter, args, {}, options)) {
      Log_Warning("Failed to execute command %s\n", interpreter.c_str());
      delete process;
   }
   // Otherwise the exit callback owns the process and deletes it.
}

int OnRouteHookExit(SysProcess *process, void *)
{
   // Exit code 2 is told apart from the other non-zero codes, which all log as a plain failure.
   switch (process->GetExitCode()) {
   case 0:
      Log_Info("Direct response route command completed successfully.\n");
      break;
   case 2:
      Log_Info("Direct response route command hit max retries.\n");
      break;
   default:
      Log_Info("Direct response route command failed.\n");
      break;
   }
   delete process;
   return 0;
}

void BuildLiveCoreCommand(pid_t pid, const std::string &serviceName, std::string &command,
                          std::vector<std::string> &args, std::string &corePath, time_t now)
{
   char pidText[16];
   snprintf(pidText, sizeof pidText, "%d", static_cast<int>(pid));
   // Stays empty when gmtime_r fails, so the base name then ends in "<service>-".
   char timeText[64] = "";
   struct tm utc;
   if (gmtime_r(&now, &utc) != nullptr) {
      // For example pid 1234, service "svc" and now 0 give timeText "01-01-70-00-00-00", args -o
      // <core dir>/livecore.svc-01-01-70-00-00-00 1234, and corePath that base plus ".1234".
      strftime(timeText, sizeof timeText, "%m-%d-%y-%H-%M-%S", &utc);
   }
   std::string base =
       Platform::RootPath(Platform::kCoreDir) + "/livecore." + serviceName + "-" + timeText;
   command = Platform::RootPath(Platform::kGcoreProgram);
   args = {"-o", base, pidText};
   corePath = base + "." + pidText;
}

int Reboot(bool restart)
{
   ServiceManager *manager = ServiceManager::Create();
   // Without a manager nothing is saved, but the file systems are still flushed and the reboot
   // still requested.
   if (manager != nullptr) {
      manager->SaveAllStats();
   }
   return RebootFromLivenessThread(restart);
}

int RebootFromLivenessThread(bool restart)
{
   Platform::SyncFileSystems();
   return Platform::Reboot(restart);
}

} // namespace Pevo
