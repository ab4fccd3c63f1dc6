/*
 * utilMem.cpp -- allocation that never returns failure.
 *
 * Callers of the checked allocators do not test for NULL, so a failed
 * allocation stops the process here instead of crashing somewhere later.
 */
#include "util.h"

#include "panic.h"

#include <stdlib.h>
#include <string.h>

static void __attribute__((noreturn)) UtilAllocationFailed(void)
{
   Panic("Unrecoverable memory allocation failure\n");
}

void *Util_CheckedMalloc(size_t size)
{
   void *p = malloc(size);
   if (p == NULL && size != 0) {
      UtilAllocationFailed();
   }
   return p;
}

void *Util_CheckedCalloc(size_t count, size_t size)
{
   void *p = calloc(count, size);
   if (p == NULL && count != 0 && size != 0) {
      UtilAllocationFailed();
   }
   return p;
}

char *Util_CheckedStrdup(const char *s)
{
   if (s == NULL) {
      return NULL;
   }
   char *p = strdup(s);
   if (p == NULL) {
      UtilAllocationFailed();
   }
   return p;
}

char *Util_CheckedStrndup(const char *s, size_t length)
{
   if (s == NULL) {
      return NULL;
   }
   size_t n = strnlen(s, length);
   char *p = (char *)Util_CheckedMalloc(n + 1);
   memcpy(p, s, n);
   p[n] = '\0';
   return p;
}
