/*
 * util.h -- checked allocation and other small services.
 *
 * The checked allocators never return failure for a nonzero request: they
 * panic with "Unrecoverable memory allocation failure". The thread calls
 * answer from a per-thread record that is refreshed after a fork.
 */
#ifndef PEVO_UTIL_H
#define PEVO_UTIL_H

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

void *Util_CheckedMalloc(size_t size);
void *Util_CheckedCalloc(size_t count, size_t size);
char *Util_CheckedStrdup(const char *s);
char *Util_CheckedStrndup(const char *s, size_t length);

/* Sleeps at least usec microseconds by the monotonic clock, early wake-ups included. */
void Util_Usleep(long usec);

pthread_t Util_ThreadSelf(void);
/* The kernel id (gettid) of the calling thread. */
pid_t Util_GetThreadId(void);
/* "host-<thread id>"; the string belongs to the calling thread. */
const char *Util_GetDefaultThreadName(void);
bool Util_IsThreadMarked(void);

#endif
