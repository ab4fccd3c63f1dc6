// Ordinary child processes, the pid table and the SIGCHLD reaper; see SysProcessImpl.h.
#include "SysProcessImpl.h"

#include "PevoConfig.h"
#include "RedirectFiles.h"
#include "platform/Platform.h"
#include "platform/UserAccounts.h"

#include "hashTable.h"
#include "log.h"
#include "pollDefault.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

// BuildChildPlan copies the daemon's own environment from this list into every plan before adding
// user and extra entries.
extern char **environ;

namespace Pevo
{

namespace
{

// Bucket count handed to HashTable_AllocLazy for the pid table.
const uint32_t kPidTableBuckets = 64;
// Exec inserts each started child's pid here; ReapChildren removes an entry when it reaps that
// pid, and Cancel removes it when it abandons the child.
HashTable *gPidTable = nullptr; // pid -> SysProcessImpl; never owns the processes

// HashTable_AllocLazy allocates the table on first use and returns the existing one afterwards, so
// CreatePidTable and every lookup share one table.
HashTable *PidTable()
{
   // Start-up creates it first; creating it here too keeps a missed call from crashing.
   return HashTable_AllocLazy(&gPidTable, kPidTableBuckets, HASH_KEY_INTEGER, nullptr);
}

// printf-style wrapper at debug level; the format attribute lets the compiler check the arguments
// against the format string.
void LogDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Log_WriteV(VMW_LOG_DEBUG_00, format, args);
   va_end(args);
}

// Saturates instead of overflowing: the limit is INT64_MAX / 1000000 = 9223372036854, so
// 9223372036855 seconds gives INT64_MAX, while 5 seconds gives 5000000.
int64_t SecondsToMicroseconds(int64_t seconds)
{
   const int64_t limit = INT64_MAX / 1000000;
   return seconds > limit ? INT64_MAX : seconds * 1000000;
}

// For unsigned seconds such as forceKillTimeoutSec_: values above INT64_MAX are clamped first,
// then the signed overload saturates the product.
int64_t SecondsToMicroseconds(uint64_t seconds)
{
   return SecondsToMicroseconds(
       seconds > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(seconds));
}

// Null and empty strings count alike as unset, matching the option comments in SysProcess.h.
bool IsSet(const char *text)
{
   return text != nullptr && *text != '\0';
}

// Sets NAME=value in an environment list as setenv(3) would: in place, else at the end.
void SetEnvironmentEntry(std::vector<std::string> &env, const std::string &name,
                         const std::string &value)
{
   // The prefix includes '=', so for name HOME an entry HOMEDIR=/x is not matched and only
   // HOME=... is replaced.
   std::string prefix = name + "=";
   for (std::string &entry : env) {
      if (entry.compare(0, prefix.size(), prefix) == 0) {
         entry = prefix + value;
         return;
      }
   }
   // No entry of that name exists, so it is added at the end.
   env.push_back(prefix + value);
}

// With no loaded configuration, the default-constructed settings give the number of old redirect
// files to keep.
int RedirectKeepCount()
{
   const PevoConfig *config = PevoConfig::Get();
   return config != nullptr ? config->Settings().streamRedirectedFilesLimit
                            : PevoSettings().streamRedirectedFilesLimit;
}

/*
 * Everything the child needs, resolved here because the child may not look anything up:
 * the password entry, the environment it implies, the cgroup paths and the rotation of
 * old redirect files. What cannot be resolved is recorded for the child to report at the
 * step where it would have failed, so the command still ends with 254 and its log line.
 */
std::unique_ptr<ChildPlan> BuildChildPlan(const std::string &command,
                                          const std::vector<std::string> &args,
                                          const std::vector<std::string> &extraEnv,
                                          const SysProcessExecOptions &options)
{
   auto plan = std::make_unique<ChildPlan>();
   plan->command = command;
   plan->argStorage = args;
   // The loop stops at the null terminator of environ; it also tolerates a null environ.
   for (char **entry = environ; entry != nullptr && *entry != nullptr; entry++) {
      plan->envStorage.push_back(*entry);
   }

   const SysProcessLimits *limits = options.limits;
   if (limits != nullptr) {
      plan->hasLimits = true;
      plan->fdLimit = limits->fdLimit;
      // A null cgroup name leaves hasCgroup false, so the memory limit is ignored even when it is
      // set.
      if (limits->cgroupName != nullptr) {
         plan->hasCgroup = true;
         plan->cgroupName = limits->cgroupName;
         plan->memoryLimit = limits->memoryLimit;
         std::string root = Platform::CgroupRoot();
         // Each controller gets a directory <root>/<controller>/system.slice/<name>.service/. The
         // empty last argument leaves a trailing slash, so file names such as cgroup.procs are
         // appended directly.
         for (int i = 0; i < kCgroupControllers; i++) {
            char dir[4096];
            snprintf(dir, sizeof dir, "%s/%s/system.slice/%s.service/%s", root.c_str(),
                     kCgroupControllerNames[i], limits->cgroupName, "");
            plan->cgroupDirs[i] = dir;
            plan->cgroupProcsFiles[i] = plan->cgroupDirs[i] + "cgroup.procs";
         }
         // The memory limit file is placed in the first controller's directory.
         plan->memoryLimitFile = plan->cgroupDirs[0] + "memory.limit_in_bytes";
      }
   }

   if (IsSet(options.runAsUser)) {
      plan->runAs = true;
      plan->userName = options.runAsUser;
      Platform::UserAccount account;
      // The lookup happens in the parent. If it fails, userFound stays false and no uid, gid or
      // environment changes are made; the child then reports the failure at that step.
      plan->userFound = Platform::LookupUserAccount(options.runAsUser, account);
      if (plan->userFound) {
         plan->uid = account.uid;
         plan->gid = account.gid;
         plan->groups = account.groups;
         // USER, HOME and SHELL replace the inherited values in place, so the child sees the
         // target user's values rather than the daemon's.
         SetEnvironmentEntry(plan->envStorage, "USER", account.name);
         SetEnvironmentEntry(plan->envStorage, "HOME", account.home);
         SetEnvironmentEntry(plan->envStorage, "SHELL", account.shell);
      }
   }
   // After the inherited set: an extra entry never replaces an inherited one of its name.
   plan->envStorage.insert(plan->envStorage.end(), extraEnv.begin(), extraEnv.end());

   plan->killOnDaemonDeath = options.killOnDaemonDeath;
   // getpid() is called in the parent before the fork, so the plan carries the daemon's pid into
   // the child.
   plan->daemonPid = getpid();
   if (IsSet(options.redirectBase)) {
      plan->redirect = true;
      // GetRedirectFileNames fills the stdout and stderr file names and applies the keep count.
      // Its failure is recorded rather than acted on here.
      plan->redirectNamesFound =
          GetRedirectFileNames(options.redirectBase, RedirectKeepCount(), plan->redirectFiles[0],
                               plan->redirectFiles[1]);
   }
   if (IsSet(options.workingDir)) {
      plan->workingDir = options.workingDir;
   }
   return plan;
}

// Read end close-on-exec and non-blocking for the daemon; the child's end blocks, so a
// command that writes faster than the daemon reads waits instead of losing output.
bool CreateCapturePipe(int fds[2])
{
   // Both ends start close-on-exec. The next line clears that flag on the write end only, so the
   // write end survives exec in the child while the read end never leaks into it.
   if (pipe2(fds, O_CLOEXEC) != 0) {
      return false;
   }
   if (fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0 || fcntl(fds[1], F_SETFD, 0) != 0) {
      // errno is saved across the close calls so the caller's strerror(errno) reports the fcntl
      // failure.
      int saved = errno;
      close(fds[0]);
      close(fds[1]);
      fds[0] = fds[1] = -1;
      errno = saved;
      return false;
   }
   return true;
}

// Closes whatever ends are open and marks them -1, so calling it twice, or on an unused pair, does
// nothing.
void ClosePipe(int fds[2])
{
   for (int i = 0; i < 2; i++) {
      if (fds[i] >= 0) {
         close(fds[i]);
         fds[i] = -1;
      }
   }
}

} // namespace

SysProcess *SysProcess::Create(const std::string &name)
{
   return new SysProcessImpl(name);
}

SysProcessImpl::SysProcessImpl(const std::string &name) : name_(name) {}

// Cancel kills a still-running child and removes it from the pid table, so the reaper never calls
// back into a deleted object.
SysProcessImpl::~SysProcessImpl()
{
   Cancel();
}

pid_t SysProcessImpl::ForkAndExec(const ChildPlan &plan, int reportFd)
{
   // This line is for the log only: arguments are joined by spaces without quoting, and a trailing
   // space is left.
   std::string commandLine = plan.command + " ";
   for (const std::string &arg : plan.argStorage) {
      commandLine += arg + " ";
   }
   Log_Info("<%s> Constructed command: %s\n", name_.c_str(), commandLine.c_str());

   pid_t pid = fork();
   if (pid < 0) {
      int saved = errno;
      Log_Write(VMW_LOG_ERROR, "fork failed. %s\n", strerror(saved));
      errno = saved;
      return -1;
   }
   if (pid == 0) {
      // The child takes over here with the sealed plan and the write end of the report pipe.
      RunChild(plan, reportFd);
   }
   LogDebug("<%s> Starting pid %d\n", name_.c_str(), pid);
   return pid;
}

bool SysProcessImpl::Exec(const std::string &command, const std::vector<std::string> &args,
                          const std::vector<std::string> &extraEnv,
                          const SysProcessExecOptions &options)
{
   // A running, stopping or killing process refuses a new run; EXITED is accepted so one object
   // can run command after command.
   if (state_ != SYSPROCESS_IDLE && state_ != SYSPROCESS_EXITED) {
      return false;
   }
   // Leftovers of the previous run, meaning capture descriptors, watches and the report pipe with
   // its plan, are dropped before new pipes are made.
   DropCaptures();
   CloseChildReports();

   std::unique_ptr<ChildPlan> plan = BuildChildPlan(command, args, extraEnv, options);

   int pipes[2][2] = {{-1, -1}, {-1, -1}};
   const SysProcessStreamCallback callbacks[2] = {options.stdoutCallback, options.stderrCallback};
   static const char *const streamNames[2] = {"stdout", "stderr"};
   for (int stream = 0; stream < 2; stream++) {
      // A pipe is made only for a stream with a callback; a stream without one keeps -1. On
      // failure ClosePipe skips those -1 entries.
      if (callbacks[stream] != nullptr && !CreateCapturePipe(pipes[stream])) {
         Log_Write(VMW_LOG_ERROR, "<%s> %s pipe creation failed. %s\n", name_.c_str(),
                   streamNames[stream], strerror(errno));
         ClosePipe(pipes[0]);
         ClosePipe(pipes[1]);
         return false;
      }
   }
   int report[2] = {-1, -1};
   // Both ends are close-on-exec, so a successful exec closes the child's copy. Once the parent
   // has closed its own copy, the parent sees end of file unless the child wrote set-up reports
   // first.
   if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
      Log_Write(VMW_LOG_ERROR, "<%s> set-up report pipe creation failed. %s\n", name_.c_str(),
                strerror(errno));
      ClosePipe(pipes[0]);
      ClosePipe(pipes[1]);
      return false;
   }
   for (int stream = 0; stream < 2; stream++) {
      plan->captureRead[stream] = pipes[stream][0];
      plan->captureWrite[stream] = pipes[stream][1];
   }
   plan->Seal();

   // pipes[x][1] and report[1] are open in the parent only because the child needs them across the
   // fork.
   pid_t pid = ForkAndExec(*plan, report[1]);
   // The child's ends belong to the child alone; keeping them would hide its end of file.
   for (int stream = 0; stream < 2; stream++) {
      if (pipes[stream][1] >= 0) {
         close(pipes[stream][1]);
         pipes[stream][1] = -1;
      }
   }
   // Without this close the report pipe would never reach end of file, and ReadChildReports would
   // keep it open until the reap.
   close(report[1]);
   report[1] = -1;
   // The fork failed: the read ends and the report pipe are closed too, and the object stays in
   // its old state.
   if (pid < 0) {
      ClosePipe(pipes[0]);
      ClosePipe(pipes[1]);
      ClosePipe(report);
      return false;
   }

   // Per-run state is reset only after a successful fork. forceKillCallback_ is cleared, which is
   // why owners must call SetForceKillCallback again after each Exec.
   pid_ = pid;
   state_ = SYSPROCESS_RUNNING;
   exitCode_ = 0;
   execTimedOut_ = false;
   exitCallback_ = options.exitCallback;
   coreDumpCallback_ = options.coreDumpCallback;
   clientData_ = options.clientData;
   forceKillCallback_ = nullptr;

   static const PollerFunction readers[2] = {OnStdoutReadable, OnStderrReadable};
   for (int stream = 0; stream < 2; stream++) {
      Capture &capture = capture_[stream];
      capture.callback = callbacks[stream];
      capture.fd = pipes[stream][0];
      if (capture.fd >= 0) {
         // If the watch cannot be added, watched stays false; OnChildExited still gives the owner
         // one final callback to read the pipe.
         capture.watched = Poll_AddDevice(readers[stream], this, capture.fd, true) == POLL_SUCCESS;
         if (!capture.watched) {
            Log_Warning("<%s> Cannot watch the %s pipe of pid %d; it is read when the pid ends.\n",
                        name_.c_str(), streamNames[stream], pid);
         }
      }
   }
   // plan_ is kept so LogChildReport can name the step a report refers to. CloseChildReports frees
   // it.
   reportFd_ = report[0];
   plan_ = std::move(plan);
   // Without the watch the reports are still read when the child is reaped.
   Poll_AddDevice(OnChildReportReadable, this, reportFd_, true);

   // The pid is inserted after the state is RUNNING and the callbacks are stored, so an exit
   // reaped on the next loop pass finds a complete object.
   HashTable_Insert(PidTable(), HASH_INT_KEY(pid), this);

   // A time-out of 0 arms an immediate timer, while a negative time-out arms none. Braces widen
   // the int32 to int64 before the multiplication.
   if (options.execTimeout >= 0) {
      Poll_AddTimer(OnExecTimer, this, SecondsToMicroseconds(int64_t{options.execTimeout}), false,
                    nullptr);
      execTimerArmed_ = true;
   }
   return true;
}

bool SysProcessImpl::Kill(bool force, int64_t timeoutSec)
{
   // Allowed from RUNNING, or from STOPPING only when forced. For example, after StopWithCommand
   // the state is STOPPING: Kill(false, t) returns false and Kill(true, 0) proceeds. KILLING,
   // EXITED and IDLE always return false.
   if (!(state_ == SYSPROCESS_RUNNING || (state_ == SYSPROCESS_STOPPING && force))) {
      return false;
   }
   LogDebug("<%s> Stopping pid %d, force=%d, timeout=%" PRId64 "\n", name_.c_str(), pid_,
            force ? 1 : 0, timeoutSec);
   if (!force) {
      return StopWithSignal(timeoutSec, SIGTERM);
   }
   // Any pending stop or exec timer is disarmed, since a SIGKILL replaces the escalation those
   // timers would perform.
   state_ = SYSPROCESS_KILLING;
   DisarmStopAndExecTimers();
   bool result = true;
   if (kill(pid_, SIGKILL) != 0) {
      int error = errno;
      LogDebug("<%s> The process we are trying to kill is already gone. %s\n", name_.c_str(),
               strerror(error));
      // ESRCH means the child has ended but is not yet reaped, so the call still counts as a
      // success.
      result = error == ESRCH;
   }
   // The force-kill timer is armed once per run, and only when the owner set a callback; its
   // time-out is the stored unsigned seconds.
   if (forceKillCallback_ != nullptr && !forceKillTimerArmed_) {
      Poll_AddTimer(OnForceKillTimer, this, SecondsToMicroseconds(forceKillTimeoutSec_), false,
                    nullptr);
      forceKillTimerArmed_ = true;
   }
   return result;
}

bool SysProcessImpl::StopWithSignal(int64_t timeoutSec, int signal)
{
   if (state_ != SYSPROCESS_RUNNING) {
      return false;
   }
   // A signal of -1 stands for a missing stop signal setting and falls back to SIGTERM.
   if (signal == -1) {
      Log_Warning("<%s> Found empty StopSignal parameter in config file. Defaulting to SIGTERM\n",
                  name_.c_str());
      signal = SIGTERM;
   }
   LogDebug("<%s> Using signal %d to stop the process cleanly. Timeout: %" PRId64 "\n",
            name_.c_str(), signal, timeoutSec);
   if (kill(pid_, signal) != 0) {
      int error = errno;
      LogDebug("<%s> The process we are trying to kill is already gone. %s\n", name_.c_str(),
               strerror(error));
      // On failure the state stays RUNNING and no stop timer is armed; ESRCH is still reported as
      // success.
      return error == ESRCH;
   }
   state_ = SYSPROCESS_STOPPING;
   // A negative time-out arms nothing; otherwise OnStopTimer escalates to SIGKILL when the time
   // runs out.
   ArmStopTimer(timeoutSec);
   return true;
}

bool SysProcessImpl::StopWithCommand(const std::string &command,
                                     const std::vector<std::string> &args, int64_t timeoutSec)
{
   if (state_ != SYSPROCESS_RUNNING) {
      return false;
   }
   LogDebug("<%s> Stopping process %d with stop command.\n", name_.c_str(), pid_);
   // The stop command runs plain: no user, limits, capture or redirect, and no set-up step
   // that can fail, so it needs no report pipe. Its pid is not tracked.
   std::unique_ptr<ChildPlan> plan =
       BuildChildPlan(command, args, std::vector<std::string>(), SysProcessExecOptions());
   plan->Seal();
   // A report fd of -1 gives the stop command no report pipe. Its pid is never put in the pid
   // table, so ReapChildren logs it as untracked when it ends.
   if (ForkAndExec(*plan, -1) < 0) {
      Log_Write(VMW_LOG_ERROR, "<%s> Fork failed. Error: %s\n", name_.c_str(), strerror(errno));
      return false;
   }
   // The tracked child's own exit, not the stop command's exit, ends this run through the reaper.
   state_ = SYSPROCESS_STOPPING;
   ArmStopTimer(timeoutSec);
   return true;
}

// Only stored here; the next forced Kill arms the timer from these values.
void SysProcessImpl::SetForceKillCallback(SysProcessCallback callback, uint64_t seconds)
{
   forceKillCallback_ = callback;
   forceKillTimeoutSec_ = seconds;
}

void SysProcessImpl::Cancel()
{
   // An IDLE process has nothing to cancel.
   if (state_ == SYSPROCESS_IDLE) {
      return;
   }
   if (state_ != SYSPROCESS_EXITED) {
      Log_Info("<%s> Cancelling execution of pid %d\n", name_.c_str(), pid_);
      // The pid is removed before the kill, so the reaper treats the coming exit as untracked and
      // no exit callback of this run fires.
      HashTable_Delete(PidTable(), HASH_INT_KEY(pid_));
      Kill(true, 0);
      // Kill may just have armed the force-kill timer; removing it keeps that callback from firing
      // too.
      DisarmForceKillTimer();
      // Reports already written are still logged before the pipe closes.
      ReadChildReports();
      CloseChildReports();
      // An EXITED process keeps its state and exit code; only its captures are dropped.
      state_ = SYSPROCESS_IDLE;
   }
   DropCaptures();
}

ssize_t SysProcessImpl::Read(int stream, void *buffer, size_t size)
{
   // An unknown stream, or a stream with no open capture pipe, fails with EBADF.
   if (stream < 0 || stream > 1 || capture_[stream].fd < 0) {
      errno = EBADF;
      return -1;
   }
   ssize_t count = read(capture_[stream].fd, buffer, size);
   if (count == 0) {
      // End of file: the child closed its end. The pipe stays readable for good, so watching
      // it would call the owner on every loop pass until the child is reaped.
      StopWatching(stream);
   }
   return count;
}

void SysProcessImpl::OnChildExited(int exitCode)
{
   // Set-up failures are logged before the owner hears of the exit they caused.
   ReadChildReports();
   CloseChildReports();

   // exitCode_ arrives from ReapChildren: the child's status for a normal exit, or 1 when it was
   // killed or dumped core.
   exitCode_ = exitCode;
   state_ = SYSPROCESS_EXITED;
   LogDebug("<%s> Pid %d exited with exit code %d\n", name_.c_str(), pid_, exitCode);
   DisarmStopAndExecTimers();
   DisarmForceKillTimer();

   // Only streams with an owner callback and a still-open pipe get this final call, after which
   // they are closed.
   for (int stream = 0; stream < 2; stream++) {
      Capture &capture = capture_[stream];
      if (capture.callback != nullptr && capture.fd >= 0) {
         // The child is gone, so this last call lets the owner read everything it wrote.
         capture.callback(this, stream, clientData_);
         StopWatching(stream);
         close(capture.fd);
         capture.fd = -1;
      }
   }
   // Last: the owner may delete this process inside the callback.
   if (exitCallback_ != nullptr) {
      exitCallback_(this, clientData_);
   }
}

int SysProcessImpl::OnCoreDump()
{
   // With no core-dump callback the result is 0, the same value NotifyCoreDump returns for an
   // untracked pid.
   return coreDumpCallback_ != nullptr ? coreDumpCallback_(this, clientData_) : 0;
}

// Afterwards Read returns -1 with EBADF for both streams, and no readable callback can fire.
void SysProcessImpl::DropCaptures()
{
   for (int stream = 0; stream < 2; stream++) {
      Capture &capture = capture_[stream];
      StopWatching(stream);
      if (capture.fd >= 0) {
         close(capture.fd);
      }
      capture.fd = -1;
      capture.callback = nullptr;
   }
}

// The watched flag makes this idempotent, so both Read at end of file and OnChildExited may call
// it.
void SysProcessImpl::StopWatching(int stream)
{
   Capture &capture = capture_[stream];
   if (capture.watched) {
      Poll_RemoveDevice(stream == 0 ? OnStdoutReadable : OnStderrReadable, this, true);
      capture.watched = false;
   }
}

// Logs every report waiting in the pipe; at end of file (exec done or child gone) closes it.
void SysProcessImpl::ReadChildReports()
{
   // Reads fixed-size ChildReport records until the pipe is empty or closed. CloseChildReports
   // sets reportFd_ to -1, which ends the loop.
   while (reportFd_ >= 0) {
      ChildReport report;
      ssize_t count = read(reportFd_, &report, sizeof report);
      if (count == static_cast<ssize_t>(sizeof report)) {
         LogChildReport(*plan_, name_, pid_, report);
      } else if (count < 0 && errno == EINTR) {
         continue;
      } else if (count == 0) {
         CloseChildReports();
      } else {
         return; // empty for now (EAGAIN); a short record cannot happen below PIPE_BUF
      }
   }
}

// The plan is freed here because only report logging still needs it.
void SysProcessImpl::CloseChildReports()
{
   if (reportFd_ >= 0) {
      Poll_RemoveDevice(OnChildReportReadable, this, true);
      close(reportFd_);
      reportFd_ = -1;
   }
   plan_.reset();
}

void SysProcessImpl::ArmStopTimer(int64_t timeoutSec)
{
   // A second call while the timer is armed keeps the first deadline, and a negative time-out arms
   // nothing.
   if (timeoutSec >= 0 && !stopTimerArmed_) {
      Poll_AddTimer(OnStopTimer, this, SecondsToMicroseconds(timeoutSec), false, nullptr);
      stopTimerArmed_ = true;
   }
}

void SysProcessImpl::DisarmStopAndExecTimers()
{
   if (stopTimerArmed_) {
      Poll_RemoveTimer(OnStopTimer, this, false);
      stopTimerArmed_ = false;
   }
   if (execTimerArmed_) {
      Poll_RemoveTimer(OnExecTimer, this, false);
      execTimerArmed_ = false;
   }
}

void SysProcessImpl::DisarmForceKillTimer()
{
   if (forceKillTimerArmed_) {
      Poll_RemoveTimer(OnForceKillTimer, this, false);
      forceKillTimerArmed_ = false;
   }
}

// Registered only when a stdout callback exists; the owner is expected to drain the pipe through
// Read.
void SysProcessImpl::OnStdoutReadable(void *clientData)
{
   auto *process = static_cast<SysProcessImpl *>(clientData);
   process->capture_[0].callback(process, 0, process->clientData_);
}

void SysProcessImpl::OnStderrReadable(void *clientData)
{
   auto *process = static_cast<SysProcessImpl *>(clientData);
   process->capture_[1].callback(process, 1, process->clientData_);
}

void SysProcessImpl::OnChildReportReadable(void *clientData)
{
   static_cast<SysProcessImpl *>(clientData)->ReadChildReports();
}

// The armed flag is cleared first because the timer has fired. Kill(true, 0) does nothing if the
// child is already KILLING or EXITED, yet execTimedOut_ is still set.
void SysProcessImpl::OnExecTimer(void *clientData)
{
   auto *process = static_cast<SysProcessImpl *>(clientData);
   process->execTimerArmed_ = false;
   Log_Warning("<%s> SysProcess exec timed out. Force kill. Pid %d\n", process->name_.c_str(),
               process->pid_);
   process->Kill(true, 0);
   process->execTimedOut_ = true;
}

// Fires only while a stop is pending; from STOPPING a forced Kill is allowed.
void SysProcessImpl::OnStopTimer(void *clientData)
{
   auto *process = static_cast<SysProcessImpl *>(clientData);
   process->stopTimerArmed_ = false;
   Log_Warning("<%s> Sysprocess clean stop timed out. Force kill. Pid %d\n", process->name_.c_str(),
               process->pid_);
   process->Kill(true, 0);
}

// Armed only when forceKillCallback_ was non-null at the forced Kill, and an Exec since then would
// have disarmed it.
void SysProcessImpl::OnForceKillTimer(void *clientData)
{
   auto *process = static_cast<SysProcessImpl *>(clientData);
   process->forceKillTimerArmed_ = false;
   process->forceKillCallback_(process, process->clientData_);
}

void CreatePidTable()
{
   PidTable();
}

// Reaps every ended child, tracked or not, until none is left. With WNOHANG, si_pid 0 means
// children still run but none has ended; ECHILD means there are no children and is not logged.
void ReapChildren()
{
   for (;;) {
      siginfo_t info;
      memset(&info, 0, sizeof info);
      if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0) {
         if (errno != ECHILD) {
            Log_Warning("waitid failed. Error: %s\n", strerror(errno));
         }
         return;
      }
      if (info.si_pid == 0) {
         return;
      }
      int exitCode;
      // CLD_KILLED and CLD_DUMPED map to exit code 1. Any other si_code is skipped, since only
      // WEXITED was requested.
      if (info.si_code == CLD_EXITED) {
         exitCode = info.si_status;
      } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
         exitCode = 1;
      } else {
         continue;
      }
      void *process = nullptr;
      // The entry is deleted before OnChildExited, so the exit callback may delete the object or
      // call Exec, which inserts a new pid.
      if (!HashTable_LookupAndDelete(PidTable(), HASH_INT_KEY(info.si_pid), &process)) {
         Log_Warning("A non tracked pid %d terminated.\n", info.si_pid);
         continue;
      }
      static_cast<SysProcessImpl *>(process)->OnChildExited(exitCode);
   }
}

int NotifyCoreDump(pid_t pid)
{
   void *process = nullptr;
   // Only a lookup: the pid stays in the table because its exit is still to be reaped and
   // reported.
   if (!HashTable_Lookup(PidTable(), HASH_INT_KEY(pid), &process)) {
      LogDebug("A non tracked pid %d is dumping core.\n", pid);
      return 0;
   }
   return static_cast<SysProcessImpl *>(process)->OnCoreDump();
}

} // namespace Pevo
