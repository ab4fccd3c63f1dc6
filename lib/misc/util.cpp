/*
 * util.cpp -- sleeping and the calling thread's identity.
 *
 * Owns the per-thread record. Its thread id and name are tied to the process
 * id they were filled for, because a forked child inherits the parent's
 * record but runs as a different kernel thread.
 */
#include "util.h"

#include "hostinfo.h"
#include "str.h"

#include <stdint.h>
#include <unistd.h>

typedef struct UtilThreadRecord {
   pid_t pid;     /* process the record was filled for; 0 before the first use */
   pid_t tid;     /* kernel thread id */
   char name[32]; /* default thread name; empty until first asked for */
   int markCount; /* nothing in this system raises it */
} UtilThreadRecord;

static __thread UtilThreadRecord utilThread;

void Util_Usleep(long usec)
{
   if (usec <= 0) {
      return;
   }
   uint64_t end = Hostinfo_MonotonicTimeNs() + (uint64_t)usec * 1000;
   uint64_t remaining = (uint64_t)usec;
   for (;;) {
      /* usleep may return early (a signal) or round down; the clock decides. */
      usleep((useconds_t)remaining);
      uint64_t now = Hostinfo_MonotonicTimeNs();
      if (now >= end) {
         return;
      }
      remaining = (end - now + 999) / 1000;
   }
}

pthread_t Util_ThreadSelf(void)
{
   return pthread_self();
}

pid_t Util_GetThreadId(void)
{
   pid_t pid = getpid();
   if (utilThread.pid != pid) {
      utilThread.pid = pid;
      utilThread.tid = gettid();
      utilThread.name[0] = '\0';
   }
   return utilThread.tid;
}

const char *Util_GetDefaultThreadName(void)
{
   pid_t tid = Util_GetThreadId();
   if (utilThread.name[0] == '\0') {
      Str_Snprintf(utilThread.name, sizeof utilThread.name, "host-%lu", (unsigned long)tid);
   }
   return utilThread.name;
}

bool Util_IsThreadMarked(void)
{
   return utilThread.markCount > 0;
}
