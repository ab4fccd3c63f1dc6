/*
 * AuxCommands.h -- the outside commands the daemon runs for itself and the
 * system restart: the reverse proxy's direct-response route script (run when
 * the UI service "quarlo-ui" stops or comes back while the proxy "portmoor"
 * runs), the command line of a live core, and the reboot.
 *
 * Every program and path here is a platform path (Platform.h): in the sandbox
 * the interpreter, the script, the core tool and /var/core all lie under the
 * sandbox directory, and a reboot is only recorded.
 */
#ifndef PEVO_AUXCOMMANDS_H
#define PEVO_AUXCOMMANDS_H

#include "ServiceEnums.h"
#include "ServiceHooks.h"

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

namespace Pevo
{

class Service;
class SysProcess;

extern const char kUiServiceName[];    // "quarlo-ui"
extern const char kProxyServiceName[]; // "portmoor"

// The named service's run state, or STARTING when no service has that name.
ServiceRunState GetServiceRunState(const std::string &serviceName);

// Runs the route script if this moment of this service calls for it (the service hook).
void CheckRouteHook(Service &service, RouteHookCase which);
// Runs the route script with action and state ("None": no state argument); never waits.
void RunRouteHook(const std::string &action, const std::string &state);
int OnRouteHookExit(SysProcess *process, void *clientData);

/*
 * The core tool's command line for a live core of pid, taken at `now`:
 * "gcore" "-o" <core dir>/livecore.<service>-<%m-%d-%y-%H-%M-%S in UTC> <pid>;
 * the tool writes the file <base>.<pid>, which corePath receives.
 */
void BuildLiveCoreCommand(pid_t pid, const std::string &serviceName, std::string &command,
                          std::vector<std::string> &args, std::string &corePath,
                          time_t now = time(nullptr));

/*
 * Restarts (restart true) or powers off the machine, from the main thread:
 * every service's statistics are saved and the file systems flushed first, so
 * that the counters survive. Returns only when the machine is not going down
 * (always in the sandbox), with the errno of the refusal or 0.
 */
int Reboot(bool restart);
/*
 * The same from the liveness thread, which must not touch the services (the
 * main thread owns them and may be stuck in the middle of changing one): the
 * file systems are flushed, the statistics are not saved.
 */
int RebootFromLivenessThread(bool restart);

} // namespace Pevo

#endif
