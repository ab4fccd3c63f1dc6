/*
 * fileLock.h -- advisory locks on a file between processes and machines.
 *
 * The lock on path P is the directory P.lck, in which every holder and every
 * waiter keeps a member file; holders are ordered by ticket (Lamport's bakery)
 * and may be shared or exclusive. Members of dead local processes are thrown
 * away on the way. Errors are errno values: EINVAL a bad path, EBUSY no
 * progress, EIO a short read or write, EAGAIN the wait limit ran out.
 */
#ifndef PEVO_FILELOCK_H
#define PEVO_FILELOCK_H

#include <stdbool.h>
#include <stdint.h>

typedef struct FileLockToken FileLockToken;
typedef struct MsgList MsgList;

#define FILELOCK_WAIT_FOREVER 0xFFFFFFFFu

/*
 * A token for path, or NULL with *err set (err and msgs may be NULL). A shared
 * request (readOnly) in a directory the caller cannot write is granted without
 * any file. msecMaxWaitTime 0 never waits. Every failure also appends
 * "A file locking error (%d) has occurred: %s." to *msgs.
 */
FileLockToken *FileLock_Lock(const char *filePath, bool readOnly, uint32_t msecMaxWaitTime,
                             int *err, MsgList **msgs);
/* Releases and frees the token; false with *err set when its file could not be removed. */
bool FileLock_Unlock(FileLockToken *lockToken, int *err, MsgList **msgs);

/* This machine's id in member records: 16 characters of Base64 with '-' for '/'. */
const char *FileLock_GetMachineID(void);
/* "pid-starttime(command)", a new string; NULL when the process is gone. */
char *FileLock_GetExecutionID(int pid);
char *FileLock_GetOwnExecutionID(void);

#endif
