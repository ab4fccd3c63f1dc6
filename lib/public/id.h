/*
 * id.h -- identity changes of the calling thread only.
 *
 * These are the raw system calls, not the C library's process-wide forms: the
 * thread that calls them changes identity and every other thread keeps its own.
 */
#ifndef PEVO_ID_H
#define PEVO_ID_H

#include <sys/types.h>

/* 0, or -1 with errno. */
int Id_SetUid(uid_t uid);
int Id_SetGid(gid_t gid);
/* (uid_t)-1 keeps a value. */
int Id_SetResUid(uid_t realUid, uid_t effectiveUid, uid_t savedUid);

/* Makes the thread's effective uid 0; returns the previous one, or (uid_t)-1 when it was 0. */
uid_t Id_EnterSuperUser(void);
/* Gives the thread's effective uid back (nothing for (uid_t)-1 or when it is already uid). */
void Id_LeaveSuperUser(uid_t uid);

#endif
