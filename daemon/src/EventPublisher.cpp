// The health-change event publisher: one queue, one script run at a time.
#include "EventPublisher.h"

#include "PevoConfig.h"
#include "SysProcess.h"
#include "log.h"
#include "pollDefault.h"

#include <stdlib.h>

#include <memory>
#include <vector>

namespace Pevo
{

namespace
{

const int32_t kPublisherTimeoutSec = 20;

struct HealthEvent {
   std::string serviceName;
   HealthState newHealth;
   HealthState oldHealth;
   bool flag;
};

// Created at the first change and kept for the life of the daemon.
struct EventPublisher {
   std::vector<HealthEvent> queue;
   // One SysProcess, made with the publisher, runs every batch in turn.
   std::unique_ptr<SysProcess> process{SysProcess::Create("event-pub")};
   // True from the moment a run is scheduled until a run finds the queue empty or fails to start;
   // while it is true, new changes are only queued.
   bool busy = false;
};

EventPublisher *gPublisher = nullptr;

std::string ScriptPath()
{
   PevoConfig *config = PevoConfig::Get();
   return config ? config->GetEventPublisherScript() : std::string("/pevoEventPublisher.py");
}

} // namespace

void PublishHealthChange(const std::string &serviceName, HealthState newHealth,
                         HealthState oldHealth, bool flag)
{
   if (gPublisher == nullptr) {
      gPublisher = new EventPublisher();
   }
   gPublisher->queue.push_back(HealthEvent{serviceName, newHealth, oldHealth, flag});
   if (!gPublisher->busy) {
      // A zero-delay timer defers the run to the poll loop instead of starting the script inside
      // the caller.
      Poll_AddTimer(RunEventPublisher, gPublisher, 0, false, nullptr);
      gPublisher->busy = true;
   }
}

void RunEventPublisher(void *clientData)
{
   EventPublisher &publisher = *static_cast<EventPublisher *>(clientData);
   if (publisher.queue.empty()) {
      publisher.busy = false;
      return;
   }
   // The whole queue goes into one run: each event adds "--eventdata" followed by name, new
   // health, old health and 1 or 0 for the flag, joined by commas.
   std::vector<std::string> args{ScriptPath()};
   for (const HealthEvent &event : publisher.queue) {
      args.push_back("--eventdata");
      args.push_back(event.serviceName + "," + HealthStateName(event.newHealth) + "," +
                     HealthStateName(event.oldHealth) + "," + (event.flag ? "1" : "0"));
   }
   // Cleared before Exec, so changes that arrive while the script runs form the next batch.
   publisher.queue.clear();

   SysProcessExecOptions options;
   options.execTimeout = kPublisherTimeoutSec;
   options.killOnDaemonDeath = true;
   options.exitCallback = OnEventPublisherExit;
   options.clientData = &publisher;
   // With KORVEL_PYTHON_BIN unset, no script runs.
   const char *interpreter = getenv("KORVEL_PYTHON_BIN");
   if (interpreter != nullptr && publisher.process->Exec(interpreter, args, {}, options)) {
      return;
   }
   publisher.busy = false;
   Log_Warning("Error executing publisher cmd. Make sure KORVEL_PYTHON_BIN env variable is set "
               "correctly.\n");
}

int OnEventPublisherExit(SysProcess *process, void *clientData)
{
   if (process->GetExitCode() != 0) {
      Log_Warning("Failed to publish health status change.\n");
   } else {
      Log_Write(VMW_LOG_DEBUG_00, "Successfully published health status change.\n");
   }
   // Chains to the next batch; an empty queue there clears busy and ends the chain.
   RunEventPublisher(clientData);
   return 0;
}

bool IsEventPublisherBusy()
{
   // False before the first change, since no publisher exists until then.
   return gPublisher != nullptr && gPublisher->busy;
}

} // namespace Pevo
