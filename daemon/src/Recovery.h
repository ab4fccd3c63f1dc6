/*
 * Recovery.h -- what the daemon does when a service fails: its process
 * exited unexpectedly (CRASH), its health check said UNHEALTHY (HEALTHFAIL),
 * or its process is dumping core (COREDUMP).
 *
 * Each kind has a fail counter in the service's statistics and an ordered
 * list of actions: the service's "RecoveryActionProfiles" entry for the
 * current recovery profile, else the daemon's default list. The counter
 * indexes the list (the last action repeats) and grows with each failure:
 *
 *   NO_ACTION        nothing
 *   RESTART_SERVICE  restart it, retried quickly up to
 *                    "MaxServiceQuickRecoveryCount" times, then a system failure
 *   RESTART_SYSTEM   save the statistics, flush and reboot
 *   HAFAILOVER       ask the high-availability listener to fail over; if
 *                    that cannot even be sent, a system failure
 *
 * The counters drop to 0 together once "ResetServiceFailCounterTime" seconds
 * have passed since the last action. Everything runs on the main thread.
 */
#ifndef PEVO_RECOVERY_H
#define PEVO_RECOVERY_H

#include "JsonUtil.h"
#include "ServiceEnums.h"

#include <stdint.h>

namespace Pevo
{

class Service;

// The action list for a failure of this kind under the current recovery profile.
const RecoveryActionList &GetRecoveryActionsFor(const Service &service, FailureType type);
// Picks the counter's action, moves the last-failure time, advances the counter, runs it.
void TakeRecoveryAction(Service &service, const RecoveryActionList &actions, int32_t &counter);

// The completion of recovery's own restarts: the quick retries.
void OnRecoveryRestartDone(uint32_t code, Service *service, void *clientData);
void OnFailoverDone(bool success, void *clientData);

// The three failures, as the service's state machine reports them.
void RecoverFromCrash(Service &service);
void RecoverFromHealthFail(Service &service);
int OnProcessCoreDump(Service &service);

// Sets the three counters to 0 (the statistics file follows with the next save).
void ResetFailCounters(Service &service);
// True once more than "ResetServiceFailCounterTime" seconds passed since the last action.
bool IsFailCounterResetDue(const Service &service);

} // namespace Pevo

#endif
