/*
 * Formats the text into a heap string with Str_Vasprintf, writes it to stderr unchanged and frees
 * it; Warn_Print is the variadic front end.
 */
#include "Warn.h"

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
