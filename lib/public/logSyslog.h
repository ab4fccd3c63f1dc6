/*
 * logSyslog.h -- the log output of kind syslog.
 *
 * Every line goes to the system logger with the output's program identifier
 * and facility and a priority taken from the line's level, optionally tagged
 * with an RFC 5424 structured-data element. The system logger is reached
 * through a small sink (open, write, close) that tests can replace.
 */
#ifndef PEVO_LOGSYSLOG_H
#define PEVO_LOGSYSLOG_H

#include "config.h"
#include "dictionary.h"
#include "log.h"

#include <stdarg.h>

#define LOG_SYSLOG_ENTERPRISE 32473
#define LOG_SYSLOG_MAX_ID 48

typedef struct LogSyslogOutput {
   LogOutput base;  /* tag LOG_OUTPUT_TAG(LOG_OUTPUT_KIND_SYSLOG) */
   char *programId; /* owned; NULL lets syslog use the program's name */
   char *extraId;   /* owned or NULL */
   uint8_t opened;  /* openlog has been called */
   int32_t facility;
} LogSyslogOutput;

/* Where the lines go: openlog(3), vsyslog(3) and closelog(3) by default. */
typedef struct LogSyslogSink {
   void (*open)(const char *ident, int option, int facility);
   void (*write)(int priority, const char *format, va_list args);
   void (*close)(void);
} LogSyslogSink;

/* Installs a sink (NULL restores the system logger); answers the previous one. */
const LogSyslogSink *Log_SetSyslogSink(const LogSyslogSink *sink);

/*
 * A new, unopened syslog output, or NULL for a bad identifier or facility.
 * Log_AddOutput opens it (openlog, then the "Log for ..." line).
 */
LogOutput *Log_NewSyslogOutput(const char *appPrefix, const char *typeName, Dictionary *dict,
                               ConfigAccessors *accessors);

/* The syslog priority of a level (LOG_INFO above 23). */
int Log_SyslogPriority(uint32_t level);

#endif
