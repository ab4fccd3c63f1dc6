/*
 * SelfMonitor.h -- STAND-IN for the liveness monitor and the system-failure
 * decision, until they are built: no timer, no thread, and a system failure
 * does nothing. The real monitor replaces this file and SelfMonitor.cpp with
 * the same entry points.
 */
#ifndef PEVO_SELFMONITOR_H
#define PEVO_SELFMONITOR_H

#include <string>

namespace Pevo
{

class SelfMonitor
{
public:
   // The monitor's handle, created on the first call; null when its thread could not start.
   static SelfMonitor *Create();
   // Tells the liveness thread to end at its next check.
   static void Stop();
   static void HandleSystemFailure(const std::string &serviceName);
};

} // namespace Pevo

#endif
