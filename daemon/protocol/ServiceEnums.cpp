// Text forms of the service enumerations: one table of names per enumeration,
// indexed by the value, shared by the printers and the parsers.
#include "ServiceEnums.h"

#include <string.h>

namespace Pevo
{

namespace
{

const char *const kRunStateNames[] = {"STARTING", "STOPPING", "STARTED", "STOPPED"};
const char *const kStartupTypeNames[] = {"MANUAL", "AUTOMATIC", "DISABLED"};
const char *const kHealthStateNames[] = {"UNHEALTHY", "HEALTHY", "INITIALIZED", "START_PENDING",
                                         "UNKNOWN"};
const char *const kRecoveryActionNames[] = {"NO_ACTION", "RESTART_SERVICE", "RESTART_SYSTEM",
                                            "HAFAILOVER"};
const char *const kFailureTypeNames[] = {"CRASH", "HEALTHFAIL", "COREDUMP"};
const char *const kRecoveryProfileNames[] = {"DEFAULT", "FAILOVER"};

template <size_t N> const char *NameOf(const char *const (&names)[N], uint32_t value)
{
   return value < N ? names[value] : nullptr;
}

// Returns the index of the first matching name, or N (the enumeration's INVALID).
template <size_t N> uint32_t IndexOf(const char *const (&names)[N], const char *text, size_t length)
{
   for (uint32_t i = 0; i < N; i++) {
      if (strncmp(names[i], text, length) == 0) {
         return i;
      }
   }
   return N;
}

} // namespace

const char *RunStateName(ServiceRunState state)
{
   return NameOf(kRunStateNames, static_cast<uint32_t>(state));
}

const char *StartupTypeName(StartupType type)
{
   return NameOf(kStartupTypeNames, static_cast<uint32_t>(type));
}

const char *HealthStateName(HealthState health)
{
   return NameOf(kHealthStateNames, static_cast<uint32_t>(health));
}

const char *RecoveryProfileName(RecoveryActionProfile profile)
{
   return NameOf(kRecoveryProfileNames, static_cast<uint32_t>(profile));
}

StartupType ParseStartupType(const char *text, size_t length)
{
   return static_cast<StartupType>(IndexOf(kStartupTypeNames, text, length));
}

RecoveryAction ParseRecoveryAction(const char *text, size_t length)
{
   return static_cast<RecoveryAction>(IndexOf(kRecoveryActionNames, text, length));
}

FailureType ParseFailureType(const char *text, size_t length)
{
   return static_cast<FailureType>(IndexOf(kFailureTypeNames, text, length));
}

RecoveryActionProfile ParseRecoveryProfile(const char *text, size_t length)
{
   return static_cast<RecoveryActionProfile>(IndexOf(kRecoveryProfileNames, text, length));
}

// The parsers return the table size for "no match"; these keep it equal to INVALID.
static_assert(sizeof kStartupTypeNames / sizeof *kStartupTypeNames ==
              static_cast<size_t>(StartupType::INVALID));
static_assert(sizeof kRecoveryActionNames / sizeof *kRecoveryActionNames ==
              static_cast<size_t>(RecoveryAction::INVALID));
static_assert(sizeof kFailureTypeNames / sizeof *kFailureTypeNames ==
              static_cast<size_t>(FailureType::INVALID));
static_assert(sizeof kRecoveryProfileNames / sizeof *kRecoveryProfileNames ==
              static_cast<size_t>(RecoveryActionProfile::INVALID));

} // namespace Pevo
