// A service's settings, its run-state and statistics files, and the configuration changes.
#include "Service.h"

#include "PevoConfig.h"
#include "ServiceStateMachine.h"
#include "SysProcess.h"
#include "hostinfo.h"
#include "log.h"
#include "platform/UserAccounts.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

namespace Pevo
{

namespace
{

// Services of this type get their process from the service hooks and need no StartCommand.
const char kJarvoServletType[] = "JARVO_SERVLET";

uint64_t NowMs()
{
   // Monotonic time, so GetStatus's time since a state change is unaffected by changes to the wall
   // clock.
   return Hostinfo_MonotonicTimeNs() / 1000000;
}

const PevoSettings &Settings()
{
   // With no configuration loaded, default-constructed settings are used; the static keeps the
   // returned reference valid.
   static const PevoSettings kBuiltIn;
   PevoConfig *config = PevoConfig::Get();
   return config ? config->Settings() : kBuiltIn;
}

std::string ServiceConfigDir()
{
   PevoConfig *config = PevoConfig::Get();
   // Without a configuration the relative path is resolved against the daemon's working directory;
   // the same holds for StatsDir.
   return config ? config->GetServiceConfigDir() : std::string("./svcCfgfiles");
}

std::string StatsDir()
{
   PevoConfig *config = PevoConfig::Get();
   return config ? config->GetStatsDir() : std::string("./.svcStats");
}

// The stop signals a service file may name; any other name means SIGTERM.
int32_t ParseStopSignal(const std::string &name)
{
   static const struct {
      const char *name;
      int32_t number;
   } kSignals[] = {
       {"SIGTERM", 15}, {"SIGINT", 2}, {"SIGHUP", 1}, {"SIGUSR1", 10}, {"SIGUSR2", 12},
   };
   // Matching is exact: "sigterm" or "TERM" takes the warning path and returns 15, the table's
   // SIGTERM.
   for (const auto &signal : kSignals) {
      if (name == signal.name) {
         return signal.number;
      }
   }
   Log_Warning("Signal %s is not supported. Defaulting to SIGTERM.\n", name.c_str());
   return 15;
}

// A present time-out must be positive; otherwise the daemon's default stands.
void GetTimeout(const rapidjson::Value &root, const char *key, const char *label, int32_t fallback,
                int32_t &out)
{
   int32_t value;
   // An absent key leaves out as it was, which after WithDefaults is already the daemon's default.
   if (!GetInt(root, key, value)) {
      return;
   }
   // Example: "StopTimeout": 0 logs the warning and sets out to fallback; 20 sets out to 20.
   if (value <= 0) {
      Log_Warning("%s value must be greater than %d and less than or equal to %d\n", label, 0,
                  INT32_MAX);
      out = fallback;
      return;
   }
   out = value;
}

bool AccountExists(const std::string &user)
{
   Platform::UserAccount account;
   return Platform::LookupUserAccount(user, account);
}

} // namespace

ServiceConfig ServiceConfig::WithDefaults()
{
   // The defaults are read at the time of the call, so a reload picks up the daemon's current
   // defaults.
   const PevoSettings &s = Settings();
   ServiceConfig config;
   config.startTimeout = s.defaultServiceStartTimeout;
   config.stopTimeout = s.defaultServiceStopTimeout;
   config.postStopTimeout = s.defaultServicePostStopTimeout;
   config.healthCmdTimeout = s.defaultApiHealthCmdTimeout;
   config.startupType = s.defaultServiceStartupType;
   config.dumpLiveCoreOnApiHealthFail = s.dumpLiveCoreOnApiHealthFail;
   return config;
}

Service::Service(const std::string &configFileName)
    : configFileName_(configFileName), config_(ServiceConfig::WithDefaults()),
      stateChangeMs_(NowMs())
{
   // Failure timing starts from creation, as if the last failure happened then.
   lastFailureMs = stateChangeMs_;
}

std::unique_ptr<Service> Service::Create(const std::string &configFileName)
{
   std::unique_ptr<Service> service(new Service(configFileName));
   // LoadConfig must run first: it sets name_, which names the two command processes below.
   if (!service->LoadConfig(false)) {
      return nullptr;
   }
   service->request_.preStart.reset(SysProcess::Create(service->name_ + "-prestart"));
   service->request_.health.reset(SysProcess::Create(service->name_ + "-healthcmd"));
   return service;
}

std::string Service::RunStatePath() const
{
   // Example: file "web.json" gives "<config dir>/.state_web.json".
   return ServiceConfigDir() + "/" + ".state_" + configFileName_;
}

std::string Service::StatsPath() const
{
   // Example: file "web.json" gives "<stats dir>/stats_web.json".
   return StatsDir() + "/" + "stats_" + configFileName_;
}

// Name, type, process and the two lists are fixed when the service is created.
bool Service::LoadFirstOnly(const rapidjson::Value &root)
{
   // Runs only on the first load, so a reload never changes the name, type, process or the two
   // lists.
   const char *file = configFileName_.c_str();
   if (!GetString(root, "Name", false, name_)) {
      Log_Write(VMW_LOG_ERROR, "Mandatory field 'Name' missing: %s\n", file);
      return false;
   }
   GetString(root, "Type", false, type_);
   SysProcess *process = nullptr;
   if (type_ == kJarvoServletType) {
      std::string serverName;
      if (!GetString(root, "JarvoServerName", false, serverName)) {
         Log_Write(VMW_LOG_ERROR, "Mandatory field JarvoServerName missing. %s\n", file);
      } else {
         process = GetServiceHooks().CreateJarvoServletProcess(serverName, name_);
         // A servlet with no JarvoServerName, or one the hooks do not know, leaves process null
         // and the load fails.
         if (process == nullptr) {
            Log_Write(VMW_LOG_ERROR, "Unknown JARVO server %s\n", serverName.c_str());
         }
      }
   } else {
      process = SysProcess::Create(name_);
   }
   if (process == nullptr) {
      return false;
   }
   // The process is installed only once it exists; the lists are read after it, so a failed load
   // never reaches them.
   process_.reset(process);
   GetStringArray(root, "DependsOn", false, dependsOn_);
   GetStringArray(root, "StopBefore", false, stopBefore_);
   return true;
}

bool Service::LoadConfig(bool reload)
{
   const PevoSettings &s = Settings();
   // Everything is read into fresh and moved into config_ only on success, so a failed reload
   // leaves the old settings in place.
   ServiceConfig fresh = ServiceConfig::WithDefaults();
   const char *file = configFileName_.c_str();

   rapidjson::Document document;
   if (!ReadJsonFile(document, ServiceConfigDir() + "/" + configFileName_)) {
      Log_Write(VMW_LOG_ERROR, "Invalid service config file: %s\n", file);
      return false;
   }
   const rapidjson::Value &root = document;
   if (!reload && !LoadFirstOnly(root)) {
      return false;
   }

   // Qualified because the member Service::GetStartupType hides the free function inside member
   // functions.
   Pevo::GetStartupType(root, "StartupType", fresh.startupType);
   GetString(root, "RunAsUser", true, fresh.runAsUser);
   GetString(root, "RunApiHealthCmdAsUser", false, fresh.healthUser);
   GetString(root, "StartCommand", true, fresh.startCommand);
   GetStringArray(root, "StartCommandArgs", true, fresh.startArgs);
   GetString(root, "PreStartCommand", true, fresh.preStartCommand);
   GetString(root, "RunPreStartCmdAsUser", false, fresh.preStartUser);
   GetStringArray(root, "PreStartCommandArgs", true, fresh.preStartArgs);
   GetString(root, "StopCommand", true, fresh.stopCommand);
   GetStringArray(root, "StopCommandArgs", true, fresh.stopArgs);
   GetString(root, "PostStopCommand", true, fresh.postStopCommand);
   GetStringArray(root, "PostStopCommandArgs", true, fresh.postStopArgs);
   std::string signalName;
   if (GetString(root, "StopSignal", false, signalName)) {
      fresh.stopSignal = ParseStopSignal(signalName);
   }
   GetString(root, "ApiHealthCommand", true, fresh.healthCommand);
   GetStringArray(root, "ApiHealthCommandArgs", true, fresh.healthArgs);
   GetString(root, "ApiHealthFile", true, fresh.healthFile);
   GetString(root, "StreamRedirectFile", true, fresh.streamRedirect);
   GetTimeout(root, "StartTimeout", "StarTimeout", s.defaultServiceStartTimeout,
              fresh.startTimeout);
   GetTimeout(root, "StopTimeout", "StopTimeout", s.defaultServiceStopTimeout, fresh.stopTimeout);
   GetTimeout(root, "PostStopTimeout", "PostStopTimeout", s.defaultServicePostStopTimeout,
              fresh.postStopTimeout);
   GetTimeout(root, "ApiHealthCmdTimeout", "ApiHealthCmdTimeout", s.defaultApiHealthCmdTimeout,
              fresh.healthCmdTimeout);
   GetRecoveryActionProfiles(root, "RecoveryActionProfiles", fresh.recoveryActionProfiles);
   GetBool(root, "DumpLiveCoreOnApiHealthFail", fresh.dumpLiveCoreOnApiHealthFail);
   GetString(root, "WorkingDir", true, fresh.workingDir);
   GetIntArray(root, "CleanExitCodes", fresh.cleanExitCodes);
   GetUint64(root, "ProcessFdLimit", fresh.processFdLimit);
   GetUint64(root, "MemoryLimitBytes", fresh.memoryLimitBytes);

   // Servlets are exempt, since their process comes from the hooks.
   if (fresh.startCommand.empty() && type_ != kJarvoServletType) {
      Log_Write(VMW_LOG_ERROR, "Mandatory field 'StartCommand' missing %s\n", file);
      return false;
   }
   // Counters are loaded only on the first load; a reload keeps the ones in memory.
   if (!reload && !LoadStats()) {
      return false;
   }

   std::string runStatePath = RunStatePath();
   struct stat info;
   if (stat(runStatePath.c_str(), &info) != 0) {
      // No run-state file just means no saved changes; any other stat error fails the load.
      if (errno != ENOENT) {
         return false;
      }
      config_ = std::move(fresh);
      return true;
   }
   rapidjson::Document runState;
   if (!ReadJsonFile(runState, runStatePath)) {
      FILE *readable = fopen(runStatePath.c_str(), "r");
      // A file that cannot even be opened fails the load, unlike a readable one with bad content.
      if (readable == nullptr) {
         return false;
      }
      fclose(readable);
      /*
       * The file is there but is not a JSON object: a torn write from an older
       * version or a hand edit. Losing the whole service over it would leave
       * the appliance without it, so the service file's values stand.
       */
      Log_Warning("Invalid runstate file %s. Using the configured values of service %s.\n",
                  runStatePath.c_str(), name_.c_str());
      config_ = std::move(fresh);
      return true;
   }
   Log_Info("Load runstate service %s\n", file);
   // The service file's values go in first, and the run-state file's values then overlay them, so
   // saved changes win.
   config_ = std::move(fresh);
   Pevo::GetStartupType(runState, "StartupType", config_.startupType);
   GetString(runState, "RunAsUser", true, config_.runAsUser);
   GetString(runState, "RunApiHealthCmdAsUser", false, config_.healthUser);
   return true;
}

bool Service::LoadStats()
{
   std::string path = StatsPath();
   struct stat info;
   // No stats file leaves every counter at its current value and succeeds; any other stat error
   // fails creation.
   if (stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) {
         return true;
      }
      Log_Warning("Failed to load svcStatsFile %s. Error: %s\n", path.c_str(), strerror(errno));
      return false;
   }
   rapidjson::Document document;
   if (ReadJsonFile(document, path)) {
      GetInt(document, "ApiHealthFailCount", counters_.apiHealthFailCount);
      GetInt(document, "ProcessCrashCount", counters_.processCrashCount);
      GetInt(document, "ProcessCoredumpCount", counters_.processCoredumpCount);
   } else {
      // A corrupt file is deleted and the counters keep their values, so the next SaveStats writes
      // a fresh file.
      remove(path.c_str());
      Log_Warning("Stats file %s corrupted , hence removed !\n", path.c_str());
   }
   return true;
}

bool Service::SaveStats()
{
   std::string path = StatsPath();
   // The new content goes to a temporary file beside the real one, and rename then replaces the
   // file whole, so a failed write leaves the previous stats intact.
   std::string tmpPath = path + ".tmp";
   Log_Write(VMW_LOG_DEBUG_00, "<%s> Save service crash stats to file %s\n", name_.c_str(),
             tmpPath.c_str());
   ConfigWriter writer;
   if (!writer.Open(tmpPath)) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to initialize config writer. File: %s\n", name_.c_str(),
                tmpPath.c_str());
      return false;
   }
   writer.WriteInt("ApiHealthFailCount", counters_.apiHealthFailCount);
   writer.WriteInt("ProcessCrashCount", counters_.processCrashCount);
   writer.WriteInt("ProcessCoredumpCount", counters_.processCoredumpCount);
   if (!writer.Close()) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to write to config file %s. Err %s\n", name_.c_str(),
                tmpPath.c_str(), strerror(errno));
      return false;
   }
   if (rename(tmpPath.c_str(), path.c_str()) != 0) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to rename tmp file %s. Error: %s\n", name_.c_str(),
                tmpPath.c_str(), strerror(errno));
      return false;
   }
   return true;
}

bool Service::SaveRunState()
{
   std::string path = RunStatePath();
   std::string tmpPath = path + ".tmp";
   Log_Write(VMW_LOG_DEBUG_00, "<%s> Save service run-state to file %s\n", name_.c_str(),
             path.c_str());
   ConfigWriter writer;
   if (!writer.Open(tmpPath)) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to initialize config writer. File %s\n", name_.c_str(),
                tmpPath.c_str());
      return false;
   }
   // Only these two fields are written, matching what SetStartupType and SetRunAsUser change.
   writer.WriteString("StartupType", StartupTypeName(config_.startupType));
   writer.WriteString("RunAsUser", config_.runAsUser);
   if (!writer.Close()) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to write to config file %s. Err %s\n", name_.c_str(),
                tmpPath.c_str(), strerror(errno));
      return false;
   }
   // Same temporary-file-and-rename order as SaveStats, so LoadConfig never sees a half-written
   // run-state file from this path.
   if (rename(tmpPath.c_str(), path.c_str()) != 0) {
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to rename tmp file. Service cfg %s, Error %s\n",
                name_.c_str(), configFileName_.c_str(), strerror(errno));
      return false;
   }
   return true;
}

// A configuration change is a request of its own that ends at once.
bool Service::BeginConfigChange()
{
   // Fails when the state machine refuses a new request; after success the caller must call
   // FinishRequest.
   return ServiceMachine::TryBeginRequest(*this, ServiceRequest::CONFIG_CHANGE, nullptr, nullptr);
}

uint32_t Service::SetStartupType(uint32_t newType)
{
   // Setting the current type returns 0 without beginning a request or writing the file.
   if (newType == static_cast<uint32_t>(config_.startupType)) {
      return 0;
   }
   // Rejections come before BeginConfigChange, so no request is begun for them; example: a value
   // above DISABLED returns 6.
   if (newType > static_cast<uint32_t>(StartupType::DISABLED)) {
      Log_Write(VMW_LOG_ERROR, "<%s> Invalid given startup type for service.\n", name_.c_str());
      return 6;
   }
   StartupType type = static_cast<StartupType>(newType);
   if (type == StartupType::DISABLED && runState_ != ServiceRunState::STOPPED) {
      Log_Warning("<%s> Cannot set startup type to DISABLED when service is running.\n",
                  name_.c_str());
      return 9;
   }
   if (!BeginConfigChange()) {
      Log_Warning("<%s> SetStartupType: Invalid state %s, Curr req. %d\n", name_.c_str(),
                  RunStateName(runState_), static_cast<int>(request_.current));
      return 5;
   }
   StartupType old = config_.startupType;
   // Set before SaveRunState because that writes config_; on failure the old value is restored, so
   // memory and file agree.
   config_.startupType = type;
   uint32_t result = 0;
   if (SaveRunState()) {
      Log_Info("<%s> Changed startup type of service to %s.\n", name_.c_str(),
               StartupTypeName(type));
   } else {
      config_.startupType = old;
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to change startup type of service to %s\n",
                name_.c_str(), StartupTypeName(type));
      result = 4;
   }
   // Every path that began a request ends it here with the same code it returns.
   FinishRequest(result);
   return result;
}

uint32_t Service::SetRunAsUser(const std::string &user)
{
   /*
    * The user comes from a client. A name that is not an account would only
    * fail every later start, and the run-state file's value is %NAME%-expanded
    * when it is read back, so an unchecked text could pull in the daemon's own
    * environment.
    */
   if (user.empty() || !AccountExists(user)) {
      Log_Write(VMW_LOG_ERROR, "<%s> Run as User %s is not a known user.\n", name_.c_str(),
                user.c_str());
      return 6;
   }
   if (!BeginConfigChange()) {
      Log_Warning("<%s> SetRunAsUser: Invalid state %s, Curr req. %d.\n", name_.c_str(),
                  RunStateName(runState_), static_cast<int>(request_.current));
      return 5;
   }
   std::string old = config_.runAsUser;
   // As in SetStartupType, the value is set before saving and restored if the save fails.
   config_.runAsUser = user;
   uint32_t result = 0;
   if (SaveRunState()) {
      Log_Info("<%s> Run as User for service changed to %s.\n", name_.c_str(), user.c_str());
   } else {
      config_.runAsUser = old;
      Log_Write(VMW_LOG_ERROR, "<%s> Failed to set Run as User for service to %s.\n", name_.c_str(),
                user.c_str());
      result = 4;
   }
   FinishRequest(result);
   return result;
}

bool Service::ReloadConfig()
{
   if (!BeginConfigChange()) {
      Log_Warning("<%s> ReloadConfig: Invalid State %s, Curr request %d.\n", name_.c_str(),
                  RunStateName(runState_), static_cast<int>(request_.current));
      return false;
   }
   // A reload skips LoadFirstOnly and LoadStats; a failure ends the request with 4 and keeps the
   // old settings.
   if (!LoadConfig(true)) {
      Log_Warning("<%s> Failed to reload configuration of service.\n", name_.c_str());
      FinishRequest(4);
      return false;
   }
   FinishRequest(0);
   return true;
}

std::string Service::GetRunAsUser() const
{
   // The empty default is reported as "root".
   return config_.runAsUser.empty() ? std::string("root") : config_.runAsUser;
}

std::string Service::GetPreStartUser() const
{
   // Falls back to config_.runAsUser as stored, so it is empty when neither user is set, unlike
   // GetRunAsUser.
   return config_.preStartUser.empty() ? config_.runAsUser : config_.preStartUser;
}

void Service::GetStatus(ServiceStatus &out) const
{
   out.runState = runState_;
   out.msSinceStateChange = NowMs() - stateChangeMs_;
   out.failStop = false;
   out.pid = 0;
   // A stopped service reports failStop and pid 0; any other state reports the pid and failStop
   // false. process_ is set whenever Create succeeded.
   if (runState_ == ServiceRunState::STOPPED) {
      out.failStop = failStop_;
   } else {
      out.pid = process_->GetPid();
   }
}

} // namespace Pevo
