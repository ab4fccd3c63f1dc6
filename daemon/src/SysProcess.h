/*
 * SysProcess.h -- every command the daemon runs is a child process behind this
 * interface: start it, stop it by signal or by command, kill it, and learn of
 * its end through the SIGCHLD reaper. SysProcessImpl runs ordinary processes.
 *
 * Everything runs on the main thread from poll-loop callbacks; nothing locks.
 */
#ifndef PEVO_SYSPROCESS_H
#define PEVO_SYSPROCESS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace Pevo
{

class SysProcess;

// Stream index: 0 stdout, 1 stderr.
typedef void (*SysProcessStreamCallback)(SysProcess *process, int stream, void *clientData);
// Exit, core-dump and force-kill callbacks. Only a core-dump callback's result is used
// (NotifyCoreDump hands it to the request server); the others return 0.
typedef int (*SysProcessCallback)(SysProcess *process, void *clientData);

enum SysProcessState {
   SYSPROCESS_IDLE = 0,
   SYSPROCESS_RUNNING = 1,
   SYSPROCESS_STOPPING = 2,
   SYSPROCESS_KILLING = 3,
   SYSPROCESS_EXITED = 4,
};

struct SysProcessLimits {
   const char *cgroupName = nullptr; // null: no cgroup placement and no memory limit
   uint64_t fdLimit = 0;             // 0: unchanged
   uint64_t memoryLimit = 0;         // bytes; 0: none
};

// Read during Exec only; nothing is kept but the callbacks and the client data.
struct SysProcessExecOptions {
   int32_t execTimeout = -1;                          // seconds; negative: no execution timer
   const char *runAsUser = nullptr;                   // null or empty: the daemon's identity
   const char *workingDir = nullptr;                  // null or empty: unchanged
   bool killOnDaemonDeath = false;                    // the child gets SIGKILL when the daemon dies
   SysProcessStreamCallback stdoutCallback = nullptr; // non-null: stdout captured by a pipe
   SysProcessStreamCallback stderrCallback = nullptr; // non-null: stderr captured by a pipe
   SysProcessCallback exitCallback = nullptr;
   SysProcessCallback coreDumpCallback = nullptr;
   const char *redirectBase = nullptr; // non-empty: stdout, stderr to base.stdout, base.stderr
   void *clientData = nullptr;
   const SysProcessLimits *limits = nullptr;
};

class SysProcess
{
public:
   // A new process object in state IDLE; the caller owns it and deletes it through this base.
   static SysProcess *Create(const std::string &name);

   // False, and nothing started, unless IDLE or EXITED or when no child could be forked.
   virtual bool Exec(const std::string &command, const std::vector<std::string> &args,
                     const std::vector<std::string> &extraEnv,
                     const SysProcessExecOptions &options) = 0;
   virtual bool IsExited() = 0;
   virtual bool IsExecTimedOut() = 0;
   virtual int GetExitCode() = 0; // 1 for a child killed by a signal or dumping core
   // Without force: StopWithSignal(timeout, SIGTERM). With force: SIGKILL, in RUNNING or STOPPING.
   virtual bool Kill(bool force, int64_t timeoutSec) = 0;
   // Both act only in RUNNING; a negative time-out arms no stop timer.
   virtual bool StopWithCommand(const std::string &command, const std::vector<std::string> &args,
                                int64_t timeoutSec) = 0;
   virtual bool StopWithSignal(int64_t timeoutSec, int signal) = 0; // -1: SIGTERM, with a warning
   // Called once a forced kill has not seen the child end within `seconds`. Exec clears it,
   // so owners set it again after every successful Exec.
   virtual void SetForceKillCallback(SysProcessCallback callback, uint64_t seconds) = 0;
   // Abandons the child: it is killed and no callback of this run fires any more.
   virtual void Cancel() = 0;
   virtual pid_t GetPid() = 0;
   // read(2) on a capture pipe (non-blocking: -1 with EAGAIN when empty); -1 for no such pipe.
   virtual ssize_t Read(int stream, void *buffer, size_t size) = 0;
   virtual ~SysProcess() {}
};

// The table of running children by pid; created once at start-up, before any Exec.
void CreatePidTable();
// Called on SIGCHLD: reaps every ended child and reports the tracked ones to their owners.
void ReapChildren();
// A core-dump notice for pid: the tracked process's core-dump callback result, or 0.
int NotifyCoreDump(pid_t pid);

} // namespace Pevo

#endif
