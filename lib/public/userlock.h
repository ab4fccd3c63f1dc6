/*
 * userlock.h -- named, ranked locks of the library.
 *
 * Exclusive locks have one owner; recursive locks are reference-counted and
 * may be shared. Both let the owning thread acquire again. Ranks are recorded
 * for diagnostics, never enforced.
 */
#ifndef PEVO_USERLOCK_H
#define PEVO_USERLOCK_H

#include <stdbool.h>
#include <stdint.h>

typedef uint32_t MX_Rank;
typedef struct MXUserExclLock MXUserExclLock;
typedef struct MXUserRecLock MXUserRecLock;

MXUserExclLock *MXUser_CreateExclLock(const char *name, MX_Rank rank);
void MXUser_DestroyExclLock(MXUserExclLock *lock);
void MXUser_AcquireExclLock(MXUserExclLock *lock);
void MXUser_ReleaseExclLock(MXUserExclLock *lock);
MXUserExclLock *MXUser_CreateSingletonExclLock(MXUserExclLock **lockStorage, const char *name,
                                               MX_Rank rank);

MXUserRecLock *MXUser_CreateRecLock(const char *name, MX_Rank rank);
void MXUser_DestroyRecLock(MXUserRecLock *lock);
void MXUser_IncRefRecLock(MXUserRecLock *lock);
void MXUser_AcquireRecLock(MXUserRecLock *lock);
void MXUser_ReleaseRecLock(MXUserRecLock *lock);
bool MXUser_TryAcquireRecLock(MXUserRecLock *lock);
MXUserRecLock *MXUser_CreateSingletonRecLock(MXUserRecLock **lockStorage, const char *name,
                                             MX_Rank rank);

#endif
