/*
 * userlock.h -- named, ranked locks of the library.
 *
 * Exclusive locks have one owner; recursive locks are reference-counted and
 * may be shared. Both let the owning thread acquire again, counting the
 * nesting. Ranks are recorded for diagnostics, never enforced. Every misuse
 * (destroying a held lock, releasing a lock the caller does not hold) logs
 * the lock's description and panics.
 */
#ifndef PEVO_USERLOCK_H
#define PEVO_USERLOCK_H

#include <stdbool.h>
#include <stdint.h>

typedef uint32_t MX_Rank;
typedef struct MXUserExclLock MXUserExclLock;
typedef struct MXUserRecLock MXUserRecLock;

/* A NULL name becomes "X-<creator's code address>". */
MXUserExclLock *MXUser_CreateExclLock(const char *name, MX_Rank rank);
void MXUser_DestroyExclLock(MXUserExclLock *lock); /* NULL accepted */
void MXUser_AcquireExclLock(MXUserExclLock *lock);
void MXUser_ReleaseExclLock(MXUserExclLock *lock);
/* The lock in *lockStorage, created and published by compare-and-swap when empty. */
MXUserExclLock *MXUser_CreateSingletonExclLock(MXUserExclLock **lockStorage, const char *name,
                                               MX_Rank rank);

/* Reference count 1; a NULL name becomes "R-<creator's code address>". */
MXUserRecLock *MXUser_CreateRecLock(const char *name, MX_Rank rank);
void MXUser_DestroyRecLock(MXUserRecLock *lock); /* NULL accepted; drops one reference */
void MXUser_IncRefRecLock(MXUserRecLock *lock);
void MXUser_AcquireRecLock(MXUserRecLock *lock);
void MXUser_ReleaseRecLock(MXUserRecLock *lock);
/* False, without waiting, when another thread holds the lock. */
bool MXUser_TryAcquireRecLock(MXUserRecLock *lock);
MXUserRecLock *MXUser_CreateSingletonRecLock(MXUserRecLock **lockStorage, const char *name,
                                             MX_Rank rank);

#endif
