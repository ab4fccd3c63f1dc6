/*
 * fileLockDeps.h -- what the file handles need from the lock files: taking
 * and releasing the advisory lock of a path.
 */
#ifndef PEVO_FILE_LOCK_DEPS_H
#define PEVO_FILE_LOCK_DEPS_H

#include <stdbool.h>
#include <stdint.h>

typedef struct FileLockToken FileLockToken;
typedef struct MsgList MsgList;

/* A token, or NULL with *err set (EAGAIN when the wait limit ran out). */
FileLockToken *FileLock_Lock(const char *filePath, bool readOnly, uint32_t msecMaxWaitTime,
                             int *err, MsgList **msgs);
bool FileLock_Unlock(const FileLockToken *lockToken, int *err, MsgList **msgs);

#endif
