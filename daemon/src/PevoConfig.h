/*
 * PevoConfig.h -- the daemon's own configuration: one object per process,
 * loaded from "config.json" at start-up, partly reloaded on SIGHUP, read by
 * every other part of the daemon through PevoConfig::Get().
 *
 * Keys marked "initial" below are read only at the first load; the others on
 * every load. A missing or mistyped member keeps the value held before (the
 * default at the first load); a reload never restores a default.
 */
#ifndef PEVO_PEVOCONFIG_H
#define PEVO_PEVOCONFIG_H

#include "JsonUtil.h"
#include "ServiceEnums.h"

#include <stdint.h>

#include <atomic>
#include <string>

namespace Pevo
{

// The settings of "config.json", each with its default. Times are whole seconds.
struct PevoSettings {
   RecoveryActionList defaultCrashRecoveryActions{RecoveryAction::RESTART_SERVICE}; // initial
   RecoveryActionList defaultApiHealthFailRecoveryActions{
       RecoveryAction::NO_ACTION, RecoveryAction::RESTART_SERVICE}; // initial
   RecoveryActionList defaultCoreDumpRecoveryActions;               // no key: always empty
   int32_t defaultServiceStartTimeout = 30;                         // initial
   int32_t defaultServiceStopTimeout = 10;                          // initial
   int32_t defaultServicePostStopTimeout = 10;                      // initial
   int32_t defaultApiHealthCmdTimeout = 30;                         // initial
   int32_t additionalServiceStartTimeout = 60;
   int32_t maxServiceQuickRecoveryCount = 5;                       // initial
   StartupType defaultServiceStartupType = StartupType::AUTOMATIC; // initial
   bool dumpLiveCoreOnApiHealthFail = false;
   int32_t resetServiceFailCounterTime = 86400;
   bool parallelServiceOperation = true;
   int32_t parallelSvcOpThrottleLimit = 0; // 0: no limit
   int32_t streamRedirectedFilesLimit = 5;
   int32_t socketIOTimeout = 5;
   int32_t maxIncomingRequests = 25; // initial; kept, used by nothing
   int32_t criticalHealthCheckFreqSecs = 300;
   int32_t criticalToAllHealthCheckFreqRatio = 6;
   std::string eventPublisherScriptDir; // %NAME% expanded
   int32_t logLevel = 5;                // a LogLevel number, 1..18
   bool logToSyslog = false;
   bool killServicesOnPevoCrash = true; // initial
   bool performPeriodicHealthCheck = true;
   bool recoverOnServiceHealthFail = true;
   bool recoverOnServiceCrash = true;
   bool haltOnSystemFailHA = true;
   bool enableLivenessCheck = true; // initial
   int32_t defaultForceKillTimeoutSec = 30;
   int32_t pevoTelemetryPushFreqHours = 24;

   /*
    * Timer periods as 64-bit products: a 32-bit product of seconds and
    * 1,000,000 overflows past 2147 seconds, and an hour of microseconds does
    * not fit 32 bits at all. Every timer built from these settings uses them.
    */
   int64_t HealthCheckPeriodUsec() const; // the periodic health check
   int64_t LivenessTickUsec() const;      // the main loop's liveness tick: (T / 3 - 1) s
   int64_t TelemetryPushPeriodUsec() const;
   int64_t SocketIOTimeoutUsec() const;
   int64_t FailCounterResetMsec() const;
};

class PevoConfig
{
public:
   // The process-wide configuration: the first successful Create loads it and later calls
   // return it unchanged. Null when "config.json" cannot be loaded (a later call tries again).
   static PevoConfig *Create(const std::string &configDir, const std::string &dataDir);
   static PevoConfig *Get(); // null before a successful Create

   // The daemon uses Create; tests build their own objects.
   PevoConfig() = default;
   PevoConfig(const PevoConfig &) = delete;
   PevoConfig &operator=(const PevoConfig &) = delete;

   // False when "config.json" cannot be read as a JSON object; nothing changes then.
   bool Load(const std::string &configDir, const std::string &dataDir, bool reload);
   bool Reload();

   const PevoSettings &Settings() const { return settings_; }
   // The default actions for a failure type (the core-dump list is always empty).
   const RecoveryActionList &GetRecoveryActions(FailureType type) const;

   // The current recovery-action profile: set only by request, read by the liveness thread.
   RecoveryActionProfile GetRecoveryActionProfile() const;
   void SetRecoveryActionProfile(RecoveryActionProfile profile);

   const std::string &GetConfigDir() const { return configDir_; }
   const std::string &GetDataDir() const { return dataDir_; }
   std::string GetProfilesFile() const;
   std::string GetServiceConfigDir() const;
   std::string GetJarvoServerConfigDir() const;
   std::string GetStatsDir() const;
   std::string GetStartProfileFile() const;
   std::string GetServerSocketPath() const;
   std::string GetFailoverListenerPath() const;
   std::string GetEventPublisherScript() const;

private:
   PevoSettings settings_;
   std::atomic<uint32_t> currentProfile_{static_cast<uint32_t>(RecoveryActionProfile::DEFAULT)};
   std::string configDir_; // stored at the first load
   std::string dataDir_;   // stored at the first load
};

} // namespace Pevo

#endif
