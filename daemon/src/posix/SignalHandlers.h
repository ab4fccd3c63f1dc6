/*
 * SignalHandlers.h -- the daemon takes its signals synchronously: SIGHUP,
 * SIGINT, SIGTERM, SIGQUIT and SIGCHLD are blocked and read from a signalfd
 * that the main poll loop watches, so reload, shutdown and reaping run as
 * ordinary main-loop callbacks. SIGPIPE is ignored.
 */
#ifndef PEVO_SIGNALHANDLERS_H
#define PEVO_SIGNALHANDLERS_H

namespace Pevo
{

// Start-up, after Poll_InitDefault and CreatePidTable. A signalfd that cannot be made panics.
void InitSignalHandlers();

// The poll callback; clientData is the signalfd. Handles every pending signal.
void OnSignalFd(void *clientData);

} // namespace Pevo

#endif
