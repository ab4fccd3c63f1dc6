/*
 * SysProcessImpl.h -- an ordinary child process: fork and exec with the
 * child's set-up, execution and stop timers on the poll loop, stop by signal
 * or command, force kill, and its end learnt from the reaper through the pid
 * table. One object runs one child at a time and may run again once it ended.
 *
 * States: IDLE -Exec-> RUNNING -stop-> STOPPING; RUNNING/STOPPING -force
 * kill or timer-> KILLING; any running state -reaped-> EXITED, -Cancel-> IDLE.
 */
#ifndef PEVO_SYSPROCESSIMPL_H
#define PEVO_SYSPROCESSIMPL_H

#include "ChildSetup.h"
#include "SysProcess.h"

#include <memory>

namespace Pevo
{

class SysProcessImpl : public SysProcess
{
public:
   explicit SysProcessImpl(const std::string &name);
   ~SysProcessImpl() override;
   SysProcessImpl(const SysProcessImpl &) = delete;
   SysProcessImpl &operator=(const SysProcessImpl &) = delete;

   bool Exec(const std::string &command, const std::vector<std::string> &args,
             const std::vector<std::string> &extraEnv,
             const SysProcessExecOptions &options) override;
   bool IsExited() override { return state_ == SYSPROCESS_EXITED; }
   bool IsExecTimedOut() override { return execTimedOut_; }
   int GetExitCode() override { return exitCode_; }
   bool Kill(bool force, int64_t timeoutSec) override;
   bool StopWithCommand(const std::string &command, const std::vector<std::string> &args,
                        int64_t timeoutSec) override;
   bool StopWithSignal(int64_t timeoutSec, int signal) override;
   void SetForceKillCallback(SysProcessCallback callback, uint64_t seconds) override;
   void Cancel() override;
   pid_t GetPid() override { return pid_; }
   ssize_t Read(int stream, void *buffer, size_t size) override;

   SysProcessState GetState() const { return state_; }
   const std::string &GetName() const { return name_; }

   // The reaper's report that this process's child ended with exitCode.
   void OnChildExited(int exitCode);
   // The request server's core-dump notice for this process's child.
   int OnCoreDump();

private:
   struct Capture {
      int fd = -1; // read end of the pipe; owned
      SysProcessStreamCallback callback = nullptr;
      bool watched = false; // its read callback is registered on the poll loop
   };

   pid_t ForkAndExec(const ChildPlan &plan, int reportFd);
   void DropCaptures();
   void StopWatching(int stream);
   void ReadChildReports();
   void CloseChildReports();
   void ArmStopTimer(int64_t timeoutSec);
   void DisarmStopAndExecTimers();
   void DisarmForceKillTimer();

   static void OnStdoutReadable(void *clientData);
   static void OnStderrReadable(void *clientData);
   static void OnChildReportReadable(void *clientData);
   static void OnExecTimer(void *clientData);
   static void OnStopTimer(void *clientData);
   static void OnForceKillTimer(void *clientData);

   pid_t pid_ = 0;
   SysProcessState state_ = SYSPROCESS_IDLE;
   int exitCode_ = 0;
   bool execTimedOut_ = false;
   bool execTimerArmed_ = false;
   bool stopTimerArmed_ = false;
   bool forceKillTimerArmed_ = false;
   SysProcessCallback exitCallback_ = nullptr;
   SysProcessCallback coreDumpCallback_ = nullptr;
   Capture capture_[2]; // stdout, stderr
   uint64_t forceKillTimeoutSec_ = 0;
   SysProcessCallback forceKillCallback_ = nullptr;
   void *clientData_ = nullptr;
   std::string name_;

   // The child's set-up reports arrive here until it execs or ends; the plan they refer to
   // lives as long. Both owned.
   int reportFd_ = -1;
   std::unique_ptr<ChildPlan> plan_;
};

} // namespace Pevo

#endif
