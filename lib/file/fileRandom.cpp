/*
 * The file module's random source: one quick generator per process, seeded with
 * the process id and guarded by a named lock, so that lock-file numbers and
 * back-off sleeps differ between the processes that compete for a lock.
 */
#include "fileRandom.h"

#include "random.h"
#include "util.h"
#include "userlock.h"

#include <unistd.h>

static const MX_Rank FILE_SIMPLE_RANDOM_RANK = 0xff000000;

static MXUserExclLock *fileRandomLockStorage;
static RandomQuickState *fileRandomContext;

uint32_t FileSimpleRandom(void)
{
   MXUserExclLock *lock = MXUser_CreateSingletonExclLock(
       &fileRandomLockStorage, "fileSimpleRandomLock", FILE_SIMPLE_RANDOM_RANK);
   MXUser_AcquireExclLock(lock);
   if (fileRandomContext == NULL) {
      fileRandomContext = Random_QuickSeed((uint32_t)getpid());
   }
   uint32_t value = Random_Quick(fileRandomContext);
   MXUser_ReleaseExclLock(lock);
   return value;
}

uint32_t FileSleeper(uint32_t minSleepTimeMsec, uint32_t maxSleepTimeMsec)
{
   uint32_t msecs = minSleepTimeMsec;
   if (minSleepTimeMsec != maxSleepTimeMsec) {
      double fraction = FileSimpleRandom() / 4294967296.0;
      msecs = minSleepTimeMsec + (uint32_t)(fraction * (maxSleepTimeMsec - minSleepTimeMsec));
   }
   Util_Usleep((long)msecs * 1000);
   return msecs;
}
