// Stand-in for the string module until lib/string lands.
#include "str.h"
#include "panic.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Unlike vsnprintf, truncation reports -1: size 4 and "hello" give n = 5, so the result is -1 with
// "hel" left in buf. Size 0 is refused before vsnprintf runs.
int Str_Vsnprintf(char *buf, size_t size, const char *format, va_list args)
{
   if (size == 0) {
      return -1;
   }
   int n = vsnprintf(buf, size, format, args);
   return (n < 0 || (size_t)n >= size) ? -1 : n;
}

int Str_Snprintf(char *buf, size_t size, const char *format, ...)
{
   va_list a;
   va_start(a, format);
   int n = Str_Vsnprintf(buf, size, format, a);
   va_end(a);
   return n;
}

// The caller's file and line go into the panic message when the text does not fit.
int StrSprintfChecked(const char *file, int line, char *buf, size_t size, const char *format, ...)
{
   va_list a;
   va_start(a, format);
   int n = Str_Vsnprintf(buf, size, format, a);
   va_end(a);
   if (n < 0) {
      Panic("%s:%d Buffer too small\n", file, line);
   }
   return n;
}

// vasprintf allocates the result and the caller frees it; on failure NULL comes back and *length
// is left untouched.
char *Str_Vasprintf(size_t *length, const char *format, va_list args)
{
   char *out = NULL;
   int n = vasprintf(&out, format, args);
   if (n < 0) {
      return NULL;
   }
   if (length) {
      *length = (size_t)n;
   }
   return out;
}

char *Str_Asprintf(size_t *length, const char *format, ...)
{
   va_list a;
   va_start(a, format);
   char *s = Str_Vasprintf(length, format, a);
   va_end(a);
   return s;
}

char *Str_SafeVasprintf(size_t *length, const char *format, va_list args)
{
   char *s = Str_Vasprintf(length, format, args);
   // VERIFY turns a failed allocation or format into a stop, so callers of the Safe variants never
   // see NULL.
   VERIFY(s != NULL);
   return s;
}

char *Str_SafeAsprintf(size_t *length, const char *format, ...)
{
   va_list a;
   va_start(a, format);
   char *s = Str_SafeVasprintf(length, format, a);
   va_end(a);
   return s;
}

char *StrStrcpyChecked(const char *file, int line, char *dst, const char *src, size_t size)
{
   size_t n = strlen(src);
   // One byte is kept for the terminator: "abc" needs size 4, and size 3 panics.
   if (n >= size) {
      Panic("%s:%d Buffer too small\n", file, line);
   }
   memcpy(dst, src, n + 1);
   return dst;
}

char *StrStrcatChecked(const char *file, int line, char *dst, const char *src, size_t size)
{
   size_t d = strlen(dst);
   size_t s = strlen(src);
   // The joined length follows the same rule: "ab" plus "cd" needs 5 bytes, so size 5 fits and
   // size 4 panics.
   if (d + s >= size) {
      Panic("%s:%d Buffer too small\n", file, line);
   }
   memcpy(dst + d, src, s + 1);
   return dst;
}

char *StrStrncatChecked(const char *file, int line, char *dst, size_t size, const char *src, size_t n)
{
   size_t d = strnlen(dst, size);
   // strncat appends min(n, strlen(src)) bytes plus a terminator, so the call panics only when
   // both bounds overflow; strnlen caps d at size for an unterminated dst.
   if (d + n >= size && d + strlen(src) >= size) {
      Panic("%s:%d Buffer too small\n", file, line);
   }
   return strncat(dst, src, n);
}

size_t Str_Strlen(const char *s, size_t maxLen)
{
   return strnlen(s, maxLen);
}

char *Str_ToLower(char *s)
{
   // Changes ASCII letters only, in place and independent of locale; Str_ToUpper below does the
   // same.
   for (char *p = s; *p; p++) {
      if (*p >= 'A' && *p <= 'Z') *p += 'a' - 'A';
   }
   return s;
}

char *Str_ToUpper(char *s)
{
   for (char *p = s; *p; p++) {
      if (*p >= 'a' && *p <= 'z') *p -= 'a' - 'A';
   }
   return s;
}
