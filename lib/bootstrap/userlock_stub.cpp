// Stand-in for the named locks until lib/lock lands: plain recursive mutexes.
#include "userlock.h"
#include "util.h"

#include <pthread.h>
#include <stdlib.h>

// Both kinds wrap a recursive mutex, so the owning thread can take even an exclusive lock again
// without blocking.
struct MXUserExclLock { pthread_mutex_t m; };
struct MXUserRecLock { pthread_mutex_t m; };

static void InitRecursive(pthread_mutex_t *m)
{
   pthread_mutexattr_t attr;
   pthread_mutexattr_init(&attr);
   pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
   pthread_mutex_init(m, &attr);
   pthread_mutexattr_destroy(&attr);
}

// The name and rank are ignored, so nothing checks the order in which locks are taken.
MXUserExclLock *MXUser_CreateExclLock(const char *, MX_Rank)
{
   auto *l = (MXUserExclLock *)Util_CheckedCalloc(1, sizeof(MXUserExclLock));
   InitRecursive(&l->m);
   return l;
}
// A NULL lock is accepted and ignored.
void MXUser_DestroyExclLock(MXUserExclLock *l) { if (l) { pthread_mutex_destroy(&l->m); free(l); } }
void MXUser_AcquireExclLock(MXUserExclLock *l) { pthread_mutex_lock(&l->m); }
void MXUser_ReleaseExclLock(MXUserExclLock *l) { pthread_mutex_unlock(&l->m); }
MXUserExclLock *MXUser_CreateSingletonExclLock(MXUserExclLock **storage, const char *name, MX_Rank rank)
{
   MXUserExclLock *l = __atomic_load_n(storage, __ATOMIC_ACQUIRE);
   if (l == NULL) {
      MXUserExclLock *fresh = MXUser_CreateExclLock(name, rank);
      // Each racing thread builds its own lock and one CAS installs it; a loser's failed CAS loads
      // the winner into l, so the loser destroys its own lock and returns the installed one.
      if (__atomic_compare_exchange_n(storage, &l, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
         l = fresh;
      } else {
         MXUser_DestroyExclLock(fresh);
      }
   }
   return l;
}

MXUserRecLock *MXUser_CreateRecLock(const char *, MX_Rank)
{
   auto *l = (MXUserRecLock *)Util_CheckedCalloc(1, sizeof(MXUserRecLock));
   InitRecursive(&l->m);
   return l;
}
void MXUser_DestroyRecLock(MXUserRecLock *l) { if (l) { pthread_mutex_destroy(&l->m); free(l); } }
// Keeps no count, so MXUser_DestroyRecLock frees the lock at once however many references were
// taken.
void MXUser_IncRefRecLock(MXUserRecLock *) {}
void MXUser_AcquireRecLock(MXUserRecLock *l) { pthread_mutex_lock(&l->m); }
void MXUser_ReleaseRecLock(MXUserRecLock *l) { pthread_mutex_unlock(&l->m); }
// True only when trylock returns 0; the owner retrying succeeds because the mutex is recursive.
bool MXUser_TryAcquireRecLock(MXUserRecLock *l) { return pthread_mutex_trylock(&l->m) == 0; }
// Uses the same once-only installation as MXUser_CreateSingletonExclLock.
MXUserRecLock *MXUser_CreateSingletonRecLock(MXUserRecLock **storage, const char *name, MX_Rank rank)
{
   MXUserRecLock *l = __atomic_load_n(storage, __ATOMIC_ACQUIRE);
   if (l == NULL) {
      MXUserRecLock *fresh = MXUser_CreateRecLock(name, rank);
      if (__atomic_compare_exchange_n(storage, &l, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
         l = fresh;
      } else {
         MXUser_DestroyRecLock(fresh);
      }
   }
   return l;
}
