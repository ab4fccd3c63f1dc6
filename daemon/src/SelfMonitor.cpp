// STAND-IN liveness monitor: a handle and nothing behind it.
#include "SelfMonitor.h"

namespace Pevo
{

SelfMonitor *SelfMonitor::Create()
{
   static SelfMonitor monitor;
   return &monitor;
}

void SelfMonitor::Stop() {}

void SelfMonitor::HandleSystemFailure(const std::string &) {}

} // namespace Pevo
