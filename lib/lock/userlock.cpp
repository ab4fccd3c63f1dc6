/*
 * userlock.cpp -- named, ranked exclusive and recursive locks.
 *
 * Both kinds sit on a plain native mutex and count the owner's nesting
 * themselves, so the owner can acquire again without a second native lock.
 * Every lock carries a name, a signature and a serial number so that a lock
 * error can describe the lock before the process stops.
 */
#include "userlockInt.h"

#include "log.h"
#include "panic.h"
#include "str.h"
#include "util.h"

#include <new>
#include <stdarg.h>
#include <stdlib.h>
#include <time.h>

// Serial numbers start at 1, so 0 is returned only after the 64-bit counter wraps, which
// MXUserAllocSerialNumber treats as fatal.
static std::atomic<uint64_t> mxSerialNumber{1};
static std::atomic<uint32_t> mxSignatureSeed{0}; /* 0 until the first lock takes it */
// Counts lock errors reported through MXUserDumpAndPanic. MXUserLockErrorCount reads it.
static std::atomic<uint32_t> mxLockErrors{0};

/*
 *-------------------------------------------------------------------------
 * Common header and lock errors
 *-------------------------------------------------------------------------
 */

static uint64_t MXUserAllocSerialNumber(void)
{
   // Relaxed order is enough because only the uniqueness of each value matters, not its order
   // against other memory.
   uint64_t serial = mxSerialNumber.fetch_add(1, std::memory_order_relaxed);
   if (serial == 0) {
      Panic("%s: too many locks!\n", "MXUserAllocSerialNumber");
   }
   return serial;
}

// The top four bits hold the lock kind and the low 28 bits hold one seed shared by every lock in
// the process. For example, type 4 with seed 0x0123456 gives 0x40123456.
static uint32_t MXUserGetSignature(uint32_t type)
{
   uint32_t seed = mxSignatureSeed.load(std::memory_order_relaxed);
   if (seed == 0) {
      /* The seed doubles as the "taken" mark, so it must never be 0. */
      uint32_t fresh = (uint32_t)time(NULL) & 0x0FFFFFFF;
      if (fresh == 0) {
         fresh = 1;
      }
      uint32_t expected = 0;
      // If two threads seed at once, only one compare-exchange wins. The loser finds the winner's
      // value in expected and uses it, so all locks share the same seed.
      seed = mxSignatureSeed.compare_exchange_strong(expected, fresh) ? fresh : expected;
   }
   return (type << 28) | seed;
}

// With no name given, the name is the prefix letter, a dash and the creator address as printed by
// %p. Either way the name is on the heap and the destroy routines free it.
static void MXUserInitHeader(MXUserHeader *header, const char *name, char prefix,
                             const void *creator, uint32_t type, MX_Rank rank,
                             MXUserDumpFn dumpFunc)
{
   header->name =
       name != NULL ? Util_CheckedStrdup(name) : Str_SafeAsprintf(NULL, "%c-%p", prefix, creator);
   header->signature = MXUserGetSignature(type);
   header->rank = rank;
   header->dumpFunc = dumpFunc;
   header->serialNumber = MXUserAllocSerialNumber();
}

uint32_t MXUserLockErrorCount(void)
{
   return mxLockErrors.load(std::memory_order_relaxed);
}

/* Describes the lock in the log, then stops the process with the error text. */
static void MXUserDumpAndPanic(const MXUserHeader *header, const char *format, ...)
    __attribute__((noreturn, format(printf, 2, 3)));

// The error count goes up before the dump runs, so it already includes this error. The message is
// cut to fit the 256-byte buffer, and Panic does not come back.
static void MXUserDumpAndPanic(const MXUserHeader *header, const char *format, ...)
{
   char text[256];
   va_list args;

   mxLockErrors.fetch_add(1, std::memory_order_relaxed);
   // The creator set the dump function to the dumper for the lock's own kind, so the log shows the
   // fields of that kind.
   header->dumpFunc(header);

   va_start(args, format);
   Str_Vsnprintf(text, sizeof text, format, args);
   va_end(args);
   Panic("%s", text);
}

/*
 *-------------------------------------------------------------------------
 * The native mutex with its owner and nesting count
 *-------------------------------------------------------------------------
 */

static void MXRecLockInit(MXRecLock *lock, const char *creatorName)
{
   // The mutex has default attributes, so it is not recursive. Nesting lives in count, and an
   // owner never locks the native mutex twice.
   if (pthread_mutex_init(&lock->nativeLock, NULL) != 0) {
      Panic("%s: native lock initialization routine failed\n", creatorName);
   }
   lock->owner.store(MXUSER_NO_OWNER, std::memory_order_relaxed);
   lock->count.store(0, std::memory_order_relaxed);
}

/*
 * Another thread may be writing owner and count while we read them, but it
 * can only ever write its own identity or none, never ours: so a thread sees
 * itself as owner exactly when it is.
 */
static bool MXRecLockIsOwner(const MXRecLock *lock)
{
   // When count is zero the test ends before owner is read, so a free lock is never reported as
   // owned.
   return lock->count.load(std::memory_order_relaxed) > 0 &&
          pthread_equal(lock->owner.load(std::memory_order_relaxed), pthread_self());
}

/* Called with the native mutex held: only the holder writes count and owner. */
static void MXRecLockIncCount(MXRecLock *lock)
{
   // A plain load and store suffices because only the thread holding the native mutex gets here.
   // The first acquire moves count from 0 to 1 and records the owner. A nested acquire moves it
   // from 1 to 2 and leaves the owner as it is.
   int32_t count = lock->count.load(std::memory_order_relaxed);
   lock->count.store(count + 1, std::memory_order_relaxed);
   if (count == 0) {
      lock->owner.store(pthread_self(), std::memory_order_relaxed);
   }
}

static void MXRecLockAcquire(MXRecLock *lock)
{
   // The owner already holds the native mutex, and locking it again would deadlock, so the owner
   // only raises the count.
   if (!MXRecLockIsOwner(lock)) {
      pthread_mutex_lock(&lock->nativeLock);
   }
   MXRecLockIncCount(lock);
}

static bool MXRecLockTryAcquire(MXRecLock *lock)
{
   // This fails only when another thread holds the mutex. The owner always succeeds and nests one
   // level deeper.
   if (!MXRecLockIsOwner(lock) && pthread_mutex_trylock(&lock->nativeLock) != 0) {
      return false;
   }
   MXRecLockIncCount(lock);
   return true;
}

// The caller must be the owner, and both release wrappers check this first. A count of 2 drops to
// 1 and the mutex stays held. A count of 1 drops to 0, then the owner is cleared and the mutex
// unlocked.
static void MXRecLockRelease(MXRecLock *lock)
{
   int32_t count = lock->count.load(std::memory_order_relaxed);
   lock->count.store(count - 1, std::memory_order_relaxed);
   if (count == 1) {
      // The owner is cleared before the unlock. Once the mutex is unlocked, another thread may
      // lock it and store its own identity, and a later clear would wipe that out.
      lock->owner.store(MXUSER_NO_OWNER, std::memory_order_relaxed);
      pthread_mutex_unlock(&lock->nativeLock);
   }
}

/*
 *-------------------------------------------------------------------------
 * Exclusive locks
 *-------------------------------------------------------------------------
 */

static void MXUserDumpExclLock(const MXUserHeader *header)
{
   // The cast is valid because header is the first member of MXUserExclLock.
   const MXUserExclLock *lock = reinterpret_cast<const MXUserExclLock *>(header);

   Log_Warning("%s: Exclusive lock @ %p\n", "MXUserDumpExclLock", (const void *)lock);
   Log_Warning("\tsignature 0x%X\n", header->signature);
   Log_Warning("\tname %s\n", header->name);
   Log_Warning("\trank 0x%X\n", header->rank);
   Log_Warning("\tserial number %lu\n", (unsigned long)header->serialNumber);
   Log_Warning("\tlock count %d\n", lock->recursiveLock.count.load(std::memory_order_relaxed));
   Log_Warning("\taddress of owner data %p\n", (const void *)&lock->recursiveLock);
}

static MXUserExclLock *MXUserCreateExclLock(const char *name, MX_Rank rank, const void *creator)
{
   // Placement new on zeroed memory constructs the atomic members. Destruction runs the destructor
   // before free to match.
   MXUserExclLock *lock = new (Util_CheckedCalloc(1, sizeof(MXUserExclLock))) MXUserExclLock();

   MXUserInitHeader(&lock->header, name, 'X', creator, MXUSER_TYPE_EXCL, rank, MXUserDumpExclLock);
   MXRecLockInit(&lock->recursiveLock, "MXUser_CreateExclLock");
   return lock;
}

// noinline keeps __builtin_return_address(0) pointing into this function's caller. That address
// becomes the creator in a default name.
__attribute__((noinline)) MXUserExclLock *MXUser_CreateExclLock(const char *name, MX_Rank rank)
{
   return MXUserCreateExclLock(name, rank, __builtin_return_address(0));
}

// NULL is ignored. Destroying a lock that some thread still holds is a lock error and stops the
// process.
void MXUser_DestroyExclLock(MXUserExclLock *lock)
{
   if (lock == NULL) {
      return;
   }
   if (lock->recursiveLock.count.load(std::memory_order_relaxed) > 0) {
      MXUserDumpAndPanic(&lock->header, "%s: Destroy of an acquired exclusive lock\n",
                         "MXUser_DestroyExclLock");
   }
   pthread_mutex_destroy(&lock->recursiveLock.nativeLock);
   free(lock->header.name);
   lock->~MXUserExclLock();
   free(lock);
}

void MXUser_AcquireExclLock(MXUserExclLock *lock)
{
   MXRecLockAcquire(&lock->recursiveLock);
}

void MXUser_ReleaseExclLock(MXUserExclLock *lock)
{
   /* Counting below zero or unlocking another thread's mutex would corrupt the lock for good. */
   if (!MXRecLockIsOwner(&lock->recursiveLock)) {
      MXUserDumpAndPanic(&lock->header, "%s: Non-owner release of an exclusive lock\n",
                         "MXUser_ReleaseExclLock");
   }
   MXRecLockRelease(&lock->recursiveLock);
}

__attribute__((noinline)) MXUserExclLock *
MXUser_CreateSingletonExclLock(MXUserExclLock **lockStorage, const char *name, MX_Rank rank)
{
   // The acquire load makes a lock published by another thread visible fully initialized.
   MXUserExclLock *lock = __atomic_load_n(lockStorage, __ATOMIC_ACQUIRE);
   if (lock == NULL) {
      MXUserExclLock *fresh = MXUserCreateExclLock(name, rank, __builtin_return_address(0));
      // Exactly one thread's fresh lock gets stored. On failure, lock receives the stored pointer
      // and the unpublished fresh lock is destroyed, so every caller returns the same lock.
      if (__atomic_compare_exchange_n(lockStorage, &lock, fresh, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
         lock = fresh;
      } else {
         MXUser_DestroyExclLock(fresh);
      }
   }
   return lock;
}

/*
 *-------------------------------------------------------------------------
 * Recursive locks
 *-------------------------------------------------------------------------
 */

static void MXUserDumpRecLock(const MXUserHeader *header)
{
   // The cast is valid because header is the first member of MXUserRecLock.
   const MXUserRecLock *lock = reinterpret_cast<const MXUserRecLock *>(header);

   Log_Warning("%s: Recursive lock @ %p\n", "MXUserDumpRecLock", (const void *)lock);
   Log_Warning("\tsignature 0x%X\n", header->signature);
   Log_Warning("\tname %s\n", header->name);
   Log_Warning("\trank 0x%X\n", header->rank);
   Log_Warning("\tserial number %lu\n", (unsigned long)header->serialNumber);
   Log_Warning("\treference count %u\n", lock->refCount.load(std::memory_order_relaxed));
   Log_Warning("\tlock count %d\n", lock->recursiveLock.count.load(std::memory_order_relaxed));
   Log_Warning("\taddress of owner data %p\n", (const void *)&lock->recursiveLock);
}

static MXUserRecLock *MXUserCreateRecLock(const char *name, MX_Rank rank, const void *creator)
{
   MXUserRecLock *lock = new (Util_CheckedCalloc(1, sizeof(MXUserRecLock))) MXUserRecLock();

   MXUserInitHeader(&lock->header, name, 'R', creator, MXUSER_TYPE_REC, rank, MXUserDumpRecLock);
   MXRecLockInit(&lock->recursiveLock, "MXUser_CreateRecLock");
   // The creator holds the first reference. Each MXUser_DestroyRecLock drops one, and the lock is
   // freed only when the count reaches zero.
   lock->refCount.store(1, std::memory_order_relaxed);
   return lock;
}

__attribute__((noinline)) MXUserRecLock *MXUser_CreateRecLock(const char *name, MX_Rank rank)
{
   return MXUserCreateRecLock(name, rank, __builtin_return_address(0));
}

/* Runs when the last reference has gone. */
static void MXUserCondDestroyRecLock(MXUserRecLock *lock)
{
   if (lock->recursiveLock.count.load(std::memory_order_relaxed) > 0) {
      MXUserDumpAndPanic(&lock->header, "%s: Destroy of an acquired recursive lock\n",
                         "MXUserCondDestroyRecLock");
   }
   pthread_mutex_destroy(&lock->recursiveLock.nativeLock);
   free(lock->header.name);
   lock->~MXUserRecLock();
   free(lock);
}

void MXUser_DestroyRecLock(MXUserRecLock *lock)
{
   if (lock == NULL) {
      return;
   }
   // fetch_sub returns the previous value, so 1 means this call dropped the last reference.
   // acq_rel orders the other holders' use before the free. After one MXUser_IncRefRecLock the
   // count is 2: the first destroy leaves 1 and the second frees the lock.
   if (lock->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      MXUserCondDestroyRecLock(lock);
   }
}

void MXUser_IncRefRecLock(MXUserRecLock *lock)
{
   // Relaxed order is enough because the caller already holds a reference, so the count cannot
   // reach zero during the increment.
   lock->refCount.fetch_add(1, std::memory_order_relaxed);
}

void MXUser_AcquireRecLock(MXUserRecLock *lock)
{
   MXRecLockAcquire(&lock->recursiveLock);
}

bool MXUser_TryAcquireRecLock(MXUserRecLock *lock)
{
   return MXRecLockTryAcquire(&lock->recursiveLock);
}

void MXUser_ReleaseRecLock(MXUserRecLock *lock)
{
   // Releasing without owning would take count below zero or unlock a mutex held by another
   // thread, so it stops the process instead.
   if (!MXRecLockIsOwner(&lock->recursiveLock)) {
      MXUserDumpAndPanic(&lock->header, "%s: Non-owner release of a recursive lock\n",
                         "MXUser_ReleaseRecLock");
   }
   MXRecLockRelease(&lock->recursiveLock);
}

__attribute__((noinline)) MXUserRecLock *
MXUser_CreateSingletonRecLock(MXUserRecLock **lockStorage, const char *name, MX_Rank rank)
{
   MXUserRecLock *lock = __atomic_load_n(lockStorage, __ATOMIC_ACQUIRE);
   if (lock == NULL) {
      MXUserRecLock *fresh = MXUserCreateRecLock(name, rank, __builtin_return_address(0));
      if (__atomic_compare_exchange_n(lockStorage, &lock, fresh, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
         lock = fresh;
      } else {
         // The fresh lock still has its single creation reference, so this destroy frees it at
         // once.
         MXUser_DestroyRecLock(fresh);
      }
   }
   return lock;
}
