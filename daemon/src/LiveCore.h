/*
 * LiveCore.h -- a live core of a running service: the core tool copies the
 * main process's memory into a file under the core directory while the
 * process keeps running (paused while it is copied). One at a time per
 * service; while it runs, a failed health check of that service takes no
 * recovery action. The files are readable by root only, since they hold
 * whatever the service had in memory.
 */
#ifndef PEVO_LIVECORE_H
#define PEVO_LIVECORE_H

#include "ServiceHooks.h"

namespace Pevo
{

class Service;
class SysProcess;

/*
 * The callback gets (0, service, core file path) when the tool succeeded,
 * (4, service, "") when it failed or could not run, and (5, service, "") at
 * once when the service is STOPPED or a live core of it already runs.
 */
void DumpLiveCore(Service &service, LiveCoreCallback callback, void *clientData);
int OnLiveCoreExit(SysProcess *process, void *clientData);

} // namespace Pevo

#endif
