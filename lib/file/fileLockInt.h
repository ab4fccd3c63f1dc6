/*
 * fileLockInt.h -- what the two halves of the lock module share: the values of
 * one member, the identity checks, the wait step, and the time seam that lets
 * tests run the waits on a clock of their own.
 */
#ifndef PEVO_FILELOCK_INT_H
#define PEVO_FILELOCK_INT_H

#include "fileIO.h"
#include "fileLock.h"

#include <stdbool.h>
#include <stdint.h>

#define FILELOCK_TOKEN_SIGNATURE "FLCK"

struct FileLockToken {
   char signature[4]; /* "FLCK" */
   bool portable;     /* the lock directory; else the hypervisor kernel's lock */
   char *pathName;    /* owned copy of the locked path */
   union {
      char *lockFilePath; /* owned member file path, or the implicit lock's marker */
      FileIOHandle lockFd;
   } u;
};

FileLockToken *FileLockNewToken(const char *pathName, bool portable);
/* A shared lock granted without files, in a directory the caller cannot write. */
bool FileLockIsImplicit(const FileLockToken *token);
void FileLockFreeToken(FileLockToken *token);

/* A member's record as read, or the caller's own values (the last two only then). */
typedef struct LockValues {
   const char *machineID;
   const char *executionID;
   const char *lockType; /* "S" or "X" */
   const char *memberName;
   uint32_t lamportNumber;
   bool haveLocationChecksum;
   uint32_t locationChecksum;
   uint32_t waitTime; /* milliseconds; FILELOCK_WAIT_FOREVER, or 0 for no wait */
   uint64_t msecStart;
} LockValues;

bool FileLockValidExecutionID(const char *executionID);
bool OldMachineIDMatch(const char *first, const char *second);

/* The djb2 hash of the lock directory's path, as its member records carry it. */
uint32_t FileLockLocationChecksum(const char *path);

/* One pause of a waiter: EAGAIN when its limit has run out, else 0 after sleeping. */
int FileLockSleeper(LockValues *myValues);

/*
 * Portable lock of pathName (already normalized): a token, or NULL with *err
 * set, *err 0 meaning the wait limit ran out.
 */
FileLockToken *FileLockIntrinsicPortable(const char *pathName, bool exclusive, LockValues *myValues,
                                         int *err);
/* Removes the member file (none for an implicit lock) and the lock directory when empty. */
int FileLockReleasePortable(const FileLockToken *token);

/* Every wait of the module reads this clock and sleeps through it. */
typedef struct FileLockTimeHooks {
   uint64_t (*nowMsec)(void);
   /* Sleeps between the bounds; returns the milliseconds slept. */
   uint32_t (*sleep)(uint32_t minMsec, uint32_t maxMsec);
} FileLockTimeHooks;

/* Tests only: NULL restores the monotonic clock and FileSleeper. */
void FileLockSetTimeHooksForTest(const FileLockTimeHooks *hooks);
uint64_t FileLockNowMsec(void);
uint32_t FileLockSleep(uint32_t minMsec, uint32_t maxMsec);

#endif
