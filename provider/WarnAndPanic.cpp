// Standard error is the provider's only output for these: they may run before
// the log is set up, or because the log itself failed.
#include "WarnAndPanic.h"

#include <stdio.h>
#include <stdlib.h>

#include "str.h"

void Warn_PrintV(const char *format, va_list args)
{
   char *text = Str_Vasprintf(NULL, format, args);
   if (text == NULL) {
      return;
   }
   fputs(text, stderr);
   free(text);
}

void Warn_Print(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Warn_PrintV(format, args);
   va_end(args);
}

// Replaces the base library's weak Panic. It ends with exit(3), not _exit(2),
// so that the process's exit handlers still run.
void Panic(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   char *text = Str_Vasprintf(NULL, format, args);
   va_end(args);
   if (text != NULL) {
      fputs(text, stderr);
      free(text);
   }
   exit(255);
}
