/*
 * PlatformSyslog.h -- where the daemon's syslog output goes. In `pevo` the
 * lines go to the system logger. In `pevo-sandbox` they are appended to
 * $PEVO_SANDBOX_DIR/syslog.log as "<priority> ident: text", one line each, so
 * that switching the log to syslog stays inside the sandbox.
 */
#ifndef PEVO_PLATFORMSYSLOG_H
#define PEVO_PLATFORMSYSLOG_H

namespace Pevo
{
namespace Platform
{

// Call once after Init, before any syslog output is made.
void RouteSyslog();

} // namespace Platform
} // namespace Pevo

#endif
