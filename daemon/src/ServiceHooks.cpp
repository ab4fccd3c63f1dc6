// The hooks in force, and the defaults that stand until the daemon's other parts install theirs.
#include "ServiceHooks.h"

#include "JarvoServers.h"
#include "JarvoServletProcessImpl.h"
#include "PevoMain.h"

namespace Pevo
{

namespace
{
ServiceHooks gDefaultHooks;
ServiceHooks *gHooks = &gDefaultHooks;
} // namespace

void ServiceHooks::RecoverFromCrash(Service &) {}

void ServiceHooks::RecoverFromHealthFail(Service &) {}

int ServiceHooks::OnProcessCoreDump(Service &)
{
   return 0;
}

bool ServiceHooks::IsRecoveryRestart(ServiceRequestCallback)
{
   return false;
}

void ServiceHooks::DumpLiveCore(Service &service, LiveCoreCallback callback, void *clientData)
{
   if (callback != nullptr) {
      callback(7, &service, std::string(), clientData);
   }
}

void ServiceHooks::RouteHook(Service &, RouteHookCase) {}

bool ServiceHooks::IsShutdownStarted()
{
   return Pevo::IsShutdownStarted();
}

void ServiceHooks::HandleSystemFailure(const std::string &) {}

SysProcess *ServiceHooks::CreateJarvoServletProcess(const std::string &serverName,
                                                    const std::string &)
{
   JarvoServerInstance *instance = FindJarvoServer(serverName);
   return instance != nullptr ? new JarvoServletProcessImpl(*instance) : nullptr;
}

ServiceHooks &GetServiceHooks()
{
   return *gHooks;
}

void SetServiceHooks(ServiceHooks *hooks)
{
   gHooks = hooks != nullptr ? hooks : &gDefaultHooks;
}

} // namespace Pevo
