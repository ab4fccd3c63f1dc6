/*
 * util.h -- checked allocation and other small services.
 *
 * The checked allocators never return failure for a nonzero request: they
 * panic with "Unrecoverable memory allocation failure".
 */
#ifndef PEVO_UTIL_H
#define PEVO_UTIL_H

#include <stddef.h>

void *Util_CheckedMalloc(size_t size);
void *Util_CheckedCalloc(size_t count, size_t size);
char *Util_CheckedStrdup(const char *s);
char *Util_CheckedStrndup(const char *s, size_t length);

#endif
