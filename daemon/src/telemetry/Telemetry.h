/*
 * Telemetry.h -- how long the daemon's service operations take and how each
 * start-up went, kept in the local SQLite database "PevoTelemetry.db" and
 * pushed to the analytics receiver on the loopback interface.
 *
 * Operations are noted in memory when they begin and end; the flush,
 * UpdateSvcsOperationCount, writes them out and forgets them. The push sends
 * the rows not sent yet, one JSON array per table, and marks them sent once
 * the receiver has accepted them. The database and its tables are provided
 * outside the daemon, which never creates them. This module owns all its
 * state; everything runs on the main thread.
 */
#ifndef PEVO_TELEMETRY_H
#define PEVO_TELEMETRY_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace Pevo
{

// The numbers are what callers pass; the records store the texts in the comments.
enum class TelemetryOp {
   START = 0,       // "START"
   STOP = 1,        // "STOP"
   BATCH_START = 2, // "BATCH-START"
   BATCH_STOP = 3,  // "BATCH-STOP"
   RESTART = 4,     // "RESTART"
};

enum class TelemetryOpStatus {
   NONE = 0,      // "NONE": as an end, the operation had nothing to do and is forgotten
   HEALTHY = 1,   // "HEALTHY"
   UNHEALTHY = 2, // "UNHEALTHY"
   CRASHED = 3,   // "CRASHED"
   TIMED_OUT = 4, // "TIMED-OUT"
   STOPPING = 5,  // "STOPPING"
   STOPPED = 6,   // "STOPPED"
};

enum class TelemetryPhaseStatus {
   PENDING = 0,   // "PENDING"
   COMPLETED = 1, // "COMPLETED"
};

const char *TelemetryOpText(TelemetryOp op);
const char *TelemetryOpStatusText(TelemetryOpStatus status);
const char *TelemetryPhaseStatusText(TelemetryPhaseStatus phase);

// Notes that an operation on the service begins; ignored while one is already noted for it.
void BeginTelemetryOp(const std::string &serviceName, TelemetryOp op, TelemetryOpStatus status,
                      TelemetryPhaseStatus phase);
// Notes how the service's noted operation ended; NONE forgets the operation altogether.
void EndTelemetryOp(const std::string &serviceName, TelemetryOpStatus status,
                    TelemetryPhaseStatus phase);

/*
 * Once, after the start-up batch: reads the build and version numbers, adds a
 * count row for every service and this build (rows that exist keep their
 * counts), computes the instance id and learns each service's startup-events
 * file from the configurations in `serviceConfigDir`.
 */
void InitializeSvcOpCount(const std::vector<std::string> &serviceNames,
                          const std::string &serviceConfigDir);

// The flush: writes the ended operations and the start-up stages, counts every noted
// operation for the running build, then forgets them all, whatever failed.
void UpdateSvcsOperationCount();

// Posts one table's unsent rows (those `selectStatement` returns), each tagged "@type":
// `rowKind`, and marks them sent when the receiver answered with a 2xx status.
void CreatePayloadAndSendToAnalytics(const char *selectStatement, const char *rowKind,
                                     const char *tableName);
// The push timer's poll-loop callback: operation metrics, then start-up stages.
void OnTelemetryPushTimer(void *clientData);

void ComputeInstanceId(); // done by InitializeSvcOpCount
bool IsCloudGatewayDeployment();

// Process-wide; the build and version numbers stay from InitializeSvcOpCount to exit.
struct TelemetryInstanceInfo {
   std::string buildNumber;
   std::string versionNumber;
   std::string operationId; // shared by the operations of one flush period; "" until needed
   std::string instanceId;  // decimal MurmurHash64A of this installation's instance uuid
};
const TelemetryInstanceInfo &GetTelemetryInstanceInfo();

uint64_t MurmurHash64A(const void *key, size_t length, uint64_t seed);

// Seams for tests only.
namespace TelemetryTesting
{
void SetClock(int64_t (*secondsSinceEpoch)()); // null: time(2)
void Reset(); // forgets the noted operations, the instance info and the startup-events files
} // namespace TelemetryTesting

} // namespace Pevo

#endif
