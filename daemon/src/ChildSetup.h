/*
 * ChildSetup.h -- what a forked child does between fork and exec.
 *
 * The daemon has a second thread, so a forked child may only make system
 * calls: no allocation, no locks, no password-database lookups, no log. The
 * parent therefore resolves everything into a ChildPlan before fork, and the
 * child reports each failure as a fixed-size ChildReport on a close-on-exec
 * pipe; the parent turns the reports into log lines with the child's pid.
 */
#ifndef PEVO_CHILDSETUP_H
#define PEVO_CHILDSETUP_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace Pevo
{

// Controllers a child with a cgroup name joins, in order.
constexpr int kCgroupControllers = 3;
extern const char *const kCgroupControllerNames[kCgroupControllers]; // memory, cpuacct, blkio

// Everything the child needs, owned by the parent; the child only reads it.
struct ChildPlan {
   std::string command;
   std::vector<std::string> argStorage, envStorage;
   std::vector<char *> argv, envp; // null-terminated views of the storage

   bool hasLimits = false;
   uint64_t fdLimit = 0;
   bool hasCgroup = false;
   std::string cgroupName;
   uint64_t memoryLimit = 0;
   std::string cgroupDirs[kCgroupControllers]; // each ends in "/"
   std::string cgroupProcsFiles[kCgroupControllers];
   std::string memoryLimitFile;

   bool runAs = false; // a run-as user was named
   bool userFound = false;
   std::string userName;
   uid_t uid = 0;
   gid_t gid = 0;
   std::vector<gid_t> groups; // the user's supplementary groups, as initgroups would set them

   bool killOnDaemonDeath = false;
   pid_t daemonPid = 0; // who forks the child, to learn whether it died before the signal was set

   bool redirect = false;
   bool redirectNamesFound = false; // false: rotating the old files failed
   std::string redirectFiles[2];    // stdout, stderr

   int captureRead[2] = {-1, -1};  // parent's read ends, closed in the child
   int captureWrite[2] = {-1, -1}; // become the child's fd 1 and 2

   std::string workingDir; // empty: unchanged

   // Points argv and envp at the storage; call once the storage is complete.
   void Seal();
};

// What went wrong in the child; `index` names the controller or cgroup file where it matters.
enum class ChildFailure : int32_t {
   FD_LIMIT,
   CGROUP_MKDIR,
   CGROUP_FILE_OPEN, // index 0..2: a controller's cgroup.procs; 3: memory.limit_in_bytes
   CGROUP_PROCS,
   MEMORY_LIMIT,
   MEMORY_LIMIT_NOT_APPLIED, // not fatal: no memory controller to apply a limit in
   USER_NOT_FOUND,
   RUN_AS,
   PDEATHSIG,
   REDIRECT_NAMES,
   REDIRECT_STREAM,
   REDIRECT_PID_WRITE, // not fatal
   STDOUT_DUP2,
   STDERR_DUP2,
   CHDIR,
};

struct ChildReport {
   ChildFailure what;
   int32_t error; // errno, or 0
   int32_t index;
};

// The child's side: sets itself up as the plan says and execs, or _exits with 254.
[[noreturn]] void RunChild(const ChildPlan &plan, int reportFd);

// The parent's side: logs one report of the child `pid` of the process called `name`.
void LogChildReport(const ChildPlan &plan, const std::string &name, pid_t pid,
                    const ChildReport &report);

} // namespace Pevo

#endif
