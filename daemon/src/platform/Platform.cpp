// The platform layer, real or sandboxed by PEVO_SANDBOX; see Platform.h.
#include "Platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PEVO_SANDBOX
#include <linux/reboot.h>
#include <sys/syscall.h>
#endif

namespace Pevo
{
namespace Platform
{

const char kCorePatternFile[] = "/proc/sys/kernel/core_pattern";
const char kCgroupRoot[] = "/sys/fs/cgroup";
const char kCoreDir[] = "/var/core";
const char kVestermProgram[] = "/usr/bin/vesterm";
const char kGcoreProgram[] = "/usr/bin/gcore";
const char kPythonProgram[] = "/usr/bin/python";
const char kRouteScript[] = "/usr/lib/korvel-pevo/pevo-direct-response-route.py";
const char kSocketGroupAccount[] = "pevoapi";
const char kSandboxVariable[] = "PEVO_SANDBOX_DIR";
const char kTelemetryDatabase[] = "/etc/korvel/korvel-pevo/telemetry/db/PevoTelemetry.db";
const char kUpdateConfFile[] = "/etc/soltra/appliance/update.conf";
const char kApplianceCfgFile[] = "/etc/korvel/appliance/appliance.cfg";
const char kInstanceCfgFile[] = "/etc/korvel-tesk/instance.cfg";
const char kBuildInfoFile[] = "/etc/korvel/.buildInfo";
const char kAnalyticsPortVariable[] = "PEVO_SANDBOX_ANALYTICS_PORT";
const char kTelemetryHourUsecVariable[] = "PEVO_SANDBOX_TELEMETRY_HOUR_USEC";
const char kHoldAliveTimerVariable[] = "PEVO_SANDBOX_HOLD_ALIVE_TIMER";
const char kFailoverTimeoutVariable[] = "PEVO_SANDBOX_FAILOVER_TIMEOUT_SEC";

namespace
{

#ifdef PEVO_SANDBOX
// The canonical sandbox directory, set by Init before any other thread exists.
std::string gSandboxRoot;

const std::string &SandboxRoot()
{
   // A sandbox that was never initialised must not fall through to the real machine.
   if (gSandboxRoot.empty() && !Init()) {
      fprintf(stderr, "pevo-sandbox: platform used without %s\n", kSandboxVariable);
      _exit(1);
   }
   return gSandboxRoot;
}

int AppendLine(const std::string &path, const std::string &line)
{
   int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
   if (fd < 0) {
      return errno;
   }
   int error = 0;
   std::string text = line + "\n";
   if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      error = errno != 0 ? errno : EIO;
   }
   if (close(fd) != 0 && error == 0) {
      error = errno;
   }
   return error;
}

// The variable's value when it is a whole decimal number in [1, max]; 0 otherwise.
long long PositiveVariable(const char *name, long long max)
{
   const char *text = getenv(name);
   if (text == nullptr || *text < '0' || *text > '9') {
      return 0;
   }
   errno = 0;
   char *end;
   long long value = strtoll(text, &end, 10);
   return errno == 0 && *end == '\0' && value >= 1 && value <= max ? value : 0;
}
#endif

} // namespace

bool Init()
{
#ifdef PEVO_SANDBOX
   const char *dir = getenv(kSandboxVariable);
   char resolved[PATH_MAX];
   struct stat st;
   if (dir == nullptr || *dir == '\0' || realpath(dir, resolved) == nullptr ||
       stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
      fprintf(stderr, "pevo-sandbox: %s must name an existing directory.\n", kSandboxVariable);
      return false;
   }
   // Rooting is a plain concatenation, so "/" as the sandbox would be the real machine.
   if (strcmp(resolved, "/") == 0) {
      fprintf(stderr, "pevo-sandbox: %s must not be the root directory.\n", kSandboxVariable);
      return false;
   }
   gSandboxRoot = resolved;
#endif
   return true;
}

bool IsSandbox()
{
#ifdef PEVO_SANDBOX
   return true;
#else
   return false;
#endif
}

std::string RootPath(const std::string &absolutePath)
{
#ifdef PEVO_SANDBOX
   if (!absolutePath.empty() && absolutePath[0] == '/') {
      return SandboxRoot() + absolutePath;
   }
#endif
   return absolutePath;
}

int WriteCorePattern(const std::string &pattern)
{
   FILE *file = fopen(RootPath(kCorePatternFile).c_str(), "wbe");
   if (file == nullptr) {
      return errno;
   }
   int error = 0;
   if (fputs(pattern.c_str(), file) == EOF) {
      error = errno != 0 ? errno : EIO;
   }
   // The kernel checks the pattern when the buffer is written out, that is at fclose.
   if (fclose(file) != 0 && error == 0) {
      error = errno != 0 ? errno : EIO;
   }
   return error;
}

int ReadCorePattern(std::string &pattern)
{
   FILE *file = fopen(RootPath(kCorePatternFile).c_str(), "rbe");
   if (file == nullptr) {
      return errno;
   }
   std::string text;
   char buffer[256];
   size_t n;
   while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
      text.append(buffer, n);
   }
   int error = ferror(file) ? (errno != 0 ? errno : EIO) : 0;
   fclose(file);
   if (error != 0) {
      return error;
   }
   if (!text.empty() && text.back() == '\n') {
      text.pop_back();
   }
   pattern.swap(text);
   return 0;
}

int Reboot(bool restart)
{
#ifdef PEVO_SANDBOX
   return AppendLine(RootPath("/reboot.log"), restart ? "restart" : "power-off");
#else
   syscall(SYS_reboot, LINUX_REBOOT_MAGIC1, LINUX_REBOOT_MAGIC2,
           restart ? LINUX_REBOOT_CMD_RESTART : LINUX_REBOOT_CMD_POWER_OFF, nullptr);
   return errno;
#endif
}

int SyncFileSystems()
{
#ifdef PEVO_SANDBOX
   return AppendLine(RootPath("/reboot.log"), "sync");
#else
   sync();
   return 0;
#endif
}

int LockMemory()
{
#ifdef PEVO_SANDBOX
   return 0;
#else
   return mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : errno;
#endif
}

int UnlockMemory()
{
#ifdef PEVO_SANDBOX
   return 0;
#else
   return munlockall() == 0 ? 0 : errno;
#endif
}

bool GetSocketGroup(gid_t &gid)
{
   struct passwd *account = getpwnam(kSocketGroupAccount);
   if (account != nullptr) {
      gid = account->pw_gid;
      return true;
   }
#ifdef PEVO_SANDBOX
   gid = getgid();
   return true;
#else
   return false;
#endif
}

uid_t GetSocketOwner()
{
#ifdef PEVO_SANDBOX
   return getuid();
#else
   return 0;
#endif
}

std::string CgroupRoot()
{
   return RootPath(kCgroupRoot);
}

bool GetAnalyticsPort(int &port)
{
#ifdef PEVO_SANDBOX
   long long value = PositiveVariable(kAnalyticsPortVariable, 65535);
   if (value == 0) {
      return false;
   }
   port = static_cast<int>(value);
#else
   port = 15080;
#endif
   return true;
}

bool IsAliveTimerHeld()
{
#ifdef PEVO_SANDBOX
   const char *value = getenv(kHoldAliveTimerVariable);
   return value != nullptr && strcmp(value, "1") == 0;
#else
   return false;
#endif
}

uint32_t FailoverTimeoutSec()
{
   const uint32_t timeout = 120;
#ifdef PEVO_SANDBOX
   long long value = PositiveVariable(kFailoverTimeoutVariable, timeout);
   if (value != 0) {
      return static_cast<uint32_t>(value);
   }
#endif
   return timeout;
}

int64_t TelemetryPushHourUsec()
{
   const int64_t hour = 3600000000LL;
#ifdef PEVO_SANDBOX
   long long value = PositiveVariable(kTelemetryHourUsecVariable, hour);
   if (value != 0) {
      return value;
   }
#endif
   return hour;
}

} // namespace Platform
} // namespace Pevo
