/*
 * SelfMonitor.h -- the liveness monitor and the system-failure decision.
 *
 * The main loop ticks a flag from a periodic timer; a thread of its own
 * (32 KiB of stack) wakes every T seconds (T = "CriticalHealthCheckFreqSecs"),
 * takes the flag and clears it. A flag still clear means the main loop did
 * not run for T seconds: under the FAILOVER recovery profile the thread then
 * restarts the machine. The flag is the only data the two threads share
 * (under the monitor's mutex), besides the recovery profile, which the
 * configuration keeps in an atomic.
 *
 * A system failure (a failed critical recovery, reported by the service code)
 * restarts the machine only under FAILOVER with "HaltOnSystemFailHA" true,
 * and only for a member of the profile "CRITICAL".
 */
#ifndef PEVO_SELFMONITOR_H
#define PEVO_SELFMONITOR_H

#include <pthread.h>
#include <stdint.h>

#include <string>

namespace Pevo
{

class SelfMonitor
{
public:
   enum Liveness : int32_t { NOT_SEEN = 0, ALIVE = 1, STOP = 2 };

   static constexpr size_t kStackSize = 32768;
   // T below this would make the tick of (T / 3 - 1) seconds zero or negative.
   static constexpr int32_t kMinCheckSecs = 6;

   /*
    * The monitor, created by the first call (later calls return it). With
    * "EnableLivenessCheck" false it is only a handle: no timer, no thread.
    * Null, after its log line, when the thread could not be started.
    */
   static SelfMonitor *Create();
   // Tells the thread to end at its next check.
   static void Stop();
   // Called on the main thread with the name of the failed service.
   static void HandleSystemFailure(const std::string &serviceName);

   static void OnAliveTimer(void *clientData);
   static void *ThreadMain(void *clientData);

   // The thread's period T and the main loop's tick for a configured T, both at least 1 s.
   static int32_t CheckPeriodSecs(int32_t configuredSecs);
   static int64_t AliveTickUsec(int32_t configuredSecs);

private:
   SelfMonitor() = default;

   pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
   int32_t liveness_ = NOT_SEEN; // under mutex_
   int32_t checkSecs_ = 0;       // fixed before the thread starts
};

} // namespace Pevo

#endif
