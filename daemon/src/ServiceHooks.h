/*
 * ServiceHooks.h -- what a service's state machine asks of the parts of the
 * daemon around it: recovery after a crash or a failed health check, the live
 * core, the reverse proxy's route script, the shutdown flag, system failure
 * and the jarvo servlet process.
 *
 * The defaults are the daemon's own code (recovery, live core, route script,
 * system failure); tests watch or steer every call by installing a recorder.
 */
#ifndef PEVO_SERVICEHOOKS_H
#define PEVO_SERVICEHOOKS_H

#include <stdint.h>

#include <string>

namespace Pevo
{

class Service;
class SysProcess;

// A requester's completion: (status code, service, client data). Codes are PevoStatusCode numbers.
typedef void (*ServiceRequestCallback)(uint32_t code, Service *service, void *clientData);
// A live core's completion: (status code, service, core file path, client data).
typedef void (*LiveCoreCallback)(uint32_t code, Service *service, const std::string &corePath,
                                 void *clientData);

// The moments at which the reverse proxy's direct-response route may have to change.
enum class RouteHookCase : uint32_t { STARTING = 0, STARTED = 1, STOPPING = 2, CRASHED = 3 };

class ServiceHooks
{
public:
   virtual ~ServiceHooks() = default;

   // The main process ended without a request (or during a health check) with an exit
   // code that is not one of its clean ones; the service is STOPPED with fail-stop set.
   virtual void RecoverFromCrash(Service &service);
   // A health check found the service UNHEALTHY and recovery on health failure is on.
   virtual void RecoverFromHealthFail(Service &service);
   // The request server's core-dump notice for the main process; the result goes back to it.
   virtual int OnProcessCoreDump(Service &service);
   // True for the completion callback of the restarts that recovery itself asks for.
   virtual bool IsRecoveryRestart(ServiceRequestCallback callback);
   // A live core of the main process with the core tool.
   virtual void DumpLiveCore(Service &service, LiveCoreCallback callback, void *clientData);
   virtual void RouteHook(Service &service, RouteHookCase which);

   virtual bool IsShutdownStarted();
   virtual void HandleSystemFailure(const std::string &serviceName);

   // The process of a "JARVO_SERVLET" service hosted by the named jarvo server instance,
   // owned by the caller, or null when no instance has that name.
   virtual SysProcess *CreateJarvoServletProcess(const std::string &serverName,
                                                 const std::string &serviceName);
};

// The hooks in force: the installed ones, or the defaults.
ServiceHooks &GetServiceHooks();
// Installs hooks (not owned; they must outlive every service). Null restores the defaults.
void SetServiceHooks(ServiceHooks *hooks);

} // namespace Pevo

#endif
