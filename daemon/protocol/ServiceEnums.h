/*
 * ServiceEnums.h -- the small enumerations that name a service's states and
 * choices, with their numbers (which travel in the request protocol and must
 * never change) and their texts (used in configuration files, state files,
 * script arguments and log lines).
 *
 * They live with the protocol so that the daemon and its clients share one table.
 *
 * Each enumeration is an unsigned 32-bit number. A parser returns INVALID, the
 * number just past the last value, when the text names no value.
 */
#ifndef PEVO_SERVICEENUMS_H
#define PEVO_SERVICEENUMS_H

#include <stddef.h>
#include <stdint.h>

namespace Pevo
{

enum class ServiceRunState : uint32_t { STARTING = 0, STOPPING = 1, STARTED = 2, STOPPED = 3 };

enum class StartupType : uint32_t { MANUAL = 0, AUTOMATIC = 1, DISABLED = 2, INVALID = 3 };

enum class HealthState : uint32_t {
   UNHEALTHY = 0,
   HEALTHY = 1,
   INITIALIZED = 2,
   START_PENDING = 3,
   UNKNOWN = 4,
};

enum class RecoveryAction : uint32_t {
   NO_ACTION = 0,
   RESTART_SERVICE = 1,
   RESTART_SYSTEM = 2,
   HAFAILOVER = 3,
   INVALID = 4,
};

enum class FailureType : uint32_t { CRASH = 0, HEALTHFAIL = 1, COREDUMP = 2, INVALID = 3 };

enum class RecoveryActionProfile : uint32_t { DEFAULT = 0, FAILOVER = 1, INVALID = 2 };

// The request a service is working on. It has no texts: log lines print the number.
enum class ServiceRequest : uint32_t {
   NONE = 0,
   START = 1,
   STOP = 2,
   RESTART = 3,
   HEALTH_CHECK = 4,
   CONFIG_CHANGE = 5,
};

// The text of a value, or null for a number outside the enumeration.
const char *RunStateName(ServiceRunState state);
const char *StartupTypeName(StartupType type);
const char *HealthStateName(HealthState health);
const char *RecoveryProfileName(RecoveryActionProfile profile);

/*
 * The prefix rule: names are tried in value order and the first one whose
 * first `length` characters equal the text's wins (compared as strncmp does,
 * so the comparison also stops at a NUL). A text therefore matches a name it
 * equals or is a prefix of; the empty text matches the first value; case
 * matters. No match gives INVALID.
 */
StartupType ParseStartupType(const char *text, size_t length);
RecoveryAction ParseRecoveryAction(const char *text, size_t length);
FailureType ParseFailureType(const char *text, size_t length);
RecoveryActionProfile ParseRecoveryProfile(const char *text, size_t length);

} // namespace Pevo

#endif
