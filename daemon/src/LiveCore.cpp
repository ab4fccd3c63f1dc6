// Live cores of running services; see LiveCore.h.
#include "LiveCore.h"

#include "AuxCommands.h"
#include "Service.h"
#include "SysProcess.h"
#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace Pevo
{

namespace
{

// One live core under way: who asked, where the file goes, and the tool's process (owned).
struct LiveCore {
   Service *service;
   LiveCoreCallback callback;
   void *clientData;
   std::string corePath;
   std::unique_ptr<SysProcess> process;
};

// A tool that sets its own mode, or a file left from before, must not stay readable.
void RestrictToOwner(const std::string &path)
{
   int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
   if (fd >= 0) {
      fchmod(fd, 0600);
      close(fd);
   }
}

} // namespace

void DumpLiveCore(Service &service, LiveCoreCallback callback, void *clientData)
{
   if (service.liveCoreInProgress || service.GetRunState() == ServiceRunState::STOPPED) {
      if (callback != nullptr) {
         callback(5, &service, std::string(), clientData);
      }
      return;
   }
   std::unique_ptr<LiveCore> core(
       new LiveCore{&service, callback, clientData, std::string(), nullptr});
   std::string command;
   std::vector<std::string> args;
   BuildLiveCoreCommand(service.GetMainProcess().GetPid(), service.GetName(), command, args,
                        core->corePath);
   core->process.reset(SysProcess::Create(service.GetName() + "-live-core"));
   SysProcessExecOptions options;
   options.execTimeout = -1;
   options.killOnDaemonDeath = true;
   options.exitCallback = OnLiveCoreExit;
   options.clientData = core.get();
   /*
    * The core holds the service's memory (keys, passwords, session data): the
    * tool must create it for root alone. The child inherits the umask at the
    * fork inside Exec, and the daemon's own files are not touched meanwhile.
    */
   mode_t oldMask = umask(077);
   bool started = core->process->Exec(command, args, {}, options);
   umask(oldMask);
   if (!started) {
      if (callback != nullptr) {
         callback(4, &service, std::string(), clientData);
      }
      return;
   }
   service.liveCoreInProgress = true;
   core.release(); // OnLiveCoreExit frees it
}

int OnLiveCoreExit(SysProcess *process, void *clientData)
{
   std::unique_ptr<LiveCore> core(static_cast<LiveCore *>(clientData));
   Service &service = *core->service;
   service.liveCoreInProgress = false;
   if (service.GetCurrentRequest() == ServiceRequest::HEALTH_CHECK) {
      service.FinishRequest(3);
   }
   int code = process->GetExitCode();
   if (code != 0) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to take service live core. RC=%d\n",
                service.GetName().c_str(), code);
      if (core->callback != nullptr) {
         core->callback(4, &service, std::string(), core->clientData);
      }
   } else {
      RestrictToOwner(core->corePath);
      if (core->callback != nullptr) {
         core->callback(0, &service, core->corePath, core->clientData);
      }
   }
   // The process is deleted with the record, from inside its own exit callback.
   return 0;
}

} // namespace Pevo
