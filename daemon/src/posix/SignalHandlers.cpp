// Signals read from a signalfd on the main poll loop; see SignalHandlers.h.
#include "posix/SignalHandlers.h"

#include "PevoMain.h"
#include "SysProcess.h"

#include "log.h"
#include "panic.h"
#include "pollDefault.h"

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace Pevo
{

namespace
{

int gSignalFd = -1; // made once, lives as long as the process

} // namespace

void InitSignalHandlers()
{
   signal(SIGPIPE, SIG_IGN);

   sigset_t handled;
   sigemptyset(&handled);
   sigaddset(&handled, SIGINT);
   sigaddset(&handled, SIGTERM);
   sigaddset(&handled, SIGQUIT);
   sigaddset(&handled, SIGCHLD);
   sigaddset(&handled, SIGHUP);
   sigprocmask(SIG_BLOCK, &handled, nullptr);

   if (gSignalFd == -1) {
      gSignalFd = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
      VERIFY(gSignalFd != -1);
      Poll_AddDevice(OnSignalFd, reinterpret_cast<void *>(static_cast<intptr_t>(gSignalFd)),
                     gSignalFd, true);
   }
}

void OnSignalFd(void *clientData)
{
   int fd = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
   for (;;) {
      struct signalfd_siginfo info;
      ssize_t got = read(fd, &info, sizeof info);
      if (got == -1 && errno == EAGAIN) {
         return;
      }
      if (got != static_cast<ssize_t>(sizeof info)) {
         // The callback stays registered: the next readable event tries again.
         Log_Write(VMW_LOG_ERROR, "Error reading from signal fd. Error: %s\n", strerror(errno));
         return;
      }
      switch (info.ssi_signo) {
      case SIGHUP:
         Log_Info("Received a SIGHUP signal to reload Pevo configuration\n");
         ReloadConfiguration();
         break;
      case SIGINT:
      case SIGQUIT:
      case SIGTERM:
         // Only the first one shuts down; the shutdown in progress must not restart.
         if (MarkShutdownStarted()) {
            InitiateShutdown();
         }
         break;
      case SIGCHLD:
         // One record may stand for several children: the reaper loops until none is left.
         ReapChildren();
         break;
      default:
         Log_Write(VMW_LOG_ERROR, "Unhandled signal received. signo: %d\n",
                   static_cast<int>(info.ssi_signo));
         break;
      }
   }
}

} // namespace Pevo
