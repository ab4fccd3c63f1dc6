// The daemon's start-up, main loop, reload and shutdown; see PevoMain.h.
#include "PevoMain.h"

#include "PevoConfig.h"
#include "PevoServer.h"
#include "SelfMonitor.h"
#include "ServiceManager.h"
#include "SysProcess.h"
#include "platform/Platform.h"
#include "posix/SignalHandlers.h"
#include "telemetry/Telemetry.h"

#include "config.h"
#include "dictionary.h"
#include "logFileOutput.h"
#include "logSyslog.h"
#include "pollDefault.h"
#include "posix.h"
#include "product.h"
#include "str.h"
#include "unicode.h"

#include <openssl/evp.h>

#include <errno.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Pevo
{

namespace
{

const char kAppName[] = "pevo";
const char kInstallSubdir[] = "korvel-pevo";
const char kPostStartupProcessName[] = "post-pevostartup";
const char kPostStartupArgument[] = "reset";
const int32_t kPostStartupTimeoutSec = 300;
const int32_t kLogRotateSize = 20971520; // 20 MiB
const int32_t kLogKeepOld = 8;

// Defaults used when neither the environment nor the command line names a directory.
// ReadDirectories and then ParseOptions overwrite them in that order, so an option beats an
// environment variable.
std::string gConfigDir = ".";
std::string gDataDir = ".";
std::string gStartupProfile; // from -s; empty: the data directory's file decides
// Set by -i or --ignorefail and passed unchanged to the start-up BatchStart.
bool gIgnoreFail = false;

// Polled by Poll_Loop in PevoMain; once it is true the loop returns and the teardown steps run.
volatile bool gExitFlag = false; // set when the shutdown batch completes
// Only the main thread touches it, so a plain bool is enough.
bool gShutdownStarted = false;
// Null means no output is installed; DaemonLog then echoes errors and warnings to standard error.
LogOutput *gLogOutput = nullptr; // owned by the log core once added
// Counts completed periodic checks since the last "ALL" check; HealthCheckProfileForCycle reads it
// and puts it back to 0.
int32_t gHealthCheckCycle = 0;
// The dumper pattern is in the kernel: every way out of the process must put the plain
// pattern back, or the machine's cores keep going to a program of a daemon that is gone.
bool gCorePatternSet = false;

// Valid only after PevoConfig::Create has succeeded, since Get returns null before that. Every
// caller here runs after PevoMain's check of Create.
const PevoSettings &Settings()
{
   return PevoConfig::Get()->Settings();
}

/*
 * The log core keeps lines in memory until the first output is installed, so
 * a daemon that stops before InitLogger has succeeded would leave no trace of
 * why. While there is no output, the daemon's own errors and warnings are
 * also written to standard error.
 */
void DaemonLog(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void DaemonLog(uint32_t level, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Log_WriteV(level, format, args);
   va_end(args);
   // Log_WriteV has consumed the first va_list, so a fresh va_start is needed to format the same
   // arguments a second time.
   if (gLogOutput == nullptr) {
      va_start(args, format);
      vfprintf(stderr, format, args);
      va_end(args);
   }
}

// Start-up failures that end the process at once, skipping every clean-up but one.
[[noreturn]] void EndAtOnce()
{
   // Only a pattern this daemon set is put back. _exit then skips destructors and atexit handlers.
   if (gCorePatternSet) {
      SetCorePattern(true);
   }
   _exit(1);
}

void ReadDirectories()
{
   // A missing variable leaves the "." default in place.
   const char *configRoot = Posix_Getenv("KORVEL_CFG_DIR");
   if (configRoot != nullptr) {
      // Example: KORVEL_CFG_DIR=/etc gives the configuration directory /etc/korvel-pevo.
      gConfigDir = std::string(configRoot) + "/" + kInstallSubdir;
   }
   const char *dataRoot = Posix_Getenv("KORVEL_DATA_DIR");
   if (dataRoot != nullptr) {
      gDataDir = std::string(dataRoot) + "/" + kInstallSubdir;
   }
}

void ParseOptions(int argc, char **argv)
{
   static const struct option kLongOptions[] = {
       {"configdir", required_argument, nullptr, 'c'},
       {"datadir", required_argument, nullptr, 'd'},
       {"startupprofile", required_argument, nullptr, 's'},
       {"ignorefail", no_argument, nullptr, 'i'},
       {"help", no_argument, nullptr, 'h'},
       {nullptr, 0, nullptr, 0},
   };
   // The short -i takes an argument, which is ignored: "-i -s X" makes -s that argument.
   int option;
   // getopt_long returns '?' for an unknown option or a missing argument, and that value reaches
   // the default case.
   while ((option = getopt_long(argc, argv, "c:d:s:i:h", kLongOptions, nullptr)) != -1) {
      switch (option) {
      case 'c':
         gConfigDir = optarg;
         break;
      case 'd':
         gDataDir = optarg;
         break;
      case 's':
         gStartupProfile = optarg;
         break;
      case 'i':
         gIgnoreFail = true;
         break;
      case 'h':
         // PrintUsage never returns, so 'h' does not fall through into the invalid-option message.
         PrintUsage(argv[0], "");
      default:
         PrintUsage(argv[0], "Invalid Option.");
      }
   }
}

// The -s value, else the first line of the data directory's "defaultStartProfile", else "ALL".
std::string ReadStartupProfile()
{
   if (!gStartupProfile.empty()) {
      return gStartupProfile;
   }
   std::string path = PevoConfig::Get()->GetStartProfileFile();
   struct stat info;
   if (Posix_Stat(path.c_str(), &info) != 0) {
      // No file at all means every service starts. Any other stat failure ends the process.
      if (errno == ENOENT) {
         return "ALL";
      }
      DaemonLog(VMW_LOG_ERROR, "Stat failed on file %s, Error %s\n", path.c_str(), strerror(errno));
      EndAtOnce();
   }
   FILE *file = Posix_Fopen(path.c_str(), "rb");
   if (file == nullptr) {
      DaemonLog(VMW_LOG_ERROR, "File %s open failed. Error %s\n", path.c_str(), strerror(errno));
      EndAtOnce();
   }
   char line[128];
   // fgets reads at most 127 characters, so a longer first line is cut there. A file whose first
   // line is empty ends the process instead of falling back to "ALL".
   if (fgets(line, sizeof line, file) == nullptr || line[0] == '\0' || line[0] == '\n') {
      DaemonLog(VMW_LOG_ERROR, "Empty startup profile file %s\n", path.c_str());
      fclose(file);
      EndAtOnce();
   }
   fclose(file);
   size_t length = strlen(line);
   // The check above guarantees at least one character, so length - 1 is in range. Only a trailing
   // newline is removed; a carriage return before it stays.
   if (line[length - 1] == '\n') {
      line[length - 1] = '\0';
   }
   return line;
}

void ArmPeriodicHealthCheck()
{
   // Not repeating: OnPeriodicHealthCheckDone arms the next timer after each check completes. So
   // two checks never overlap, and the period runs from the end of one check.
   Poll_AddTimer(PeriodicHealthCheck, nullptr, Settings().HealthCheckPeriodUsec(), false, nullptr);
}

void RunPostStartupCommand()
{
   SysProcess *process = SysProcess::Create(kPostStartupProcessName);
   SysProcessExecOptions options;
   options.execTimeout = kPostStartupTimeoutSec;
   options.stderrCallback = OnPostStartupCmdStderr;
   options.exitCallback = OnPostStartupCmdExit;
   std::vector<std::string> args{kPostStartupArgument};
   // A failed Exec means no exit callback will run, so the process is deleted here.
   if (!process->Exec(Platform::RootPath(Platform::kVestermProgram), args, {}, options)) {
      Log_Warning("Failed to execute post pevo startup command.\n");
      delete process;
   }
   // Otherwise the exit callback owns the process and deletes it.
}

} // namespace

void PrintUsage(const char *programName, const char *message)
{
   // An empty message prints no leading line; the -h path passes an empty one.
   if (*message != '\0') {
      printf("%s\n", message);
      fflush(stdout);
   }
   const char *const lines[] = {
       "",
       "Options:",
       "  -c, --configdir <dir>  Pevo configuration directory.",
       "  -d, --datadir   <dir>  Pevo data directory path.",
       "  -s, --startupprofile <name>  Pevo startup profile.",
       "  -i, --ignorefail       Ignore service startup failure.",
       "  -h                     Print help information.",
   };
   printf("Usage: %s [options]\n", programName);
   fflush(stdout);
   for (const char *line : lines) {
      printf("%s\n", line);
      fflush(stdout);
   }
   // _exit does not flush stdio buffers, which is why each line above is flushed on its own.
   _exit(1);
}

bool InitLogger(bool logToSyslog, int32_t level)
{
   // The dictionary only carries settings into the output constructors and is freed once they
   // return.
   Dictionary *dict = Dictionary_Create();
   Log_SetProductInfo(kAppName, Product_GetVersion(), Product_GetBuildString(),
                      Product_GetBuildType());
   LogOutput *output;
   if (!logToSyslog) {
      Dictionary_SetBool(dict, false, "log.append");
      Dictionary_SetString(dict, "pevo.log", "log.fileName");
      Dictionary_SetInt(dict, kLogRotateSize, "log.rotateSize");
      Dictionary_SetInt(dict, kLogKeepOld, "log.keepOld");
      output = Log_NewFileOutput(kAppName, "file", dict, Config_GetAccessors());
   } else {
      output = Log_NewSyslogOutput(kAppName, "syslog", dict, Config_GetAccessors());
   }
   if (output != nullptr) {
      // The level is set before installation, so no line below it ever reaches the new output.
      output->minLevel = level;
   }
   Dictionary_Free(dict);

   bool installed = false;
   if (output != nullptr) {
      // The old output is removed before the new one is added. If the add then fails, no output
      // remains and DaemonLog falls back to standard error.
      if (gLogOutput != nullptr) {
         Log_Info("Switching logger. logToSyslog=%d\n", logToSyslog ? 1 : 0);
         Log_ReplaceOutput(gLogOutput, nullptr, false);
         gLogOutput = nullptr;
      }
      if (Log_AddOutput(output)) {
         gLogOutput = output;
         installed = true;
      } else {
         Log_FreeOutput(output);
      }
   }
   if (!installed) {
      DaemonLog(VMW_LOG_WARNING, "New logger initialization failed. logToSyslog=%d\n",
                logToSyslog ? 1 : 0);
   }
   return installed;
}

void SetCorePattern(bool reset)
{
   std::string pattern;
   if (reset) {
      // Platform::kCoreDir followed by the executable name and pid; this is the plain pattern that
      // every exit path restores.
      pattern = std::string(Platform::kCoreDir) + "/core.%e.%p";
   } else {
      const char *zulHome = Posix_Getenv("KORVEL_ZUL_HOME");
      // Without KORVEL_ZUL_HOME the kernel pattern is left unchanged, and gCorePatternSet keeps
      // its value.
      if (zulHome == nullptr) {
         DaemonLog(VMW_LOG_ERROR,
                   "Failed to set coredumper pattern. KORVEL_ZUL_HOME env not set\n");
         return;
      }
      char dumper[4096];
      // A cut path would send cores to some other program: refuse it instead.
      if (Str_Snprintf(dumper, sizeof dumper, "%s/%s/pevo-coredumper", zulHome, kInstallSubdir) <
          0) {
         DaemonLog(VMW_LOG_ERROR, "Failed to set/reset coredumper pattern. Err %s\n",
                   strerror(ENAMETOOLONG));
         return;
      }
      // The kernel pipes the core to the dumper with the executable, the signal and the pid.
      pattern = std::string("|") + dumper + " %e %s %p";
   }
   int error = Platform::WriteCorePattern(pattern);
   if (error != 0) {
      DaemonLog(VMW_LOG_ERROR, "Failed to set/reset coredumper pattern. Err %s\n", strerror(error));
      return;
   }
   // True only after this daemon's dumper pattern was written. A successful reset clears it, while
   // a failed write leaves it unchanged, so later exit paths try the reset again.
   gCorePatternSet = !reset;
}

bool MarkShutdownStarted()
{
   // Callers use the false result to skip a second shutdown.
   if (gShutdownStarted) {
      return false;
   }
   gShutdownStarted = true;
   return true;
}

bool IsShutdownStarted()
{
   return gShutdownStarted;
}

void InitiateShutdown()
{
   Log_Info("Initiating Pevo shutdown.\n");
   // The plain pattern goes back first, so any core written from here on no longer goes to this
   // daemon's dumper.
   SetCorePattern(true);
   // Closing the listener before stopping services means no new requests arrive during the stop.
   PevoServer::Close();
   // Every service is stopped, whatever the start-up profile was. Only this batch's completion
   // ends the main loop.
   ServiceManager::Create()->BatchStop("ALL", true, Settings().parallelServiceOperation,
                                       OnShutdownBatchDone, nullptr);
   // Saved as soon as the batch is launched, not when it ends.
   ServiceManager::Create()->SaveAllStats();
}

void OnShutdownBatchDone(uint32_t, const std::string &, void *)
{
   gExitFlag = true;
}

void ReloadConfiguration()
{
   PevoConfig *config = PevoConfig::Get();
   // Captured before Reload overwrites the settings, so the code below can tell what changed.
   const int32_t oldLevel = config->Settings().logLevel;
   const bool oldLogToSyslog = config->Settings().logToSyslog;

   if (!config->Reload()) {
      Log_Warning("Failed to reload Pevo configuration.\n");
   } else if (config->Settings().logToSyslog != oldLogToSyslog) {
      InitLogger(config->Settings().logToSyslog, config->Settings().logLevel);
   } else if (config->Settings().logLevel != oldLevel && gLogOutput != nullptr) {
      Log_SetOutputLevel(gLogOutput, config->Settings().logLevel);
   }
   // The services and jarvo servers reload even when the daemon's own file did not.
   ServiceManager::Create()->ReloadAll();
}

void OnStartupBatchDone(uint32_t code, const std::string &failedServices, void *clientData)
{
   // Heap-allocated in PevoMain's BatchStart call and deleted at the end of this callback.
   bool *runPostStartupCommand = static_cast<bool *>(clientData);
   if (code != 0) {
      Log_Write(VMW_LOG_ERROR, "Services %s failed to start on Pevo startup. ErrCode %d\n",
                failedServices.c_str(), static_cast<int>(code));
   }
   if (*runPostStartupCommand) {
      RunPostStartupCommand();
   }
   // The periodic health check, the operation counts and the telemetry timer start only after the
   // start-up batch ends, whatever its result.
   ArmPeriodicHealthCheck();
   std::vector<std::string> serviceNames;
   ServiceManager::Create()->ListServiceNames(serviceNames);
   InitializeSvcOpCount(serviceNames, PevoConfig::Get()->GetServiceConfigDir());
   // Repeating, unlike the health-check timer, so it needs no re-arming.
   Poll_AddTimer(OnTelemetryPushTimer, nullptr, Settings().TelemetryPushPeriodUsec(), true,
                 nullptr);
   delete runPostStartupCommand;
}

const char *HealthCheckProfileForCycle(int32_t &cycle, int32_t ratio)
{
   // The configuration never holds a ratio below 1.
   if (cycle % ratio != 0) {
      return "CRITICAL";
   }
   // Example with ratio 6: cycle 0 gives "ALL" and stays 0. The next five checks see 1 to 5 and
   // give "CRITICAL". Cycle 6 gives "ALL" and resets, so one check in six covers every service.
   cycle = 0;
   return "ALL";
}

void PeriodicHealthCheck(void *)
{
   const PevoSettings &settings = Settings();
   std::string profile =
       HealthCheckProfileForCycle(gHealthCheckCycle, settings.criticalToAllHealthCheckFreqRatio);
   // The cycle travels as a pointer-sized integer; OnPeriodicHealthCheckDone does not read it.
   void *cycle = reinterpret_cast<void *>(static_cast<intptr_t>(gHealthCheckCycle));
   if (settings.performPeriodicHealthCheck) {
      ServiceManager::Create()->BatchApiHealth(profile, true, settings.parallelServiceOperation,
                                               OnPeriodicHealthCheckDone, cycle);
   } else {
      Log_Warning("Periodic health check is disabled.\n");
      // With checks disabled, the completion is called directly, so the counter, the fail-counter
      // resets and the next timer all keep going.
      OnPeriodicHealthCheckDone(0, std::string(), cycle);
   }
}

void OnPeriodicHealthCheckDone(uint32_t, const std::string &, void *)
{
   // The batch's result does not matter: the next cycle comes all the same.
   gHealthCheckCycle++;
   ServiceManager::Create()->ResetExpiredFailCounters();
   ArmPeriodicHealthCheck();
}

void OnPostStartupCmdStderr(SysProcess *process, int stream, void *)
{
   char chunk[256];
   ssize_t got;
   // One byte is kept for the terminator. Reading repeats until Read returns zero or an error, so
   // pending stderr is drained in chunks of up to 255 bytes.
   while ((got = process->Read(stream, chunk, sizeof chunk - 1)) > 0) {
      chunk[got] = '\0';
      Log_Warning("Post startup cmd's stderr: %s\n", chunk);
   }
}

int OnPostStartupCmdExit(SysProcess *process, void *)
{
   int exitCode = process->GetExitCode();
   if (exitCode != 0) {
      Log_Warning("Post pevo startup command exited with rc=%d\n", exitCode);
   } else {
      Log_Info("Post pevo startup command succeeded\n");
   }
   // This callback owns the process from a successful Exec onward, and nothing touches it after
   // this.
   delete process;
   return 0;
}

int PevoMain(int argc, char **argv)
{
   // Environment first, then options, so -c or -d overrides KORVEL_CFG_DIR or KORVEL_DATA_DIR.
   ReadDirectories();
   Unicode_Init(argc, &argv, nullptr);
   ParseOptions(argc, argv);

   // The configuration is loaded before the logger because the log destination and level are
   // settings.
   PevoConfig *config = PevoConfig::Create(gConfigDir, gDataDir);
   if (config == nullptr) {
      DaemonLog(VMW_LOG_ERROR, "Failed to load Pevo Configuration. Exiting...\n");
      return 1;
   }
   const PevoSettings &settings = config->Settings();
   // A failed logger is not fatal: DaemonLog keeps echoing to standard error.
   InitLogger(settings.logToSyslog, settings.logLevel);

   Poll_InitDefault();
   CreatePidTable();
   InitSignalHandlers();

   int error = Platform::LockMemory();
   if (error != 0) {
      DaemonLog(VMW_LOG_ERROR, "Failed to lock process virtual address space to RAM. Err %s\n",
                strerror(error));
      return 1;
   }
   if (!PevoServer::Create(config->GetServerSocketPath())) {
      return 1;
   }
   if (ServiceManager::Create() == nullptr) {
      DaemonLog(VMW_LOG_ERROR, "Service Manager creation failed. Exiting...\n");
      return 1;
   }
   // From here on, every failure path must restore the pattern, as the SelfMonitor branch and
   // EndAtOnce do.
   SetCorePattern(false);
   if (SelfMonitor::Create() == nullptr) {
      DaemonLog(VMW_LOG_ERROR, "Failed to initialize system failure handler\n");
      if (gCorePatternSet) {
         SetCorePattern(true);
      }
      return 1;
   }

   // This call may end the process through EndAtOnce when the profile file cannot be read.
   std::string profile = ReadStartupProfile();
   Log_Info("Starting Pevo with profile '%s'\n", profile.c_str());
   // The batch runs for "NONE" too; the flag only keeps the post-startup command from running.
   ServiceManager::Create()->BatchStart(profile, gIgnoreFail, settings.parallelServiceOperation,
                                        OnStartupBatchDone, new bool(profile != "NONE"));
   Log_Info("Pevo service is running in %s mode.\n",
            EVP_default_properties_is_fips_enabled(nullptr) ? "FIPS" : "non-FIPS");

   // Runs timers, socket callbacks and batches until OnShutdownBatchDone sets gExitFlag.
   Poll_Loop(true, &gExitFlag, POLL_CLASS_MAIN);

   SelfMonitor::Stop();
   Poll_Exit();
   Platform::UnlockMemory();
   Log_Exit();
   // Log_Exit has disposed of the output, so the pointer is dropped and DaemonLog would use
   // standard error again.
   gLogOutput = nullptr;
   return 0;
}

} // namespace Pevo
