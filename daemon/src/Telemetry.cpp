// STAND-IN telemetry: nothing is recorded or sent yet.
#include "Telemetry.h"

namespace Pevo
{

void InitializeSvcOpCount() {}

void CreatePayloadAndSendToAnalytics(const std::string &, const std::string &, const std::string &)
{
}

} // namespace Pevo
