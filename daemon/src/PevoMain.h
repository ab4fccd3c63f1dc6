/*
 * PevoMain.h -- the daemon's entry point and outermost control: it finds the
 * configuration and data directories, reads the command line, brings the
 * subsystems up in a fixed order, starts the start-up profile as a batch,
 * runs the main poll loop, schedules the periodic health check and the
 * telemetry push (whose timer callback is OnTelemetryPushTimer of the
 * telemetry module), reloads on SIGHUP and carries out the orderly shutdown.
 * It owns the daemon's log output and the kernel core pattern.
 *
 * Everything here runs on the main thread.
 */
#ifndef PEVO_PEVOMAIN_H
#define PEVO_PEVOMAIN_H

#include "log.h"

#include <stdint.h>

#include <string>

namespace Pevo
{

class SysProcess;

// 0 after a normal shutdown, 1 when start-up fails; some failures end the process at once.
int PevoMain(int argc, char **argv);

// Writes the usage (after message, when not empty) to stdout and ends the process with 1.
[[noreturn]] void PrintUsage(const char *programName, const char *message);

// Creates the file ("pevo.log" in the working directory) or syslog output at the given
// level and installs it in place of the current one. False, after a warning, on failure.
bool InitLogger(bool logToSyslog, int32_t level);

// reset: "/var/core/core.%e.%p"; otherwise the core-dumper program under KORVEL_ZUL_HOME.
void SetCorePattern(bool reset);

// True on the first call only. IsShutdownStarted tells whether that call has happened.
bool MarkShutdownStarted();
bool IsShutdownStarted();

// The orderly shutdown, once, on the first SIGINT, SIGTERM or SIGQUIT.
void InitiateShutdown();
void OnShutdownBatchDone(uint32_t code, const std::string &failedServices, void *clientData);

// SIGHUP: the reloadable settings, the log output they describe, and the services.
void ReloadConfiguration();

void OnStartupBatchDone(uint32_t code, const std::string &failedServices, void *clientData);
void PeriodicHealthCheck(void *clientData);
void OnPeriodicHealthCheckDone(uint32_t code, const std::string &failedServices, void *clientData);
void OnPostStartupCmdStderr(SysProcess *process, int stream, void *clientData);
int OnPostStartupCmdExit(SysProcess *process, void *clientData);

/*
 * The profile of one periodic health check: "ALL" when the cycle counter is a
 * multiple of the ratio (the counter then restarts at 0), else "CRITICAL".
 */
const char *HealthCheckProfileForCycle(int32_t &cycle, int32_t ratio);

} // namespace Pevo

#endif
