/*
 * Telemetry.h -- STAND-IN for the telemetry recording and push entry points
 * that start-up and the push timer call, until they are built: both do
 * nothing. The real telemetry replaces this file and Telemetry.cpp.
 */
#ifndef PEVO_TELEMETRY_H
#define PEVO_TELEMETRY_H

#include <string>

namespace Pevo
{

// Once, when the start-up batch has completed.
void InitializeSvcOpCount();
// Sends the rows of one table that were not sent yet, and marks them.
void CreatePayloadAndSendToAnalytics(const std::string &selectStatement, const std::string &rowKind,
                                     const std::string &table);

} // namespace Pevo

#endif
