// The hooks in force: by default the daemon's own recovery, live core, route script and
// system-failure code; tests install recorders in their place.
#include "ServiceHooks.h"

#include "AuxCommands.h"
#include "JarvoServers.h"
#include "JarvoServletProcessImpl.h"
#include "LiveCore.h"
#include "PevoMain.h"
#include "Recovery.h"
#include "SelfMonitor.h"

namespace Pevo
{

namespace
{
// The defaults forward to the daemon's own recovery, live core, route script, shutdown and
// system-failure code; they keep no state of their own.
ServiceHooks gDefaultHooks;
// GetServiceHooks reads this pointer on every call, so hooks installed by SetServiceHooks take
// effect for the next call without any reload.
ServiceHooks *gHooks = &gDefaultHooks;
} // namespace

void ServiceHooks::RecoverFromCrash(Service &service)
{
   Pevo::RecoverFromCrash(service);
}

void ServiceHooks::RecoverFromHealthFail(Service &service)
{
   Pevo::RecoverFromHealthFail(service);
}

int ServiceHooks::OnProcessCoreDump(Service &service)
{
   return Pevo::OnProcessCoreDump(service);
}

bool ServiceHooks::IsRecoveryRestart(ServiceRequestCallback callback)
{
   // A restart counts as recovery's own only when its completion is the very function
   // OnRecoveryRestartDone; the same restart with any other callback is an ordinary one.
   return callback == OnRecoveryRestartDone;
}

void ServiceHooks::DumpLiveCore(Service &service, LiveCoreCallback callback, void *clientData)
{
   Pevo::DumpLiveCore(service, callback, clientData);
}

void ServiceHooks::RouteHook(Service &service, RouteHookCase which)
{
   CheckRouteHook(service, which);
}

bool ServiceHooks::IsShutdownStarted()
{
   return Pevo::IsShutdownStarted();
}

void ServiceHooks::HandleSystemFailure(const std::string &serviceName)
{
   SelfMonitor::HandleSystemFailure(serviceName);
}

SysProcess *ServiceHooks::CreateJarvoServletProcess(const std::string &serverName,
                                                    const std::string &)
{
   JarvoServerInstance *instance = FindJarvoServer(serverName);
   // The caller owns the returned process; a server name with no jarvo server instance gives null,
   // not a process.
   return instance != nullptr ? new JarvoServletProcessImpl(*instance) : nullptr;
}

ServiceHooks &GetServiceHooks()
{
   return *gHooks;
}

void SetServiceHooks(ServiceHooks *hooks)
{
   // Null falls back to the defaults, so gHooks is never null and GetServiceHooks can dereference
   // it without a check.
   gHooks = hooks != nullptr ? hooks : &gDefaultHooks;
}

} // namespace Pevo
