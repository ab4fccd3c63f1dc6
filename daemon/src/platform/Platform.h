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
extern const char kSocketGroupAccount[]; // "pevoapi"
extern const char kSandboxVariable[];    // "PEVO_SANDBOX_DIR"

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

} // namespace Platform
} // namespace Pevo

#endif
