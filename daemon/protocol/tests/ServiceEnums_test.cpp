// The enumerations' numbers and texts, and the prefix rule of their parsers.
#include "ServiceEnums.h"

#include <gtest/gtest.h>

#include <string>

using namespace Pevo;

namespace
{

// One tag per parser, so a single case table can drive all four.
enum class Kind { StartupType, RecoveryAction, FailureType, Profile };

// Hands each parser the string's storage with an explicit length, as its callers do, and returns
// the raw number so cases of different enumerations compare alike; ~0u is reached only for a tag
// outside the switch.
uint32_t Parse(Kind kind, const std::string &text, size_t length)
{
   switch (kind) {
   case Kind::StartupType:
      return static_cast<uint32_t>(ParseStartupType(text.c_str(), length));
   case Kind::RecoveryAction:
      return static_cast<uint32_t>(ParseRecoveryAction(text.c_str(), length));
   case Kind::FailureType:
      return static_cast<uint32_t>(ParseFailureType(text.c_str(), length));
   case Kind::Profile:
      return static_cast<uint32_t>(ParseRecoveryProfile(text.c_str(), length));
   }
   return ~0u;
}

// Each wrapper casts a bare number into its enumeration so the tests can ask for values past the
// last member.
const char *RunName(uint32_t n)
{
   return RunStateName(static_cast<ServiceRunState>(n));
}
const char *StartupName(uint32_t n)
{
   return StartupTypeName(static_cast<StartupType>(n));
}
const char *HealthName(uint32_t n)
{
   return HealthStateName(static_cast<HealthState>(n));
}
const char *ProfileName(uint32_t n)
{
   return RecoveryProfileName(static_cast<RecoveryActionProfile>(n));
}

} // namespace

TEST(ServiceEnums, ParsersFollowThePrefixRule)
{
   // No match gives each enumeration's INVALID: 3 for StartupType and FailureType, 4 for
   // RecoveryAction, 2 for the profile. "RESTART" and "RESTART_S" are prefixes of both restart
   // names and take the first in value order, 1, while "RESTART_SY" fits only RESTART_SYSTEM.
   // "AUTOMATICALLY" fails because the name ends before its 13 characters are compared.
   struct Case {
      Kind kind;
      std::string text;
      uint32_t expected; // the enumeration's number; the no-match number for no match
   } cases[] = {
       {Kind::StartupType, "MANUAL", 0},
       {Kind::StartupType, "AUTOMATIC", 1},
       {Kind::StartupType, "DISABLED", 2},
       {Kind::StartupType, "AUTO", 1},
       {Kind::StartupType, "A", 1},
       {Kind::StartupType, "D", 2},
       {Kind::StartupType, "", 0},
       {Kind::StartupType, "AUTOMATICALLY", 3},
       {Kind::StartupType, "automatic", 3},
       {Kind::StartupType, "X", 3},
       {Kind::RecoveryAction, "NO_ACTION", 0},
       {Kind::RecoveryAction, "RESTART", 1},
       {Kind::RecoveryAction, "RESTART_S", 1},
       {Kind::RecoveryAction, "RESTART_SY", 2},
       {Kind::RecoveryAction, "RESTART_SYSTEM", 2},
       {Kind::RecoveryAction, "HAFAILOVER", 3},
       {Kind::RecoveryAction, "", 0},
       {Kind::RecoveryAction, "RESTART_SYSTEMS", 4},
       {Kind::RecoveryAction, "restart_service", 4},
       {Kind::FailureType, "CRASH", 0},
       {Kind::FailureType, "HEALTH", 1},
       {Kind::FailureType, "C", 0},
       {Kind::FailureType, "CO", 2},
       {Kind::FailureType, "COREDUMP", 2},
       {Kind::FailureType, "", 0},
       {Kind::FailureType, "CRASHED", 3},
       {Kind::Profile, "FAIL", 1},
       {Kind::Profile, "DEF", 0},
       {Kind::Profile, "FAILOVER", 1},
       {Kind::Profile, "", 0},
       {Kind::Profile, "failover", 2},
       {Kind::Profile, "DEFAULTS", 2},
   };
   // The length passed is the whole text, so every character of it takes part in the comparison.
   for (const Case &c : cases) {
      EXPECT_EQ(c.expected, Parse(c.kind, c.text, c.text.size()))
          << "kind " << static_cast<int>(c.kind) << " text \"" << c.text << "\"";
   }
}

TEST(ServiceEnums, ParsersLookOnlyAtTheGivenLengthAndStopAtNul)
{
   // Callers pass the length of a JSON string, which may be shorter than the buffer.
   EXPECT_EQ(StartupType::AUTOMATIC, ParseStartupType("AUTOMATICALLY", 4));
   // A length of 0 makes strncmp compare nothing, so any text matches the first value, MANUAL.
   EXPECT_EQ(StartupType::MANUAL, ParseStartupType("XYZ", 0));
   // Fourteen bytes are passed, but strncmp stops at the NUL after "AUTOMATIC" where the name also
   // ends, so the junk is never compared.
   std::string withNul("AUTOMATIC\0junk", 14);
   EXPECT_EQ(StartupType::AUTOMATIC, ParseStartupType(withNul.c_str(), withNul.size()));
}

TEST(ServiceEnums, NamesAreTheUpperCaseTextsAndNullOutsideTheEnumeration)
{
   // The first number past each table gets null, including StartupType's INVALID, 3, which has no
   // text because its table holds only three names.
   struct Case {
      const char *(*name)(uint32_t);
      uint32_t value;
      const char *expected;
   } cases[] = {
       {RunName, 0, "STARTING"},       {RunName, 1, "STOPPING"},
       {RunName, 2, "STARTED"},        {RunName, 3, "STOPPED"},
       {RunName, 4, nullptr},          {RunName, 7, nullptr},
       {StartupName, 0, "MANUAL"},     {StartupName, 1, "AUTOMATIC"},
       {StartupName, 2, "DISABLED"},   {StartupName, 3, nullptr},
       {HealthName, 0, "UNHEALTHY"},   {HealthName, 1, "HEALTHY"},
       {HealthName, 2, "INITIALIZED"}, {HealthName, 3, "START_PENDING"},
       {HealthName, 4, "UNKNOWN"},     {HealthName, 5, nullptr},
       {ProfileName, 0, "DEFAULT"},    {ProfileName, 1, "FAILOVER"},
       {ProfileName, 2, nullptr},
   };
   for (const Case &c : cases) {
      const char *got = c.name(c.value);
      if (c.expected == nullptr) {
         EXPECT_EQ(nullptr, got) << "value " << c.value;
      } else {
         // ASSERT_NE ends the test at the first missing text, before the string comparison.
         ASSERT_NE(nullptr, got) << "value " << c.value;
         EXPECT_STREQ(c.expected, got);
      }
   }
}

TEST(ServiceEnums, RequestNumbersMatchTheProtocol)
{
   // These numbers travel in the request protocol and must not change, so the test pins them
   // together with two members of the other enumerations.
   EXPECT_EQ(0u, static_cast<uint32_t>(ServiceRequest::NONE));
   EXPECT_EQ(1u, static_cast<uint32_t>(ServiceRequest::START));
   EXPECT_EQ(2u, static_cast<uint32_t>(ServiceRequest::STOP));
   EXPECT_EQ(3u, static_cast<uint32_t>(ServiceRequest::RESTART));
   EXPECT_EQ(4u, static_cast<uint32_t>(ServiceRequest::HEALTH_CHECK));
   EXPECT_EQ(5u, static_cast<uint32_t>(ServiceRequest::CONFIG_CHANGE));
   EXPECT_EQ(3u, static_cast<uint32_t>(RecoveryAction::HAFAILOVER));
   EXPECT_EQ(2u, static_cast<uint32_t>(FailureType::COREDUMP));
}
