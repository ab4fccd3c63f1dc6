// Loading and reloading the daemon configuration.
#include "PevoConfig.h"

#include "LogCapture.h"
#include "ForkedChild.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>

using namespace Pevo;
using PevoTest::CountOf;
using PevoTest::LogCapture;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// Prints a number in the same form as the JSON text in kKeys, so a settings field and a table
// entry can be compared as strings, for example 30 gives "30".
std::string Int(int32_t v)
{
   return std::to_string(v);
}
// Gives the JSON literals, so a bool field read back from the settings matches the "true" and
// "false" entries of kKeys.
std::string Bool(bool v)
{
   return v ? "true" : "false";
}
// Adds the quotes without escaping anything inside the string.
std::string Quoted(const std::string &s)
{
   return "\"" + s + "\"";
}
// Prints the list as a JSON array with no spaces, which is how kKeys spells action lists:
// {NO_ACTION, RESTART_SERVICE} gives ["NO_ACTION","RESTART_SERVICE"], and an empty list gives [].
std::string Actions(const RecoveryActionList &list)
{
   // The array is indexed by the enum's integer value, so its order must follow the declared
   // values of RecoveryAction, and every action printed must have a value below 4.
   static const char *const names[] = {"NO_ACTION", "RESTART_SERVICE", "RESTART_SYSTEM",
                                       "HAFAILOVER"};
   std::string text = "[";
   for (RecoveryAction a : list) {
      // A comma goes in only once the text holds more than the opening bracket, that is, before
      // the second and later elements.
      text += (text.size() > 1 ? "," : "") + Quoted(names[static_cast<uint32_t>(a)]);
   }
   return text + "]";
}

/*
 * Every key of "config.json": its default, two other valid values (for a first
 * load and a reload), a value of the wrong kind, whether a reload reads it, and
 * the field it sets, printed as JSON.
 */
struct Key {
   // The JSON member name, also used to label a failed expectation.
   const char *name;
   // The printed value expected when the file has no such member.
   std::string defaults;
   // Valid JSON text that must print back exactly as written, which is why the arrays carry no
   // spaces: Actions prints none.
   std::string a;
   std::string b;
   // JSON of the wrong kind, a fraction, or a number outside int32 such as 3000000000; loading it
   // is expected to keep the default and log nothing.
   std::string mistyped;
   // True when Reload applies the key; a false key keeps the value of the first load.
   bool reload;
   // Reads the key's field and prints it in the same form as the value strings, so one EXPECT_EQ
   // covers every field type.
   std::string (*get)(const PevoSettings &);
};

// Every a differs from its default and from its b, so a test can tell which load set a field; b
// may equal the default. The coredump action list has no entry here and is checked apart in
// AnEmptyObjectGivesEveryDefault.
const Key kKeys[] = {
    {"DefaultCrashRecoveryActions", "[\"RESTART_SERVICE\"]", "[\"RESTART_SYSTEM\"]",
     "[\"HAFAILOVER\"]", "\"RESTART_SYSTEM\"", false,
     [](const PevoSettings &s) { return Actions(s.defaultCrashRecoveryActions); }},
    {"DefaultApiHealthFailRecoveryActions", "[\"NO_ACTION\",\"RESTART_SERVICE\"]", "[]",
     "[\"RESTART_SYSTEM\",\"NO_ACTION\"]", "{}", false,
     [](const PevoSettings &s) { return Actions(s.defaultApiHealthFailRecoveryActions); }},
    {"DefaultServiceStartTimeout", "30", "31", "32", "30.5", false,
     [](const PevoSettings &s) { return Int(s.defaultServiceStartTimeout); }},
    {"DefaultServiceStopTimeout", "10", "11", "12", "\"11\"", false,
     [](const PevoSettings &s) { return Int(s.defaultServiceStopTimeout); }},
    {"DefaultServicePostStopTimeout", "10", "13", "14", "true", false,
     [](const PevoSettings &s) { return Int(s.defaultServicePostStopTimeout); }},
    {"DefaultApiHealthCmdTimeout", "30", "33", "34", "3000000000", false,
     [](const PevoSettings &s) { return Int(s.defaultApiHealthCmdTimeout); }},
    {"AdditionalServiceStartTimeout", "60", "61", "62", "null", true,
     [](const PevoSettings &s) { return Int(s.additionalServiceStartTimeout); }},
    {"MaxServiceQuickRecoveryCount", "5", "6", "7", "[6]", false,
     [](const PevoSettings &s) { return Int(s.maxServiceQuickRecoveryCount); }},
    {"DefaultServiceStartupType", "\"AUTOMATIC\"", "\"MANUAL\"", "\"DISABLED\"", "1", false,
     [](const PevoSettings &s) { return Quoted(StartupTypeName(s.defaultServiceStartupType)); }},
    {"DumpLiveCoreOnApiHealthFail", "false", "true", "false", "1", true,
     [](const PevoSettings &s) { return Bool(s.dumpLiveCoreOnApiHealthFail); }},
    {"ResetServiceFailCounterTime", "86400", "3600", "7200", "-1e3", true,
     [](const PevoSettings &s) { return Int(s.resetServiceFailCounterTime); }},
    {"ParallelServiceOperation", "true", "false", "true", "\"false\"", true,
     [](const PevoSettings &s) { return Bool(s.parallelServiceOperation); }},
    {"ParallelSvcOpThrottleLimit", "0", "2", "3", "2.0", true,
     [](const PevoSettings &s) { return Int(s.parallelSvcOpThrottleLimit); }},
    {"StreamRedirectedFilesLimit", "5", "8", "9", "\"8\"", true,
     [](const PevoSettings &s) { return Int(s.streamRedirectedFilesLimit); }},
    {"SocketIOTimeout", "5", "6", "7", "5.5", true,
     [](const PevoSettings &s) { return Int(s.socketIOTimeout); }},
    {"MaxIncomingRequests", "25", "26", "27", "false", false,
     [](const PevoSettings &s) { return Int(s.maxIncomingRequests); }},
    {"CriticalHealthCheckFreqSecs", "300", "600", "120", "300.0", true,
     [](const PevoSettings &s) { return Int(s.criticalHealthCheckFreqSecs); }},
    {"CriticalToAllHealthCheckFreqRatio", "6", "3", "4", "\"3\"", true,
     [](const PevoSettings &s) { return Int(s.criticalToAllHealthCheckFreqRatio); }},
    {"EventPublisherScriptDir", "\"\"", "\"/opt/a\"", "\"/opt/b\"", "[\"/opt\"]", true,
     [](const PevoSettings &s) { return Quoted(s.eventPublisherScriptDir); }},
    {"LogLevel", "5", "9", "18", "9.0", true,
     [](const PevoSettings &s) { return Int(s.logLevel); }},
    {"LogToSyslog", "false", "true", "false", "0", true,
     [](const PevoSettings &s) { return Bool(s.logToSyslog); }},
    {"KillServicesOnPevoCrash", "true", "false", "true", "\"no\"", false,
     [](const PevoSettings &s) { return Bool(s.killServicesOnPevoCrash); }},
    {"PerformPeriodicHealthCheck", "true", "false", "true", "0", true,
     [](const PevoSettings &s) { return Bool(s.performPeriodicHealthCheck); }},
    {"RecoverOnServiceHealthFail", "true", "false", "true", "null", true,
     [](const PevoSettings &s) { return Bool(s.recoverOnServiceHealthFail); }},
    {"RecoverOnServiceCrash", "true", "false", "true", "[]", true,
     [](const PevoSettings &s) { return Bool(s.recoverOnServiceCrash); }},
    {"HaltOnSystemFailHA", "true", "false", "true", "{}", true,
     [](const PevoSettings &s) { return Bool(s.haltOnSystemFailHA); }},
    {"EnableLivenessCheck", "true", "false", "true", "\"true\"", false,
     [](const PevoSettings &s) { return Bool(s.enableLivenessCheck); }},
    {"DefaultForceKillTimeoutSec", "30", "40", "50", "4294967296", true,
     [](const PevoSettings &s) { return Int(s.defaultForceKillTimeoutSec); }},
    {"PevoTelemetryPushFreqHours", "24", "12", "6", "24.5", true,
     [](const PevoSettings &s) { return Int(s.pevoTelemetryPushFreqHours); }},
};

// A config.json with every key set to the value `pick` chooses.
std::string ConfigWith(std::string Key::*pick)
{
   // Operators annotate the file with whole-line comments.
   std::string text = "// Pevo daemon settings\n{\n";
   // Empty before the first member and ",\n" after it, so the object gets no trailing comma, which
   // AFileThatCannotBeLoadedChangesNothing shows would make the file unloadable.
   const char *separator = "";
   for (const Key &k : kKeys) {
      // pick selects a column: with &Key::a this line adds "  // DefaultServiceStartTimeout" and
      // then "DefaultServiceStartTimeout": 31, so every load through ConfigWith also has
      // whole-line comments to skip.
      text += std::string(separator) + "  // " + k.name + "\n  " + Quoted(k.name) + ": " + k.*pick;
      separator = ",\n";
   }
   // The last member gets its newline here, since the separator only comes between members.
   return text + "\n}\n";
}

// Each test gets its own temporary directory and PevoConfig; WriteConfig only replaces
// config.json, so a later Reload reads the new text from the directory stored by Load.
class PevoConfigTest : public testing::Test
{
protected:
   bool WriteConfig(const std::string &text) { return WriteFile(dir_.File("config.json"), text); }
   bool LoadConfig(const std::string &text)
   {
      // The write and the load are joined with &&, so a failed write skips Load and the helper
      // returns false; the data directory is only read back as a string by these tests.
      return WriteConfig(text) && config_.Load(dir_.path(), dir_.path() + "/data", false);
   }
   void ExpectEveryKey(std::string Key::*pick)
   {
      // The key name streamed after the check labels which of the table's keys failed.
      for (const Key &k : kKeys) {
         EXPECT_EQ(k.*pick, k.get(config_.Settings())) << k.name;
      }
   }

   TempDir dir_;
   // Only LoadConfig loads this member; tests that need a configuration loaded from other text
   // construct a local PevoConfig.
   PevoConfig config_;
};

} // namespace

TEST_F(PevoConfigTest, AnEmptyObjectGivesEveryDefault)
{
   LogCapture log;
   // "{}" is the smallest file that loads, so every field must come from the defaults.
   ASSERT_TRUE(LoadConfig("{}"));
   // An empty capture means a file without members produces no warnings.
   EXPECT_EQ("", log.Take());
   ExpectEveryKey(&Key::defaults);
   // This list is not in kKeys, so its empty default is checked here.
   EXPECT_TRUE(config_.Settings().defaultCoreDumpRecoveryActions.empty());
   EXPECT_EQ(RecoveryActionProfile::DEFAULT, config_.GetRecoveryActionProfile());
   EXPECT_EQ(dir_.path(), config_.GetConfigDir());
   EXPECT_EQ(dir_.path() + "/data", config_.GetDataDir());
}

TEST_F(PevoConfigTest, TheFirstLoadReadsEveryKey)
{
   // The first load reads every key, including those a reload skips.
   ASSERT_TRUE(LoadConfig(ConfigWith(&Key::a)));
   ExpectEveryKey(&Key::a);
}

TEST_F(PevoConfigTest, MistypedMembersLeaveTheDefaults)
{
   LogCapture log;
   // Each mistyped value is either the wrong JSON kind, a fraction such as 30.5 or 2.0, or a
   // number beyond int32 such as 4294967296, and all are dropped without a warning.
   ASSERT_TRUE(LoadConfig(ConfigWith(&Key::mistyped)));
   EXPECT_EQ("", log.Take());
   ExpectEveryKey(&Key::defaults);
}

TEST_F(PevoConfigTest, ReloadChangesOnlyTheReloadKeys)
{
   ASSERT_TRUE(LoadConfig(ConfigWith(&Key::a)));
   // Set between the loads so the test can show the reload leaves the profile alone.
   config_.SetRecoveryActionProfile(RecoveryActionProfile::FAILOVER);
   ASSERT_TRUE(WriteConfig(ConfigWith(&Key::b)));
   ASSERT_TRUE(config_.Reload());
   // For example DefaultServiceStartTimeout, with reload false, stays 31 although the file now
   // says 32, while LogLevel, with reload true, becomes 18.
   for (const Key &k : kKeys) {
      EXPECT_EQ(k.reload ? k.b : k.a, k.get(config_.Settings())) << k.name;
   }
   EXPECT_EQ(RecoveryActionProfile::FAILOVER, config_.GetRecoveryActionProfile());
   // The data directory given to Load survives the reload.
   EXPECT_EQ(dir_.path() + "/data", config_.GetDataDir());
}

TEST_F(PevoConfigTest, AReloadNeverRestoresADefault)
{
   ASSERT_TRUE(LoadConfig(ConfigWith(&Key::a)));
   // A file with no members reloads successfully, yet every field keeps its a value instead of
   // going back to the default.
   ASSERT_TRUE(WriteConfig("{}"));
   ASSERT_TRUE(config_.Reload());
   ExpectEveryKey(&Key::a);
   // Mistyped members at a reload are ignored just as missing ones are.
   ASSERT_TRUE(WriteConfig(ConfigWith(&Key::mistyped)));
   ASSERT_TRUE(config_.Reload());
   ExpectEveryKey(&Key::a);
}

TEST_F(PevoConfigTest, AFileThatCannotBeLoadedChangesNothing)
{
   // nullptr stands for no file at all; the others are an empty file, a top level that is not an
   // object, a trailing comma, and a comment after the object on the same line, which unlike
   // whole-line comments makes the load fail.
   const char *bad[] = {nullptr, "", "[1]", "{\"LogLevel\": 9,}", "{\"LogLevel\": 9} // x"};
   for (const char *text : bad) {
      SCOPED_TRACE(text ? text : "(no file)");
      // A fresh configuration and directory per case keep one case's file and state out of the
      // next.
      PevoConfig config;
      TempDir dir;
      if (text != nullptr) {
         ASSERT_TRUE(WriteFile(dir.File("config.json"), text));
      }
      // The failing loads may log; the capture keeps that out of the test output and is not
      // checked.
      LogCapture log;
      EXPECT_FALSE(config.Load(dir.path(), dir.path(), false));
      // A failed load records no configuration directory and leaves LogLevel at its default of 5.
      EXPECT_EQ("", config.GetConfigDir());
      EXPECT_EQ(5, config.Settings().logLevel);
   }

   ASSERT_TRUE(LoadConfig(ConfigWith(&Key::a)));
   // An array at the top level makes the reload fail, and every field keeps the value of the first
   // load.
   ASSERT_TRUE(WriteConfig("[{\"LogLevel\": 3}]"));
   LogCapture log;
   EXPECT_FALSE(config_.Reload());
   ExpectEveryKey(&Key::a);
}

TEST_F(PevoConfigTest, LogLevelOutsideOneToEighteenFallsBackToFive)
{
   struct Case {
      const char *value;
      int32_t level;
      bool warned;
   } cases[] = {{"0", 5, true},    {"19", 5, true}, {"-1", 5, true}, {"2147483647", 5, true},
                {"18", 18, false}, {"1", 1, false}, {"9", 9, false}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value);
      // A new configuration per case, so the expected 5 is the default and not a value left by an
      // earlier case.
      PevoConfig config;
      ASSERT_TRUE(WriteConfig(std::string("{\"LogLevel\": ") + c.value + "}"));
      LogCapture log;
      ASSERT_TRUE(config.Load(dir_.path(), dir_.path(), false));
      EXPECT_EQ(c.level, config.Settings().logLevel);
      // The whole warning is compared, including its wording and trailing newline.
      EXPECT_EQ(c.warned ? "LogLevel config value must be in the range 1 and 18\n" : "",
                log.Take());
   }
}

TEST_F(PevoConfigTest, ReloadKeepsTheLogLevelWhenTheKeyIsGoneButNotWhenItIsOutOfRange)
{
   // Loads 9 first so the two reloads below can tell a kept value from the fallback.
   ASSERT_TRUE(LoadConfig("{\"LogLevel\": 9}"));
   ASSERT_TRUE(WriteConfig("{}"));
   ASSERT_TRUE(config_.Reload());
   // A missing member keeps the value loaded before.
   EXPECT_EQ(9, config_.Settings().logLevel);
   ASSERT_TRUE(WriteConfig("{\"LogLevel\": 0}"));
   LogCapture log;
   ASSERT_TRUE(config_.Reload());
   // An out-of-range value gives 5 even at a reload, not the 9 loaded before; rejected timer
   // values instead keep the earlier value, as the end of the next test shows.
   EXPECT_EQ(5, config_.Settings().logLevel);
   EXPECT_EQ("LogLevel config value must be in the range 1 and 18\n", log.Take());
}

/*
 * Values that would divide by zero or arm timers of zero or negative period are
 * refused at load with a warning, and the value held before stays (the default
 * at the first load). Large values are accepted: the periods are 64-bit products.
 */
TEST_F(PevoConfigTest, ValuesThatBreakTheTimerArithmeticAreRefused)
{
   struct Case {
      const char *key;
      const char *value;
      int32_t expected;
      const char *warning;
      // A pointer to member, so one loop checks several int32 fields.
      int32_t PevoSettings::*field;
   } cases[] = {
       {"CriticalToAllHealthCheckFreqRatio", "0", 6,
        "CriticalToAllHealthCheckFreqRatio config value 0 must be at least 1. Keeping 6\n",
        &PevoSettings::criticalToAllHealthCheckFreqRatio},
       {"CriticalToAllHealthCheckFreqRatio", "-3", 6,
        "CriticalToAllHealthCheckFreqRatio config value -3 must be at least 1. Keeping 6\n",
        &PevoSettings::criticalToAllHealthCheckFreqRatio},
       {"CriticalToAllHealthCheckFreqRatio", "1", 1, "",
        &PevoSettings::criticalToAllHealthCheckFreqRatio},
       {"CriticalHealthCheckFreqSecs", "5", 300,
        "CriticalHealthCheckFreqSecs config value 5 must be at least 6. Keeping 300\n",
        &PevoSettings::criticalHealthCheckFreqSecs},
       {"CriticalHealthCheckFreqSecs", "0", 300,
        "CriticalHealthCheckFreqSecs config value 0 must be at least 6. Keeping 300\n",
        &PevoSettings::criticalHealthCheckFreqSecs},
       {"CriticalHealthCheckFreqSecs", "6", 6, "", &PevoSettings::criticalHealthCheckFreqSecs},
       {"CriticalHealthCheckFreqSecs", "2148", 2148, "",
        &PevoSettings::criticalHealthCheckFreqSecs},
       {"PevoTelemetryPushFreqHours", "0", 24,
        "PevoTelemetryPushFreqHours config value 0 must be at least 1. Keeping 24\n",
        &PevoSettings::pevoTelemetryPushFreqHours},
       {"PevoTelemetryPushFreqHours", "1", 1, "", &PevoSettings::pevoTelemetryPushFreqHours},
   };
   // The lower bounds are 1 for the ratio, 6 for the critical check period and 1 for the telemetry
   // hours; 2148 is accepted although 2148 × 1,000,000 = 2,148,000,000 is above INT32_MAX
   // (2,147,483,647).
   for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.key) + " " + c.value);
      PevoConfig config;
      // Builds a one-member file such as {"CriticalHealthCheckFreqSecs": 5}.
      ASSERT_TRUE(WriteConfig(std::string("{\"") + c.key + "\": " + c.value + "}"));
      LogCapture log;
      ASSERT_TRUE(config.Load(dir_.path(), dir_.path(), false));
      EXPECT_EQ(c.expected, config.Settings().*c.field);
      // The warning names the refused value and the one kept, for example "value 5 must be at
      // least 6. Keeping 300".
      EXPECT_EQ(c.warning, log.Take());
   }

   // At a reload the value loaded before stays.
   ASSERT_TRUE(LoadConfig("{\"CriticalToAllHealthCheckFreqRatio\": 3}"));
   // The first load set 3, so the value kept after refusing 0 must be 3 rather than the default of
   // 6.
   ASSERT_TRUE(WriteConfig("{\"CriticalToAllHealthCheckFreqRatio\": 0}"));
   LogCapture log;
   ASSERT_TRUE(config_.Reload());
   EXPECT_EQ(3, config_.Settings().criticalToAllHealthCheckFreqRatio);
}

TEST(PevoSettings, TimerPeriodsAre64BitProducts)
{
   // Defaults: 300 s × 1,000,000 gives 300,000,000 µs, 24 h × 3,600,000,000 gives 86,400,000,000
   // µs, 5 s gives 5,000,000 µs, and 86400 s × 1000 gives 86,400,000 ms.
   PevoSettings s;
   EXPECT_EQ(300000000, s.HealthCheckPeriodUsec());
   EXPECT_EQ(99000000, s.LivenessTickUsec());
   EXPECT_EQ(86400000000LL, s.TelemetryPushPeriodUsec());
   EXPECT_EQ(5000000, s.SocketIOTimeoutUsec());
   EXPECT_EQ(86400000, s.FailCounterResetMsec());

   // Each of these overflows a 32-bit product.
   s.criticalHealthCheckFreqSecs = 2148;
   s.pevoTelemetryPushFreqHours = INT32_MAX;
   // 3000 × 1,000,000 = 3,000,000,000 µs, beyond INT32_MAX.
   s.socketIOTimeout = 3000;
   // 2147484 × 1000 = 2,147,484,000 ms, just above INT32_MAX (2,147,483,647).
   s.resetServiceFailCounterTime = 2147484;
   EXPECT_EQ(2148000000LL, s.HealthCheckPeriodUsec());
   EXPECT_EQ(715000000LL, s.LivenessTickUsec());
   // The LL literal makes the expected value a 64-bit product, about 7.7 × 10^18, which still fits
   // in int64.
   EXPECT_EQ(INT32_MAX * 3600000000LL, s.TelemetryPushPeriodUsec());
   EXPECT_EQ(3000000000LL, s.SocketIOTimeoutUsec());
   EXPECT_EQ(2147484000LL, s.FailCounterResetMsec());
   // The largest int32 seconds value still yields an exact microsecond period.
   s.criticalHealthCheckFreqSecs = INT32_MAX;
   EXPECT_EQ(INT32_MAX * 1000000LL, s.HealthCheckPeriodUsec());
}

TEST_F(PevoConfigTest, HealthFailActionsKeepOnlyTheActionsTheyName)
{
   struct Case {
      const char *value;
      RecoveryActionList expected;
      const char *warning;
   } cases[] = {
       {"[]", {}, ""},
       {"[\"RESTART_SERVICE\", 3]",
        {RecoveryAction::RESTART_SERVICE},
        "Non String entry in DefaultApiHealthFailRecoveryActions field. Skipping...\n"},
       {"[\"HA\", \"BOGUS\"]",
        {RecoveryAction::HAFAILOVER},
        "Invalid recovery action entry BOGUS\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value);
      PevoConfig config;
      ASSERT_TRUE(
          WriteConfig(std::string("{\"DefaultApiHealthFailRecoveryActions\": ") + c.value + "}"));
      LogCapture log;
      ASSERT_TRUE(config.Load(dir_.path(), dir_.path(), false));
      // Read through the failure-type getter, so the test also shows HEALTHFAIL maps to the API
      // health list.
      EXPECT_EQ(c.expected, config.GetRecoveryActions(FailureType::HEALTHFAIL));
      EXPECT_EQ(c.warning, log.Take());
   }
}

TEST_F(PevoConfigTest, RecoveryActionsByFailureType)
{
   ASSERT_TRUE(LoadConfig("{\"DefaultCrashRecoveryActions\": [\"RESTART_SYSTEM\"]}"));
   // CRASH gives the crash list loaded from the file, HEALTHFAIL the default API health list, and
   // COREDUMP the empty coredump list.
   EXPECT_EQ(RecoveryActionList{RecoveryAction::RESTART_SYSTEM},
             config_.GetRecoveryActions(FailureType::CRASH));
   EXPECT_EQ((RecoveryActionList{RecoveryAction::NO_ACTION, RecoveryAction::RESTART_SERVICE}),
             config_.GetRecoveryActions(FailureType::HEALTHFAIL));
   EXPECT_TRUE(config_.GetRecoveryActions(FailureType::COREDUMP).empty());
}

TEST_F(PevoConfigTest, AnUnknownFailureTypeIsAnInternalError)
{
   ASSERT_TRUE(LoadConfig("{}"));
   // The statement runs in a child process; its core size limit of zero keeps the abort from
   // writing a core file, and the regex must match what the child prints on stderr.
   EXPECT_DEATH(
       {
          struct rlimit noCore;
          noCore.rlim_cur = noCore.rlim_max = 0;
          setrlimit(RLIMIT_CORE, &noCore);
          config_.GetRecoveryActions(FailureType::INVALID);
       },
       "NOT_REACHED .*PevoConfig");
}

TEST_F(PevoConfigTest, StartupTypeFollowsThePrefixRule)
{
   struct Case {
      const char *value;
      StartupType expected;
      const char *warning;
   } cases[] = {
       {"\"AUTO\"", StartupType::AUTOMATIC, ""},
       {"\"\"", StartupType::MANUAL, ""},
       {"\"DIS\"", StartupType::DISABLED, ""},
       {"\"auto\"", StartupType::AUTOMATIC, "Invalid startup type auto\n"},
       {"\"MANUALLY\"", StartupType::AUTOMATIC, "Invalid startup type MANUALLY\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value);
      PevoConfig config;
      ASSERT_TRUE(WriteConfig(std::string("{\"DefaultServiceStartupType\": ") + c.value + "}"));
      LogCapture log;
      ASSERT_TRUE(config.Load(dir_.path(), dir_.path(), false));
      EXPECT_EQ(c.expected, config.Settings().defaultServiceStartupType);
      EXPECT_EQ(c.warning, log.Take());
   }
}

TEST_F(PevoConfigTest, ScriptDirectoryIsExpandedAndAFailedExpansionKeepsTheOldValue)
{
   // The overwrite flag of 1 replaces any value already in the environment, and the unset keeps an
   // outer environment from defining the second name; both changes last for the rest of the
   // process.
   setenv("PEVO_TEST_SCRIPTS", "/opt/scripts", 1);
   unsetenv("PEVO_TEST_UNSET");
   // Text between % signs is replaced by that variable's value: "%PEVO_TEST_SCRIPTS%/bin" becomes
   // "/opt/scripts/bin".
   ASSERT_TRUE(LoadConfig("{\"EventPublisherScriptDir\": \"%PEVO_TEST_SCRIPTS%/bin\"}"));
   EXPECT_EQ("/opt/scripts/bin", config_.Settings().eventPublisherScriptDir);
   // The script path is the expanded directory followed by "/pevoEventPublisher.py".
   EXPECT_EQ("/opt/scripts/bin/pevoEventPublisher.py", config_.GetEventPublisherScript());

   ASSERT_TRUE(WriteConfig("{\"EventPublisherScriptDir\": \"%PEVO_TEST_UNSET%\"}"));
   LogCapture log;
   ASSERT_TRUE(config_.Reload());
   // A failed expansion is logged by name and leaves the directory loaded before.
   EXPECT_EQ("Env variable PEVO_TEST_UNSET is not set\n", log.Take());
   EXPECT_EQ("/opt/scripts/bin", config_.Settings().eventPublisherScriptDir);
}

TEST(PevoConfig, DerivedPathsAreConcatenatedWithASlash)
{
   TempDir dir;
   ASSERT_TRUE(WriteFile(dir.File("config.json"), "{}"));
   PevoConfig config;
   // "/d" is never created; the data directory is only joined into paths here.
   ASSERT_TRUE(config.Load(dir.path(), "/d", false));
   const std::string c = dir.path();
   struct Case {
      std::string got;
      std::string expected;
   } cases[] = {
       {config.GetProfilesFile(), c + "/profiles.json"},
       {config.GetServiceConfigDir(), c + "/svcCfgfiles"},
       {config.GetJarvoServerConfigDir(), c + "/jarvoServerInstanceCfgfiles"},
       {config.GetStatsDir(), "/d/.svcStats"},
       {config.GetStartProfileFile(), "/d/defaultStartProfile"},
       {config.GetServerSocketPath(), "/d/pevoserver"},
       {config.GetFailoverListenerPath(), "/d/hadrellistener"},
       // An empty script directory puts the script right under the root directory.
       {config.GetEventPublisherScript(), "/pevoEventPublisher.py"},
   };
   for (const Case &k : cases) {
      EXPECT_EQ(k.expected, k.got);
   }
}

// The configuration is created once per process, so this runs in a fresh one: earlier
// tests of the same program may have created it already.
TEST(PevoConfig, CreateLoadsOnceAndRetriesAfterAFailure)
{
   // RunInChild returns the text the child reports, so an empty string means every check in the
   // child passed.
   EXPECT_EQ("", PevoTest::RunInChild([] {
                PevoTest::Report r;
                TempDir dir;
                r.True("no configuration at first", PevoConfig::Get() == nullptr);
                {
                   LogCapture log;
                   // A failed Create returns nullptr and records nothing, so a later Create can
                   // try again.
                   r.True("a missing file fails",
                          PevoConfig::Create(dir.path(), "/data") == nullptr);
                }
                r.True("and keeps nothing", PevoConfig::Get() == nullptr);

                WriteFile(dir.File("config.json"), "{\"SocketIOTimeout\": 7}");
                PevoConfig *config = PevoConfig::Create(dir.path(), "/data");
                // Returned early because the checks below dereference the pointer.
                if (config == nullptr) {
                   return std::string("the retry failed\n");
                }
                r.True("Get gives the created one", PevoConfig::Get() == config);
                r.Equal("timeout", 7, config->Settings().socketIOTimeout);

                // Later calls ignore their arguments.
                r.True("a second Create", PevoConfig::Create("/elsewhere", "/other") == config);
                r.Equal("config dir", dir.path(), config->GetConfigDir());
                r.Equal("data dir", std::string("/data"), config->GetDataDir());

                // Reload reads the stored directory.
                WriteFile(dir.File("config.json"), "{\"SocketIOTimeout\": 8}");
                // Reload reads config.json from the directory stored by the first successful
                // Create.
                r.True("reload", config->Reload());
                r.Equal("reloaded timeout", 8, config->Settings().socketIOTimeout);
                return r.text();
             }));
}
