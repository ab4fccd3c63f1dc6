// Syslog routing of the platform layer, real or sandboxed; see PlatformSyslog.h.
#include "PlatformSyslog.h"

#include "Platform.h"

#ifdef PEVO_SANDBOX
#include "logSyslog.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#endif

namespace Pevo
{
namespace Platform
{

#ifdef PEVO_SANDBOX
namespace
{

// Set once by RouteSyslog before any thread exists; the sink only reads them.
std::string gSyslogFile;
char gIdent[64];

void SandboxOpenLog(const char *ident, int, int)
{
   snprintf(gIdent, sizeof gIdent, "%s", ident != nullptr ? ident : "pevo-sandbox");
}

void SandboxWriteLog(int priority, const char *format, va_list args)
{
   char text[4096];
   int prefix = snprintf(text, sizeof text, "<%d> %s: ", priority, gIdent);
   int body = vsnprintf(text + prefix, sizeof text - prefix - 1, format, args);
   size_t length = prefix + (body < 0 ? 0 : body);
   if (length > sizeof text - 2) {
      length = sizeof text - 2;
   }
   if (length == 0 || text[length - 1] != '\n') {
      text[length++] = '\n';
   }
   // O_APPEND and one write per line: lines from the main and the liveness thread stay whole.
   int fd = open(gSyslogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
   if (fd >= 0) {
      (void)!write(fd, text, length);
      close(fd);
   }
}

void SandboxCloseLog() {}

const LogSyslogSink kSandboxSink = {SandboxOpenLog, SandboxWriteLog, SandboxCloseLog};

} // namespace
#endif

void RouteSyslog()
{
#ifdef PEVO_SANDBOX
   gSyslogFile = RootPath("/syslog.log");
   Log_SetSyslogSink(&kSandboxSink);
#endif
}

} // namespace Platform
} // namespace Pevo
