// Stand-in for the thread identity calls until lib/user/id.cpp lands. Weak, so
// the real definitions win once they are linked; delete this file (and the
// declarations in lib/ssl/sslEncryptedInt.h, in favour of id.h) when they land.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// The raw system call changes the calling thread only, as the real module does.
__attribute__((weak)) uid_t Id_EnterSuperUser(void)
{
   uid_t effective = geteuid();
   if (effective == 0) {
      return (uid_t)-1;
   }
   syscall(SYS_setresuid, (uid_t)-1, (uid_t)0, (uid_t)-1);
   return effective;
}

__attribute__((weak)) void Id_LeaveSuperUser(uid_t uid)
{
   if (uid != (uid_t)-1 && uid != geteuid()) {
      syscall(SYS_setresuid, (uid_t)-1, uid, (uid_t)-1);
   }
}
