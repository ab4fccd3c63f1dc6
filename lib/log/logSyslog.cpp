/*
 * logSyslog.cpp -- the syslog output: identifier and facility from the
 * settings, one syslog call per line, priority by level.
 *
 * The output owns its identifiers; all slots run under the log lock.
 */
#include "logSyslog.h"
#include "logVariables.h"
#include "str.h"
#include "util.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

// Facility values are accepted only when every set bit lies inside this mask. Log_NewSyslogOutput
// refuses the output otherwise.
#define LOG_SYSLOG_FACILITY_BITS 0x3f8

// Adapts vsyslog to the sink's write slot. The slot takes a va_list so that LogSyslogSend can
// forward its variadic arguments.
static void LogSyslogSystemWrite(int priority, const char *format, va_list args)
{
   vsyslog(priority, format, args);
}

static const LogSyslogSink logSyslogSystem = {openlog, LogSyslogSystemWrite, closelog};
// Every open, write and close in this file goes through this pointer. A sink installed before an
// output opens therefore receives all of that output's calls.
static const LogSyslogSink *logSyslogSink = &logSyslogSystem;

// Swaps the sink and returns the one it replaced, so the caller can put it back. Passing NULL
// restores the system sink instead of leaving the pointer NULL.
const LogSyslogSink *Log_SetSyslogSink(const LogSyslogSink *sink)
{
   const LogSyslogSink *previous = logSyslogSink;
   logSyslogSink = sink != NULL ? sink : &logSyslogSystem;
   return previous;
}

// Packs the variadic arguments into a va_list for the current sink. va_end runs only after the
// sink has returned.
static void LogSyslogSend(int priority, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   logSyslogSink->write(priority, format, args);
   va_end(args);
}

// Maps a log level to a syslog priority. Audit shares LOG_NOTICE and panic shares LOG_ERR. Any
// unlisted level up to VMW_LOG_DEBUG_15 becomes LOG_DEBUG, and anything past it falls back to
// LOG_INFO.
int Log_SyslogPriority(uint32_t level)
{
   switch (level) {
   case VMW_LOG_AUDIT:
   case VMW_LOG_NOTICE:
      return LOG_NOTICE;
   case VMW_LOG_PANIC:
   case VMW_LOG_ERROR:
      return LOG_ERR;
   case VMW_LOG_WARNING:
      return LOG_WARNING;
   case VMW_LOG_INFO:
   case VMW_LOG_VERBOSE:
   case VMW_LOG_TRIVIA:
      return LOG_INFO;
   default:
      return level <= VMW_LOG_DEBUG_15 ? LOG_DEBUG : LOG_INFO;
   }
}

// Sends one syslog call per line, with the priority of the line's level. When an opID or an
// extraID is present, the text is preceded by a bracketed msg@LOG_SYSLOG_ENTERPRISE element
// carrying whichever of them exist, opID first.
static void LogSyslogWriteLine(LogOutput *output, const LogLineHeader *header, size_t length,
                               const char *text)
{
   LogSyslogOutput *s = (LogSyslogOutput *)output;
   int priority = Log_SyslogPriority((uint32_t)header->level->number);
   // The %.*s precision is an int, hence the narrowing. It also bounds the read to length, so the
   // text needs no terminating NUL.
   int len = (int)length;
   // An empty opID in the header counts as absent.
   const char *opId = header->opId[0] != '\0' ? header->opId : NULL;
   if (opId != NULL && s->extraId != NULL) {
      LogSyslogSend(priority, "[%s@%d opID=\"%s\" extraID=\"%s\"] %.*s", "msg",
                    LOG_SYSLOG_ENTERPRISE, opId, s->extraId, len, text);
   } else if (opId != NULL) {
      LogSyslogSend(priority, "[%s@%d opID=\"%s\"] %.*s", "msg", LOG_SYSLOG_ENTERPRISE, opId, len,
                    text);
   } else if (s->extraId != NULL) {
      LogSyslogSend(priority, "[%s@%d extraID=\"%s\"] %.*s", "msg", LOG_SYSLOG_ENTERPRISE,
                    s->extraId, len, text);
   } else {
      LogSyslogSend(priority, "%.*s", len, text);
   }
}

// Opens the sink with the program identifier, the pid option and the facility. It then writes a
// banner line at INFO naming the application, its version, build and option.
static bool LogSyslogOpen(LogOutput *output)
{
   LogSyslogOutput *s = (LogSyslogOutput *)output;
   // Set before the sink is opened, so LogSyslogFree closes whenever open was reached. The return
   // below is true on every path.
   s->opened = 1;
   logSyslogSink->open(s->programId, LOG_PID, s->facility);
   size_t length = 0;
   char *text =
       Str_SafeAsprintf(&length, "Log for %s version=%s build=%s option=%s\n", Log_GetAppName(),
                        Log_GetAppVersion(), Log_GetBuild(), Log_GetOption());
   // The header is built before the lock is taken. writeLine is then called with the log lock
   // held, as every slot here expects.
   LogLineHeader header;
   Log_BuildLineHeader(VMW_LOG_INFO, &header);
   Log_AcquireLock();
   output->writeLine(output, &header, length, text);
   Log_ReleaseLock();
   free(text);
   return s->opened != 0;
}

// Frees the output and the strings it owns. close is called only if LogSyslogOpen ran, so an
// output refused during construction never reaches the sink.
static void LogSyslogFree(LogOutput *output)
{
   LogSyslogOutput *s = (LogSyslogOutput *)output;
   output->tag = 0;
   if (s->opened) {
      logSyslogSink->close();
   }
   free(output->typeName);
   free(s->programId);
   free(s->extraId);
   free(s);
}

// The syslog output keeps no throttling state and has no options: unthrottle does nothing and
// every option is accepted.
static void LogSyslogUnthrottle(LogOutput *) {}

static bool LogSyslogSetOption(LogOutput *, uintptr_t)
{
   return true;
}

/* 1 to 48 printable characters, none of them white space. */
static bool LogSyslogValidId(const char *id)
{
   size_t len = strlen(id);
   if (len < 1 || len > LOG_SYSLOG_MAX_ID) {
      return false;
   }
   for (size_t i = 0; i < len; i++) {
      unsigned char c = (unsigned char)id[i];
      if (!isprint(c) || isspace(c)) {
         return false;
      }
   }
   return true;
}

/* Reads the identifiers; false when they make the output unusable. */
static bool LogSyslogReadIds(LogSyslogOutput *s, const LogFileVariables *vars)
{
   // log.syslogID either names the program directly or, when it starts with '$', names a profile.
   // For example, $agent reads log.syslog.progID.agent and log.syslog.extraID.agent instead. An
   // empty value, or a lone '$', refuses the output.
   char *id = LogFileVariables_GetString(vars, "log.syslogID", NULL, LOG_VAR_FULL);
   if (id != NULL && id[0] == '\0') {
      free(id);
      return false;
   }
   if (id != NULL && id[0] == '$') {
      if (id[1] == '\0') {
         free(id);
         return false;
      }
      char key[1024];
      Str_Snprintf(key, sizeof key, "log.syslog.progID.%s", id + 1);
      s->programId = LogFileVariables_GetString(vars, key, NULL, LOG_VAR_FULL);
      Str_Snprintf(key, sizeof key, "log.syslog.extraID.%s", id + 1);
      s->extraId = LogFileVariables_GetString(vars, key, NULL, LOG_VAR_FULL);
      free(id);
   } else {
      // Ownership of id moves to the output, so it is not freed on this path, and no extraID is
      // read.
      s->programId = id;
   }
   // An empty extraID is refused. An absent one simply leaves the bracketed element off each line.
   if (s->extraId != NULL && s->extraId[0] == '\0') {
      return false;
   }
   // A missing program identifier is allowed. One that is present must pass LogSyslogValidId, so
   // an empty progID read through a profile is refused as well.
   return s->programId == NULL || LogSyslogValidId(s->programId);
}

// Builds a syslog output from the settings. A NULL appPrefix is allowed but an empty one is not,
// and typeName must be non-empty.
LogOutput *Log_NewSyslogOutput(const char *appPrefix, const char *typeName, Dictionary *dict,
                               ConfigAccessors *accessors)
{
   if ((appPrefix != NULL && appPrefix[0] == '\0') || typeName == NULL || typeName[0] == '\0') {
      return NULL;
   }
   // Zeroed memory leaves programId, extraId and opened unset, so LogSyslogFree can run on a
   // half-built output.
   LogSyslogOutput *s = (LogSyslogOutput *)Util_CheckedCalloc(1, sizeof *s);
   LogOutput *output = &s->base;
   output->tag = LOG_OUTPUT_TAG(LOG_OUTPUT_KIND_SYSLOG);
   output->wholeText = 0;
   output->typeName = Util_CheckedStrdup(typeName);
   // The hooks are installed before any setting is read, because the failure paths below free
   // through output->free.
   output->writeLine = LogSyslogWriteLine;
   output->open = LogSyslogOpen;
   output->free = LogSyslogFree;
   output->unthrottle = LogSyslogUnthrottle;
   output->setOption = LogSyslogSetOption;
   Log_Info("Using POSIX syslog APIs\n");

   LogFileVariables vars = {appPrefix, typeName, dict, accessors};
   if (!LogSyslogReadIds(s, &vars)) {
      output->free(output);
      return NULL;
   }
   output->minLevel =
       LogFileVariables_GetLevel(&vars, "log.syslogLevel", VMW_LOG_INFO, LOG_VAR_FULL);
   // stderrLevel comes from the accessors only and defaults to -1.
   output->stderrLevel =
       LogFileVariables_GetLevel(&vars, "log.stderrLevel", -1, LOG_VAR_ACCESSORS_ONLY);
   // The facility defaults to LOG_USER. Any bit outside LOG_SYSLOG_FACILITY_BITS refuses the whole
   // output.
   s->facility = LogFileVariables_GetLong(&vars, "log.syslogFacility", LOG_USER, LOG_VAR_FULL);
   if ((s->facility & ~LOG_SYSLOG_FACILITY_BITS) != 0) {
      output->free(output);
      return NULL;
   }
   return output;
}
