// The liveness thread, its tick on the main loop, and the system-failure decision.
#include "SelfMonitor.h"

#include "AuxCommands.h"
#include "PevoConfig.h"
#include "ServiceManager.h"
#include "log.h"
#include "platform/Platform.h"
#include "pollDefault.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace Pevo
{

namespace
{

// Name given to the detached liveness thread through pthread_setname_np once the thread has
// started.
const char kThreadName[] = "pevo-liveness";
const char kCriticalProfile[] = "CRITICAL";

SelfMonitor *gMonitor = nullptr; // created once, never freed: the thread may outlive main

// With no configuration loaded, a default-constructed PevoSettings is returned instead, so callers
// always get a reference; the function-local static keeps that reference valid after return.
const PevoSettings &Settings()
{
   static const PevoSettings kBuiltIn;
   PevoConfig *config = PevoConfig::Get();
   return config ? config->Settings() : kBuiltIn;
}

// False while no configuration is loaded, so neither the liveness thread nor HandleSystemFailure
// restarts the machine before one exists.
bool IsFailoverProfile()
{
   PevoConfig *config = PevoConfig::Get();
   return config != nullptr &&
          config->GetRecoveryActionProfile() == RecoveryActionProfile::FAILOVER;
}

// The whole time, even when a signal interrupts the sleep.
void SleepSeconds(int32_t seconds)
{
   // nanosleep writes the unslept time back into left, so after an EINTR the loop sleeps only for
   // what remains.
   struct timespec left = {seconds, 0};
   while (nanosleep(&left, &left) != 0 && errno == EINTR) {
   }
}

} // namespace

int32_t SelfMonitor::CheckPeriodSecs(int32_t configuredSecs)
{
   // Example: a configured 0 or 3 gives 6 seconds; 30 stays 30.
   return std::max(configuredSecs, kMinCheckSecs);
}

int64_t SelfMonitor::AliveTickUsec(int32_t configuredSecs)
{
   // Integer division: T = 30 gives 30 / 3 - 1 = 9, so 9,000,000 µs and about three ticks per
   // check; the minimum T = 6 gives 1 s.
   return static_cast<int64_t>(CheckPeriodSecs(configuredSecs) / 3 - 1) * 1000000;
}

SelfMonitor *SelfMonitor::Create()
{
   // Later calls return the existing monitor without re-reading settings or starting a second
   // thread.
   if (gMonitor != nullptr) {
      return gMonitor;
   }
   const PevoSettings &settings = Settings();
   std::unique_ptr<SelfMonitor> monitor(new SelfMonitor());
   if (settings.enableLivenessCheck) {
      monitor->checkSecs_ = CheckPeriodSecs(settings.criticalHealthCheckFreqSecs);
      // When the platform reports the alive timer as held, no tick is registered here and only the
      // thread is started.
      bool tick = !Platform::IsAliveTimerHeld();
      if (tick) {
         Poll_AddTimer(OnAliveTimer, monitor.get(),
                       AliveTickUsec(settings.criticalHealthCheckFreqSecs), true, nullptr);
      }
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      // Below the C library's minimum the call fails and the default size stands.
      pthread_attr_setstacksize(&attr, kStackSize);
      pthread_t thread;
      int error = pthread_create(&thread, &attr, ThreadMain, monitor.get());
      pthread_attr_destroy(&attr);
      if (error != 0) {
         Log_Write(VMW_LOG_ERROR, "Failed to create self monitoring thread %s\n", strerror(error));
         // The timer must go before the unique_ptr frees the monitor, or it would fire with a
         // freed pointer; gMonitor stays null, so a later Create tries again.
         if (tick) {
            Poll_RemoveTimer(OnAliveTimer, monitor.get(), true);
         }
         return nullptr;
      }
      pthread_setname_np(thread, kThreadName);
      pthread_detach(thread);
   }
   // The monitor is published only once everything it needs is running.
   gMonitor = monitor.release();
   return gMonitor;
}

void SelfMonitor::Stop()
{
   if (gMonitor == nullptr) {
      return;
   }
   pthread_mutex_lock(&gMonitor->mutex_);
   // STOP is never overwritten by OnAliveTimer or ThreadMain, so the thread ends at its next
   // wake-up.
   gMonitor->liveness_ = STOP;
   pthread_mutex_unlock(&gMonitor->mutex_);
}

void SelfMonitor::OnAliveTimer(void *clientData)
{
   SelfMonitor *monitor = static_cast<SelfMonitor *>(clientData);
   pthread_mutex_lock(&monitor->mutex_);
   // A stop stays a stop: a late tick must not keep the thread going.
   if (monitor->liveness_ != STOP) {
      monitor->liveness_ = ALIVE;
   }
   pthread_mutex_unlock(&monitor->mutex_);
   Log_Write(VMW_LOG_DEBUG_00, "Signal main thread alive...\n");
}

void *SelfMonitor::ThreadMain(void *clientData)
{
   SelfMonitor *monitor = static_cast<SelfMonitor *>(clientData);
   for (;;) {
      SleepSeconds(monitor->checkSecs_);
      pthread_mutex_lock(&monitor->mutex_);
      int32_t liveness = monitor->liveness_;
      // Reading and clearing under one lock means a tick that lands during the check cannot be
      // lost.
      monitor->liveness_ = liveness == STOP ? STOP : NOT_SEEN;
      pthread_mutex_unlock(&monitor->mutex_);
      if (liveness == STOP) {
         return nullptr;
      }
      // NOT_SEEN means no tick in the whole period; under any other profile the thread just keeps
      // checking.
      if (liveness == NOT_SEEN && IsFailoverProfile()) {
         Log_Write(VMW_LOG_ERROR, "MainThread not alive, restarting the system!\n");
         RebootFromLivenessThread(true);
      }
   }
}

void SelfMonitor::HandleSystemFailure(const std::string &serviceName)
{
   // Both conditions are checked before ServiceManager::Create is called, so outside FAILOVER with
   // the setting on, nothing more is looked up.
   if (!IsFailoverProfile() || !Settings().haltOnSystemFailHA) {
      return;
   }
   ServiceManager *manager = ServiceManager::Create();
   // Only a service whose name is in the CRITICAL profile leads to a restart; a null manager leads
   // to none.
   if (manager != nullptr && manager->IsServiceInProfile(serviceName, kCriticalProfile)) {
      Log_Write(VMW_LOG_ERROR, "System Failure, initiating system restart.\n");
      Reboot(true);
   }
}

} // namespace Pevo
