// A servlet's process: its registration with a shared jarvo server; see JarvoServletProcessImpl.h.
#include "JarvoServletProcessImpl.h"

#include "JarvoServers.h"
#include "SysProcessImpl.h"

#include "log.h"
#include "panic.h"
#include "pollDefault.h"

namespace Pevo
{

JarvoServletProcessImpl::JarvoServletProcessImpl(JarvoServerInstance &instance)
    : instance_(&instance)
{
   instance_->boundServlets++;
}

/*
 * The instance holds plain pointers to its registered servlets and a posted
 * completion holds one to this object: leaving either behind would have the
 * server's end or the timer call into freed memory. So destruction cancels,
 * as it does for an ordinary process, which also stops the server when this
 * was its last servlet.
 */
JarvoServletProcessImpl::~JarvoServletProcessImpl()
{
   Cancel();
   instance_->boundServlets--;
}

bool JarvoServletProcessImpl::Exec(const std::string &command, const std::vector<std::string> &,
                                   const std::vector<std::string> &,
                                   const SysProcessExecOptions &options)
{
   if (options.runAsUser != nullptr && *options.runAsUser != '\0') {
      instance_->runAsUser = options.runAsUser;
   }
   if (!StartJarvoServer(*instance_)) {
      Log_Write(VMW_LOG_ERROR, "Failed to start jarvo server %s. Servlet %s\n",
                instance_->name.c_str(), command.c_str());
      return false;
   }
   // A completion still owed to an earlier run must not end this one.
   DropOwedCompletion();
   instance_->servlets.insert(this);
   exitCallback_ = options.exitCallback;
   coreDumpCallback_ = options.coreDumpCallback;
   clientData_ = options.clientData;
   state_ = SYSPROCESS_RUNNING;
   return true;
}

bool JarvoServletProcessImpl::IsExecTimedOut()
{
   NOT_REACHED();
}

bool JarvoServletProcessImpl::Kill(bool force, int64_t timeoutSec)
{
   if (state_ != SYSPROCESS_RUNNING) {
      return false;
   }
   std::set<JarvoServletProcessImpl *> &servlets = instance_->servlets;
   if (servlets.size() == 1 && servlets.count(this) != 0) {
      // The last one: the server goes, and its end completes this servlet.
      instance_->serverProcess->Kill(force, timeoutSec);
   } else if (servlets.erase(this) != 0) {
      // Others still use the server: this servlet alone ends, on the next loop turn so
      // that the caller never sees its exit callback from inside its own stop.
      Poll_AddTimer(OnPostedCompletion, this, 0, false, nullptr);
      completionPosted_ = true;
   }
   // Running but not registered: the server has ended and its end, being handed
   // out, reaches this servlet; a second completion would end it twice.
   state_ = SYSPROCESS_STOPPING;
   return true;
}

bool JarvoServletProcessImpl::StopWithSignal(int64_t timeoutSec, int)
{
   return Kill(false, timeoutSec);
}

void JarvoServletProcessImpl::Cancel()
{
   if (state_ == SYSPROCESS_IDLE) {
      return;
   }
   Kill(true, 0);
   instance_->servlets.erase(this);
   DropOwedCompletion();
   state_ = SYSPROCESS_IDLE;
}

pid_t JarvoServletProcessImpl::GetPid()
{
   return instance_->serverProcess ? instance_->serverProcess->GetPid() : 0;
}

void JarvoServletProcessImpl::Complete()
{
   state_ = SYSPROCESS_EXITED;
   if (exitCallback_ != nullptr) {
      exitCallback_(this, clientData_); // last: the owner may delete this servlet in it
   }
}

void JarvoServletProcessImpl::OnServerCoreDump()
{
   if (coreDumpCallback_ != nullptr) {
      coreDumpCallback_(this, clientData_);
   }
}

void JarvoServletProcessImpl::OnPostedCompletion(void *clientData)
{
   auto *servlet = static_cast<JarvoServletProcessImpl *>(clientData);
   servlet->completionPosted_ = false;
   servlet->Complete();
}

void JarvoServletProcessImpl::DropOwedCompletion()
{
   if (completionPosted_) {
      Poll_RemoveTimer(OnPostedCompletion, this, false);
      completionPosted_ = false;
   }
   instance_->completing.erase(this);
}

} // namespace Pevo
