/*
 * Thread-only identity changes. The C library's setuid and friends change every
 * thread of the process; the raw system calls change only the caller, which is
 * what lets one thread act as a service's user or as root for one call while
 * the rest of the daemon keeps its identity.
 */
#include "id.h"

#include "panic.h"

#include <sys/syscall.h>
#include <unistd.h>

int Id_SetUid(uid_t uid)
{
   return (int)syscall(SYS_setuid, uid);
}

int Id_SetGid(gid_t gid)
{
   return (int)syscall(SYS_setgid, gid);
}

int Id_SetResUid(uid_t realUid, uid_t effectiveUid, uid_t savedUid)
{
   return (int)syscall(SYS_setresuid, realUid, effectiveUid, savedUid);
}

uid_t Id_EnterSuperUser(void)
{
   uid_t uid = geteuid();
   VERIFY(uid != (uid_t)-1);
   if (uid == 0) {
      return (uid_t)-1;
   }
   Id_SetResUid((uid_t)-1, 0, (uid_t)-1);
   return uid;
}

void Id_LeaveSuperUser(uid_t uid)
{
   if (uid != (uid_t)-1 && uid != geteuid()) {
      Id_SetResUid((uid_t)-1, uid, (uid_t)-1);
   }
}
