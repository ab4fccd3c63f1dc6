// Stand-in for the log core until lib/log lands: every line goes to stderr.
#include "log.h"

#include <errno.h>
#include <stdio.h>

void Log_WriteV(uint32_t level, const char *format, va_list args)
{
   int saved = errno;
   vfprintf(stderr, format, args);
   errno = saved;
}

void Log_Write(uint32_t level, const char *format, ...)
{
   va_list a;
   va_start(a, format);
   Log_WriteV(level, format, a);
   va_end(a);
}

void Log_Info(const char *format, ...)
{
   va_list a;
   va_start(a, format);
   Log_WriteV(VMW_LOG_INFO, format, a);
   va_end(a);
}

void Log_Warning(const char *format, ...)
{
   va_list a;
   va_start(a, format);
   Log_WriteV(VMW_LOG_WARNING, format, a);
   va_end(a);
}
