/*
 * Platform.h -- every action of the daemon on the machine as a whole goes
 * through here: the kernel core pattern, reboot, memory locking, cgroups, the
 * socket's owner and group, outside programs and files under /var and /etc.
 *
 * The same source builds twice. In `pevo` each call does what it says on the
 * real machine. In `pevo-sandbox` (compiled with PEVO_SANDBOX) every absolute
 * platform path is rooted under $PEVO_SANDBOX_DIR, a reboot is only recorded
 * in $PEVO_SANDBOX_DIR/reboot.log, memory is not locked, and the socket
 * belongs to the caller, so the whole daemon runs unprivileged in a directory.
 */
#ifndef PEVO_PLATFORM_H
#define PEVO_PLATFORM_H

#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace Pevo
{
namespace Platform
{

// The machine's paths as the daemon names them; pass them through RootPath before use.
extern const char kCorePatternFile[];    // "/proc/sys/kernel/core_pattern"
extern const char kCgroupRoot[];         // "/sys/fs/cgroup"
extern const char kCoreDir[];            // "/var/core"
extern const char kVestermProgram[];     // "/usr/bin/vesterm", the post-startup command
extern const char kGcoreProgram[];       // "/usr/bin/gcore", live cores
extern const char kPythonProgram[];      // "/usr/bin/python", the route script's interpreter
extern const char kRouteScript[];        // "/usr/lib/korvel-pevo/pevo-direct-response-route.py"
extern const char kSocketGroupAccount[]; // "pevoapi"
extern const char kSandboxVariable[];    // "PEVO_SANDBOX_DIR"

// Telemetry: the database and the appliance's build, instance and deployment files.
extern const char kTelemetryDatabase[]; // "/etc/korvel/korvel-pevo/telemetry/db/PevoTelemetry.db"
extern const char kUpdateConfFile[];    // "/etc/soltra/appliance/update.conf"
extern const char kApplianceCfgFile[];  // "/etc/korvel/appliance/appliance.cfg"
extern const char kInstanceCfgFile[];   // "/etc/korvel-tesk/instance.cfg"
extern const char kBuildInfoFile[];     // "/etc/korvel/.buildInfo"
// Sandbox only: the analytics receiver's loopback port, and the push period's hour in usec.
extern const char kAnalyticsPortVariable[];     // "PEVO_SANDBOX_ANALYTICS_PORT"
extern const char kTelemetryHourUsecVariable[]; // "PEVO_SANDBOX_TELEMETRY_HOUR_USEC"
// Sandbox only: when set to "1", the main loop's liveness tick is never registered.
extern const char kHoldAliveTimerVariable[]; // "PEVO_SANDBOX_HOLD_ALIVE_TIMER"
// Sandbox only: a shorter wait for the failover listener's answer, in seconds.
extern const char kFailoverTimeoutVariable[]; // "PEVO_SANDBOX_FAILOVER_TIMEOUT_SEC"

/*
 * Call first thing in main. The sandbox refuses to start (false, after a
 * message on stderr) unless PEVO_SANDBOX_DIR names an existing directory;
 * it is read once here. The real build always succeeds.
 */
bool Init();
bool IsSandbox();

// An absolute platform path as the daemon must open it: unchanged in `pevo`, under the
// sandbox directory in `pevo-sandbox`. A relative path is returned as it is.
std::string RootPath(const std::string &absolutePath);

// Core pattern: 0 or the errno of the first failing step (open, write or close).
int WriteCorePattern(const std::string &pattern);
int ReadCorePattern(std::string &pattern); // one trailing newline removed

/*
 * Restarts (or powers off) the machine at once, without sync, through the raw
 * reboot system call. Returns only when the machine is not going down, with
 * the errno of the refusal. The sandbox never compiles the system call: it
 * appends "restart" or "power-off" as a line to reboot.log and returns 0, and
 * the daemon goes on as after a refused reboot.
 */
int Reboot(bool restart);

/*
 * Flushes every file system's dirty data to disk (sync(2)), so that what the
 * daemon wrote survives a reboot that follows. The sandbox leaves the
 * machine's disks alone and appends the line "sync" to reboot.log, which
 * shows the order of the flush and the reboot.
 */
int SyncFileSystems();

// mlockall(MCL_CURRENT | MCL_FUTURE) and munlockall: 0 or errno; no-ops in the sandbox.
int LockMemory();
int UnlockMemory();

/*
 * Owner and group of the daemon's socket. The group is the primary group of
 * the account "pevoapi" (false when there is none); the sandbox falls back to
 * the caller's primary group. The owner is root, or the caller in the sandbox.
 */
bool GetSocketGroup(gid_t &gid);
uid_t GetSocketOwner();

// The root of the cgroup file system: RootPath(kCgroupRoot).
std::string CgroupRoot();

/*
 * The analytics receiver listens on the loopback interface, on port 15080 in
 * `pevo`. The sandbox never posts to the machine's receiver: its port is
 * $PEVO_SANDBOX_ANALYTICS_PORT, read at every call so that a test can start
 * its receiver at any time, and there is no receiver (false) while the
 * variable is unset or not a port number.
 */
bool GetAnalyticsPort(int &port);

/*
 * Whether the liveness tick of the main loop is to be left out, so that the
 * liveness thread finds the loop stuck: always false in `pevo`; in the sandbox
 * true while $PEVO_SANDBOX_HOLD_ALIVE_TIMER is "1" when the monitor starts.
 */
bool IsAliveTimerHeld();

// The wait for the failover listener's answer: 120 s, or in the sandbox the value of
// $PEVO_SANDBOX_FAILOVER_TIMEOUT_SEC when it is a whole number from 1 to 120.
uint32_t FailoverTimeoutSec();

// One hour of the telemetry push period, in microseconds: 3,600,000,000, or in the
// sandbox the positive value of $PEVO_SANDBOX_TELEMETRY_HOUR_USEC so tests need not wait.
int64_t TelemetryPushHourUsec();

} // namespace Platform
} // namespace Pevo

#endif
