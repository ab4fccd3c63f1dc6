/*
 * str.cpp -- bounded string formatting and copying over the library's own
 * printf engine. Bounded formatters cut on a UTF-8 character boundary and
 * report the cut; the strict variants panic when the text does not fit.
 */
#include "str.h"
#include "bsd_vsnprintf.h"
#include "panic.h"

#include <string.h>

int Str_Vsnprintf(char *buf, size_t size, const char *format, va_list args)
{
   if (size == 0) {
      return -1;
   }
   /* A null buffer would turn the engine into its allocating mode. */
   VERIFY(buf != NULL);
   char *out = buf;
   int n = bsd_vsnprintf(&out, size, format, args);
   if (n >= 0 && (size_t)n < size) {
      return n;
   }
   /* A failed engine may have stored less than size - 1 bytes; it always
    * terminates what it stored. */
   size_t kept = n < 0 ? strnlen(buf, size - 1) : size - 1;
   buf[StrUtf8CutLength(buf, kept)] = '\0';
   return -1;
}

int Str_Snprintf(char *buf, size_t size, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   int n = Str_Vsnprintf(buf, size, format, args);
   va_end(args);
   return n;
}

int StrSprintfChecked(const char *file, int line, char *buf, size_t size, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   int n = Str_Vsnprintf(buf, size, format, args);
   va_end(args);
   if (n < 0) {
      Panic("%s:%d Buffer too small\n", Panic_SourceName(file), line);
   }
   return n;
}

char *Str_Vasprintf(size_t *length, const char *format, va_list args)
{
   char *buf = NULL;
   int n = bsd_vsnprintf(&buf, 0, format, args);
   if (n < 0) {
      return NULL;
   }
   if (length != NULL) {
      *length = (size_t)n;
   }
   return buf;
}

char *Str_Asprintf(size_t *length, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   char *s = Str_Vasprintf(length, format, args);
   va_end(args);
   return s;
}

char *Str_SafeVasprintf(size_t *length, const char *format, va_list args)
{
   char *s = Str_Vasprintf(length, format, args);
   VERIFY(s != NULL);
   return s;
}

char *Str_SafeAsprintf(size_t *length, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   char *s = Str_SafeVasprintf(length, format, args);
   va_end(args);
   return s;
}

/* Lengths are measured only as far as the check needs, so an unterminated
 * buffer is refused rather than read past. */
char *StrStrcpyChecked(const char *file, int line, char *dst, const char *src, size_t size)
{
   size_t n = strnlen(src, size);
   if (n >= size) {
      Panic("%s:%d Buffer too small\n", Panic_SourceName(file), line);
   }
   memcpy(dst, src, n + 1);
   return dst;
}

char *StrStrcatChecked(const char *file, int line, char *dst, const char *src, size_t size)
{
   size_t d = strnlen(dst, size);
   size_t s = d < size ? strnlen(src, size - d) : 0;
   if (d + s >= size) {
      Panic("%s:%d Buffer too small\n", Panic_SourceName(file), line);
   }
   memcpy(dst + d, src, s + 1);
   return dst;
}

char *StrStrncatChecked(const char *file, int line, char *dst, size_t size, const char *src,
                        size_t n)
{
   size_t d = strnlen(dst, size);
   /* Either bound keeps the append inside the buffer: n when it is small
    * enough, else the source's own length. */
   bool nFits = d < size && n < size - d;
   bool sourceFits = d < size && strnlen(src, size - d) < size - d;
   if (!nFits && !sourceFits) {
      Panic("%s:%d Buffer too small\n", Panic_SourceName(file), line);
   }
   return strncat(dst, src, n);
}

size_t Str_Strlen(const char *s, size_t maxLen)
{
   return strnlen(s, maxLen);
}

char *Str_ToLower(char *s)
{
   for (char *p = s; *p != '\0'; p++) {
      if (*p >= 'A' && *p <= 'Z') {
         *p = (char)(*p - 'A' + 'a');
      }
   }
   return s;
}

char *Str_ToUpper(char *s)
{
   for (char *p = s; *p != '\0'; p++) {
      if (*p >= 'a' && *p <= 'z') {
         *p = (char)(*p - 'a' + 'A');
      }
   }
   return s;
}
