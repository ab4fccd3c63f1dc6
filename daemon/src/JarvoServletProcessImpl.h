/*
 * JarvoServletProcessImpl.h -- the process of a "JARVO_SERVLET" service: not a
 * child of its own but a registration with a shared jarvo server instance
 * (JarvoServers.h). It offers the SysProcess operations so that the service
 * state machine runs servlets and ordinary services alike; its pid is the
 * server's. Only the last registered servlet's stop stops the server; the
 * server's end completes every registered servlet.
 *
 * States: IDLE -Exec-> RUNNING -Kill/StopWithSignal-> STOPPING;
 * RUNNING/STOPPING -completed-> EXITED; any -Cancel-> IDLE. Exec is taken in
 * any state. A destroyed servlet is cancelled first, so the instance never
 * keeps a pointer to it.
 */
#ifndef PEVO_JARVOSERVLETPROCESSIMPL_H
#define PEVO_JARVOSERVLETPROCESSIMPL_H

#include "SysProcess.h"

namespace Pevo
{

struct JarvoServerInstance;

class JarvoServletProcessImpl : public SysProcess
{
public:
   explicit JarvoServletProcessImpl(JarvoServerInstance &instance);
   ~JarvoServletProcessImpl() override;
   JarvoServletProcessImpl(const JarvoServletProcessImpl &) = delete;
   JarvoServletProcessImpl &operator=(const JarvoServletProcessImpl &) = delete;

   // Starts the server unless it runs and registers; the command, arguments and environment
   // are only named in the log. A run-as user in the options becomes the instance's.
   bool Exec(const std::string &command, const std::vector<std::string> &args,
             const std::vector<std::string> &extraEnv,
             const SysProcessExecOptions &options) override;
   bool IsExited() override { return state_ == SYSPROCESS_EXITED; }
   bool IsExecTimedOut() override; // a servlet has no execution timer: an internal error
   int GetExitCode() override { return 0; }
   bool Kill(bool force, int64_t timeoutSec) override;
   bool StopWithCommand(const std::string &, const std::vector<std::string> &, int64_t) override
   {
      return false; // the server is shared: no servlet's command may stop it
   }
   bool StopWithSignal(int64_t timeoutSec, int signal) override;
   void SetForceKillCallback(SysProcessCallback, uint64_t) override {}
   void Cancel() override;
   pid_t GetPid() override;
   ssize_t Read(int, void *, size_t) override { return 0; }

   SysProcessState GetState() const { return state_; }
   JarvoServerInstance &GetInstance() const { return *instance_; }

   // The instance's report that the server ended: EXITED, then the exit callback.
   void Complete();
   // The instance's report that the server is dumping core.
   void OnServerCoreDump();

private:
   static void OnPostedCompletion(void *clientData);
   // Forgets a completion still owed to an earlier run (posted or being handed out).
   void DropOwedCompletion();

   JarvoServerInstance *instance_; // not owned; lives as long as the daemon
   SysProcessState state_ = SYSPROCESS_IDLE;
   SysProcessCallback exitCallback_ = nullptr;
   SysProcessCallback coreDumpCallback_ = nullptr;
   void *clientData_ = nullptr;
   bool completionPosted_ = false; // a zero-delay timer will complete this servlet
};

} // namespace Pevo

#endif
