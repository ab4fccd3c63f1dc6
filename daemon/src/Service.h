/*
 * Service.h -- one managed service: its settings from its JSON file in the
 * service configuration directory, the state it keeps across daemon restarts
 * (run-state file ".state_<file>", statistics file ".svcStats/stats_<file>"),
 * and the request-driven state machine that starts, stops, restarts and
 * health-checks it (ServiceStateMachine.cpp).
 *
 * A service owns its main process and the two command processes of its
 * requests. Everything runs on the daemon's main thread; requesters learn the
 * outcome through their ServiceRequestCallback, exactly once per request.
 */
#ifndef PEVO_SERVICE_H
#define PEVO_SERVICE_H

#include "JsonUtil.h"
#include "ServiceEnums.h"
#include "ServiceHooks.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace Pevo
{

class SysProcess;

// The settings read from a service's file; defaults come from the daemon configuration.
struct ServiceConfig {
   std::string startCommand;
   std::vector<std::string> startArgs;
   std::string preStartCommand; // empty: no pre-start
   std::vector<std::string> preStartArgs;
   std::string stopCommand; // empty: stop by signal
   std::vector<std::string> stopArgs;
   std::string postStopCommand; // empty: no post-stop
   std::vector<std::string> postStopArgs;
   std::string healthCommand; // empty: no health command
   std::vector<std::string> healthArgs;
   std::string healthFile;
   RecoveryActionProfiles recoveryActionProfiles;
   std::string runAsUser;      // empty: root
   std::string healthUser;     // empty: the run-as user
   std::string preStartUser;   // empty: the run-as user
   std::string workingDir;     // empty: unchanged
   std::string streamRedirect; // empty: no redirection
   int32_t startTimeout;       // seconds, all four
   int32_t stopTimeout;
   int32_t postStopTimeout;
   int32_t stopSignal = -1; // -1: not set (stopped with SIGTERM, after a warning)
   int32_t healthCmdTimeout;
   StartupType startupType;
   bool dumpLiveCoreOnApiHealthFail;
   std::vector<int32_t> cleanExitCodes;
   uint64_t processFdLimit = 0;   // 0: unchanged
   uint64_t memoryLimitBytes = 0; // 0: none

   // A record holding the daemon configuration's defaults as they are now.
   static ServiceConfig WithDefaults();
};

// What GetStatus reports: failStop when STOPPED, the main process's pid otherwise.
struct ServiceStatus {
   ServiceRunState runState;
   uint64_t msSinceStateChange;
   bool failStop;
   pid_t pid;
};

// Persisted in the statistics file; saturate at INT32_MAX.
struct ServiceFailCounters {
   int32_t apiHealthFailCount = 0;
   int32_t processCrashCount = 0;
   int32_t processCoredumpCount = 0;
};

class Service
{
public:
   // Loads "<service config dir>/<configFileName>"; null (after its message) when it cannot.
   static std::unique_ptr<Service> Create(const std::string &configFileName);
   ~Service();
   Service(const Service &) = delete;
   Service &operator=(const Service &) = delete;

   // Re-reads the service file and the run-state file; false leaves the old settings.
   bool LoadConfig(bool reload);
   bool LoadStats(); // at creation only
   bool SaveStats();
   bool SaveRunState();

   // Configuration changes: each ends at once with a PevoStatusCode number.
   uint32_t SetStartupType(uint32_t newType);
   uint32_t SetRunAsUser(const std::string &user); // must name an existing account
   bool ReloadConfig();

   // Requests; the callback (may be null) gets the outcome exactly once.
   void SetStart(ServiceRequestCallback callback, void *clientData);
   void SetStop(ServiceRequestCallback callback, void *clientData);
   void SetRestart(ServiceRequestCallback callback, void *clientData);
   void CheckHealth(ServiceRequestCallback callback, void *clientData);

   void GetStatus(ServiceStatus &out) const;
   std::string GetRunAsUser() const;    // "root" when none is configured
   std::string GetPreStartUser() const; // the run-as user when none is configured

   const std::string &GetName() const { return name_; }
   const std::string &GetType() const { return type_; }
   const std::string &GetConfigFileName() const { return configFileName_; }
   StartupType GetStartupType() const { return config_.startupType; }
   const std::vector<std::string> &GetDependencies() const { return dependsOn_; }
   const std::vector<std::string> &GetStopBefore() const { return stopBefore_; }
   const ServiceConfig &GetConfig() const { return config_; }
   ServiceRunState GetRunState() const { return runState_; }
   HealthState GetHealth() const { return health_; }
   const std::string &GetHealthDetail() const { return healthDetail_; }
   ServiceRequest GetCurrentRequest() const { return request_.current; }
   bool IsFailStop() const { return failStop_; }
   SysProcess &GetMainProcess() { return *process_; }

   // The health command's output kept for the status reply; the rest is read and dropped.
   static constexpr size_t kMaxHealthOutput = 64 * 1024;

   // For the recovery code: its counters, its state and the end of the current request.
   ServiceFailCounters &FailCounters() { return counters_; }
   int32_t quickRecoveryCount = 0;
   uint64_t lastFailureMs;
   bool liveCoreInProgress = false;
   void SetFailStop(bool failStop) { failStop_ = failStop; }
   void SetRunState(ServiceRunState state);
   void SetHealth(HealthState health, const std::string &detail);
   void FinishRequest(uint32_t code);

private:
   // The request being worked on and its two command processes (both owned).
   struct ServiceRequestRecord {
      bool startTimerArmed = false;
      bool healthTimerArmed = false;
      ServiceRequest current = ServiceRequest::NONE;
      ServiceRequestCallback callback = nullptr;
      void *clientData = nullptr;
      std::unique_ptr<SysProcess> preStart;
      std::unique_ptr<SysProcess> health;
   };
   // One stop phase: the run state and request it began with, and its post-stop process.
   struct PostStop {
      Service *service;
      ServiceRunState before;
      ServiceRequest request;
      std::unique_ptr<SysProcess> process; // null when no post-stop command runs
   };

   explicit Service(const std::string &configFileName);
   std::string RunStatePath() const;
   std::string StatsPath() const;
   bool LoadFirstOnly(const rapidjson::Value &root);
   bool BeginConfigChange();

   // The state machine's steps live in ServiceStateMachine.cpp.
   friend struct ServiceMachine;

   std::string configFileName_;
   std::string name_;
   std::string type_;
   ServiceConfig config_;
   std::vector<std::string> dependsOn_;
   std::vector<std::string> stopBefore_;
   ServiceRunState runState_ = ServiceRunState::STOPPED;
   HealthState health_ = HealthState::UNHEALTHY;
   std::string healthDetail_;
   std::string healthOutput_; // the running health command's stdout, at most kMaxHealthOutput
   std::unique_ptr<SysProcess> process_;
   bool startTimedOut_ = false;
   bool failStop_ = false;
   uint64_t stateChangeMs_;
   ServiceRequestRecord request_;
   PostStop *postStop_ = nullptr; // the stop phase under way, if any; owned
   ServiceFailCounters counters_;
};

} // namespace Pevo

#endif
