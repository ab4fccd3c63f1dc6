// Stand-in for the lock files until they land: an advisory lock is never
// granted, so FILEIO_LOCK_ADVISORY opens fail with a logged lock error.
// Weak, so that the real definitions win once they are linked.
#include "../file/fileLockDeps.h"

#include <errno.h>

__attribute__((weak)) FileLockToken *FileLock_Lock(const char *, bool, uint32_t, int *err,
                                                   MsgList **)
{
   if (err != nullptr) {
      *err = ENOSYS;
   }
   return nullptr;
}

__attribute__((weak)) bool FileLock_Unlock(const FileLockToken *, int *err, MsgList **)
{
   if (err != nullptr) {
      *err = 0;
   }
   return true;
}
