// Loading and reloading "config.json", and the paths derived from the two directories.
#include "PevoConfig.h"

#include "platform/Platform.h"

#include "log.h"
#include "panic.h"

#include <memory>

namespace Pevo
{

namespace
{

// Create fills it once and later calls return that same object; Get returns null until a Create
// has loaded config.json.
std::unique_ptr<PevoConfig> gConfig; // the process-wide configuration, never freed by the daemon

// LogLevel must fall within this inclusive range. A value outside it is replaced by
// kFallbackLogLevel rather than keeping the value held before.
const int32_t kMinLogLevel = 1;
const int32_t kMaxLogLevel = 18;
const int32_t kFallbackLogLevel = 5;

/*
 * Reads an integer that other parts divide by or turn into a timer period. A
 * value below the minimum would divide by zero or arm a timer of zero or
 * negative period (a loop that never sleeps), so it is refused with a warning
 * and the value held before stays.
 */
void GetIntAtLeast(const rapidjson::Value &object, const char *key, int32_t minimum, int32_t &field)
{
   int32_t value;
   if (!GetInt(object, key, value)) {
      return;
   }
   if (value < minimum) {
      Log_Warning("%s config value %d must be at least %d. Keeping %d\n", key, value, minimum,
                  field);
      return;
   }
   // Reached only when the member exists as an integer of at least the minimum. For example,
   // CriticalHealthCheckFreqSecs 4 against a minimum of 6 keeps the previous value.
   field = value;
}

// The liveness tick of (T / 3 - 1) seconds must be at least one second.
const int32_t kMinHealthCheckFreqSecs = 6;

} // namespace

int64_t PevoSettings::HealthCheckPeriodUsec() const
{
   // The value is widened to 64 bits before multiplying, so large second counts cannot overflow
   // int32. For example, 30 s gives 30000000 µs.
   return static_cast<int64_t>(criticalHealthCheckFreqSecs) * 1000000;
}

int64_t PevoSettings::LivenessTickUsec() const
{
   // Integer division applies here. The minimum of 6 gives 6/3-1 = 1 second, 8 also gives 1, and
   // 30 gives 9 seconds.
   return static_cast<int64_t>(criticalHealthCheckFreqSecs / 3 - 1) * 1000000;
}

// The sandbox may shorten the hour, so that tests see pushes without waiting for one.
int64_t PevoSettings::TelemetryPushPeriodUsec() const
{
   return static_cast<int64_t>(pevoTelemetryPushFreqHours) * Platform::TelemetryPushHourUsec();
}

int64_t PevoSettings::SocketIOTimeoutUsec() const
{
   return static_cast<int64_t>(socketIOTimeout) * 1000000;
}

int64_t PevoSettings::FailCounterResetMsec() const
{
   return static_cast<int64_t>(resetServiceFailCounterTime) * 1000;
}

PevoConfig *PevoConfig::Create(const std::string &configDir, const std::string &dataDir)
{
   // A second Create ignores the directories it is given and returns the configuration already
   // loaded.
   if (gConfig) {
      return gConfig.get();
   }
   std::unique_ptr<PevoConfig> config(new PevoConfig());
   // On a failed load the new object is dropped and gConfig stays empty, so a later Create can try
   // again.
   if (!config->Load(configDir, dataDir, false)) {
      return nullptr;
   }
   gConfig = std::move(config);
   return gConfig.get();
}

PevoConfig *PevoConfig::Get()
{
   return gConfig.get();
}

bool PevoConfig::Load(const std::string &configDir, const std::string &dataDir, bool reload)
{
   rapidjson::Document document;
   // A missing or unreadable file, or a root that is not an object, fails the load before any
   // field is touched. On reload, every setting then stays as it was.
   if (!ReadJsonFile(document, configDir + "/" + "config.json")) {
      return false;
   }
   const rapidjson::Value &root = document;
   PevoSettings &s = settings_;

   // These settings are read only at the first load. A reload keeps their startup values even when
   // the file has changed them.
   if (!reload) {
      GetRecoveryActionList(root, "DefaultCrashRecoveryActions", s.defaultCrashRecoveryActions);
      GetRecoveryActionList(root, "DefaultApiHealthFailRecoveryActions",
                            s.defaultApiHealthFailRecoveryActions);
      GetInt(root, "DefaultServiceStartTimeout", s.defaultServiceStartTimeout);
      GetInt(root, "DefaultServiceStopTimeout", s.defaultServiceStopTimeout);
      GetInt(root, "DefaultServicePostStopTimeout", s.defaultServicePostStopTimeout);
      GetInt(root, "DefaultApiHealthCmdTimeout", s.defaultApiHealthCmdTimeout);
      GetInt(root, "MaxServiceQuickRecoveryCount", s.maxServiceQuickRecoveryCount);
      GetStartupType(root, "DefaultServiceStartupType", s.defaultServiceStartupType);
      GetInt(root, "MaxIncomingRequests", s.maxIncomingRequests);
      GetBool(root, "KillServicesOnPevoCrash", s.killServicesOnPevoCrash);
      GetBool(root, "EnableLivenessCheck", s.enableLivenessCheck);
   }

   // Each getter leaves its field unchanged when the member is absent or mistyped. On reload, an
   // omitted key therefore keeps its current value, not a default.
   GetInt(root, "AdditionalServiceStartTimeout", s.additionalServiceStartTimeout);
   GetBool(root, "DumpLiveCoreOnApiHealthFail", s.dumpLiveCoreOnApiHealthFail);
   GetInt(root, "ResetServiceFailCounterTime", s.resetServiceFailCounterTime);
   GetBool(root, "ParallelServiceOperation", s.parallelServiceOperation);
   GetInt(root, "ParallelSvcOpThrottleLimit", s.parallelSvcOpThrottleLimit);
   GetInt(root, "StreamRedirectedFilesLimit", s.streamRedirectedFilesLimit);
   GetInt(root, "SocketIOTimeout", s.socketIOTimeout);
   GetIntAtLeast(root, "CriticalHealthCheckFreqSecs", kMinHealthCheckFreqSecs,
                 s.criticalHealthCheckFreqSecs);
   GetIntAtLeast(root, "CriticalToAllHealthCheckFreqRatio", 1, s.criticalToAllHealthCheckFreqRatio);
   GetString(root, "EventPublisherScriptDir", true, s.eventPublisherScriptDir);
   GetInt(root, "LogLevel", s.logLevel);
   // The unsigned subtraction folds both bounds into one compare. A level of 0 becomes 0xFFFFFFFF
   // and -3 wraps to a huge value, both above 17. A level of 18 gives 17 and is accepted. The
   // check also runs when the member is absent, so it covers the value held before.
   if (static_cast<uint32_t>(s.logLevel) - kMinLogLevel >
       static_cast<uint32_t>(kMaxLogLevel - kMinLogLevel)) {
      Log_Warning("LogLevel config value must be in the range %d and %d\n", kMinLogLevel,
                  kMaxLogLevel);
      s.logLevel = kFallbackLogLevel;
   }
   GetBool(root, "LogToSyslog", s.logToSyslog);

   // The directories are stored only at the first load, so Reload reads the same config.json and
   // every derived path stays fixed.
   if (!reload) {
      configDir_ = configDir;
      dataDir_ = dataDir;
   }

   GetBool(root, "PerformPeriodicHealthCheck", s.performPeriodicHealthCheck);
   GetBool(root, "RecoverOnServiceHealthFail", s.recoverOnServiceHealthFail);
   GetBool(root, "RecoverOnServiceCrash", s.recoverOnServiceCrash);
   GetBool(root, "HaltOnSystemFailHA", s.haltOnSystemFailHA);
   GetInt(root, "DefaultForceKillTimeoutSec", s.defaultForceKillTimeoutSec);
   GetIntAtLeast(root, "PevoTelemetryPushFreqHours", 1, s.pevoTelemetryPushFreqHours);
   return true;
}

// Passing true keeps the startup-only settings and both directories as they were first loaded.
bool PevoConfig::Reload()
{
   return Load(configDir_, dataDir_, true);
}

const RecoveryActionList &PevoConfig::GetRecoveryActions(FailureType type) const
{
   switch (type) {
   case FailureType::CRASH:
      return settings_.defaultCrashRecoveryActions;
   case FailureType::HEALTHFAIL:
      return settings_.defaultApiHealthFailRecoveryActions;
   case FailureType::COREDUMP:
      return settings_.defaultCoreDumpRecoveryActions;
   default:
      // Any FailureType other than these three is treated as impossible and stops here.
      NOT_REACHED();
   }
}

RecoveryActionProfile PevoConfig::GetRecoveryActionProfile() const
{
   // The profile is held as its uint32 value, read with load and written with store; the casts
   // convert the enum at each end.
   return static_cast<RecoveryActionProfile>(currentProfile_.load());
}

void PevoConfig::SetRecoveryActionProfile(RecoveryActionProfile profile)
{
   currentProfile_.store(static_cast<uint32_t>(profile));
}

std::string PevoConfig::GetProfilesFile() const
{
   // The directory is joined with "/" as given, so a configDir ending in a slash yields a double
   // slash, which path lookup accepts.
   return configDir_ + "/" + "profiles.json";
}

std::string PevoConfig::GetServiceConfigDir() const
{
   return configDir_ + "/" + "svcCfgfiles";
}

std::string PevoConfig::GetJarvoServerConfigDir() const
{
   return configDir_ + "/" + "jarvoServerInstanceCfgfiles";
}

std::string PevoConfig::GetStatsDir() const
{
   return dataDir_ + "/" + ".svcStats";
}

std::string PevoConfig::GetStartProfileFile() const
{
   return dataDir_ + "/" + "defaultStartProfile";
}

std::string PevoConfig::GetServerSocketPath() const
{
   return dataDir_ + "/" + "pevoserver";
}

std::string PevoConfig::GetFailoverListenerPath() const
{
   return dataDir_ + "/" + "hadrellistener";
}

std::string PevoConfig::GetEventPublisherScript() const
{
   // The directory was read with expansion on, so any %NAME% references in it were already
   // replaced at load.
   return settings_.eventPublisherScriptDir + "/" + "pevoEventPublisher.py";
}

} // namespace Pevo
