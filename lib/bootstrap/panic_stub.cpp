// Stand-in for panic and the checked allocators until lib/misc lands.
#include "panic.h"
#include "util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Writes the formatted message to stderr and then ends the process with status 255, so it never
// returns to its caller.
void Panic(const char *format, ...)
{
   va_list a;
   va_start(a, format);
   vfprintf(stderr, format, a);
   va_end(a);
   Util_ExitImmediately(255);
}

void Util_ExitImmediately(int status)
{
   // _exit skips atexit handlers and stdio flushing, so anything still buffered in stdout is never
   // written.
   _exit(status);
}

// Returns the given name unchanged.
const char *Panic_SourceName(const char *file)
{
   return file;
}

void *Util_CheckedMalloc(size_t size)
{
   void *p = malloc(size);
   // malloc(0) may legally return NULL, so only a failed request for a nonzero size panics.
   if (p == NULL && size != 0) {
      Panic("Unrecoverable memory allocation failure\n");
   }
   return p;
}

void *Util_CheckedCalloc(size_t count, size_t size)
{
   void *p = calloc(count, size);
   if (p == NULL && count != 0 && size != 0) {
      Panic("Unrecoverable memory allocation failure\n");
   }
   return p;
}

char *Util_CheckedStrdup(const char *s)
{
   // A NULL input gives NULL back rather than a panic.
   if (s == NULL) {
      return NULL;
   }
   char *p = strdup(s);
   if (p == NULL) {
      Panic("Unrecoverable memory allocation failure\n");
   }
   return p;
}

char *Util_CheckedStrndup(const char *s, size_t length)
{
   if (s == NULL) {
      return NULL;
   }
   // Copies at most length bytes and always adds a terminator.
   char *p = strndup(s, length);
   if (p == NULL) {
      Panic("Unrecoverable memory allocation failure\n");
   }
   return p;
}
