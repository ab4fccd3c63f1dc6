/*
 * EventPublisher.h -- tells the event-publisher script about every change of a
 * service's health. Changes queue up; one run of the script carries all that
 * are pending, each as "--eventdata" followed by "name,new,old,flag". At most
 * one run is under way (20 s limit); changes made meanwhile go in the next.
 *
 * The interpreter is the one KORVEL_PYTHON_BIN names; without it, or when it
 * cannot be started, the pending changes are dropped with a warning.
 */
#ifndef PEVO_EVENTPUBLISHER_H
#define PEVO_EVENTPUBLISHER_H

#include "ServiceEnums.h"

#include <string>

namespace Pevo
{

class SysProcess;

// Queues a change; the run is scheduled on the next pass of the main poll loop.
void PublishHealthChange(const std::string &serviceName, HealthState newHealth,
                         HealthState oldHealth, bool flag);
// The scheduled run: sends every queued change, or goes idle when there is none.
void RunEventPublisher(void *clientData);
int OnEventPublisherExit(SysProcess *process, void *clientData);

// True from the moment a run is scheduled until the queue is found empty.
bool IsEventPublisherBusy();

} // namespace Pevo

#endif
