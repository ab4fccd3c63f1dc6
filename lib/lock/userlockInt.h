/*
 * userlockInt.h -- the layout of the named locks, private to lib/lock and
 * its tests (which read names, counts and serial numbers from it).
 */
#ifndef PEVO_USERLOCKINT_H
#define PEVO_USERLOCKINT_H

#include "userlock.h"

#include <atomic>
#include <pthread.h>

#define MXUSER_TYPE_EXCL 4u
#define MXUSER_TYPE_REC 2u

struct MXUserHeader;
typedef void (*MXUserDumpFn)(const MXUserHeader *header);

/* What every lock kind starts with, so a lock error can describe any lock. */
struct MXUserHeader {
   char *name;         /* owned */
   uint32_t signature; /* kind in the top four bits, process seed below */
   MX_Rank rank;       /* recorded and dumped, never enforced */
   MXUserDumpFn dumpFunc;
   uint64_t serialNumber;
};

/*
 * The native mutex and its nesting. owner and count are read without the
 * mutex by the owner check, hence atomic; only the owner writes them, so
 * relaxed order is enough for a thread to recognize itself.
 */
struct MXRecLock {
   pthread_mutex_t nativeLock;
   std::atomic<pthread_t> owner; /* MXUSER_NO_OWNER when free */
   std::atomic<int32_t> count;   /* the owner's nesting depth */
};

#define MXUSER_NO_OWNER ((pthread_t)-1)

struct MXUserExclLock {
   MXUserHeader header;
   MXRecLock recursiveLock;
};

struct MXUserRecLock {
   MXUserHeader header;
   MXRecLock recursiveLock;
   std::atomic<uint32_t> refCount; /* 1 at creation; the lock goes with the last */
};

/* Lock errors reported so far in this process. */
uint32_t MXUserLockErrorCount(void);

#endif
