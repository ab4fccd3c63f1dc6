/*
 * fileIO.h -- file handles with the library's own result codes.
 *
 * A handle owns its descriptor, a copy of its name and, when opened with
 * FILEIO_LOCK_ADVISORY, the lock-file token of that name. Reads and writes
 * move whole buffers (short transfers and EINTR are retried); every call
 * keeps errno from the system call that failed.
 */
#ifndef PEVO_FILEIO_H
#define PEVO_FILEIO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef enum {
   FILEIO_SUCCESS = 0,
   FILEIO_CANCELLED = 1,
   FILEIO_ERROR = 2,
   FILEIO_OPEN_ERROR_EXIST = 3,
   FILEIO_LOCK_FAILED = 4,
   FILEIO_READ_ERROR_EOF = 5,
   FILEIO_FILE_NOT_FOUND = 6,
   FILEIO_NO_PERMISSION = 7,
   FILEIO_FILE_NAME_TOO_LONG = 8,
   FILEIO_WRITE_ERROR_FBIG = 9,
   FILEIO_WRITE_ERROR_NOSPC = 10,
   FILEIO_WRITE_ERROR_DQUOT = 11,
   FILEIO_ERROR_NOT_IMPLEMENTED = 12,
} FileIOResult;

#define FILEIO_ACCESS_READ 0x1
#define FILEIO_ACCESS_WRITE 0x2
#define FILEIO_OPEN_ACCESS_RW (FILEIO_ACCESS_READ | FILEIO_ACCESS_WRITE)
#define FILEIO_SYNC 0x4
#define FILEIO_DELETE_AFTER_OPEN 0x8
#define FILEIO_UNBUFFERED 0x10
#define FILEIO_LOCK_PREFERRED 0x20
#define FILEIO_NONBLOCK 0x80
#define FILEIO_PRIVILEGED 0x100
#define FILEIO_EXCLUSIVE_READ 0x200
#define FILEIO_EXCLUSIVE_WRITE 0x400
#define FILEIO_LOCK_MANDATORY 0x2000
#define FILEIO_APPEND 0x20000
#define FILEIO_NOFOLLOW 0x40000
#define FILEIO_LOCK_ADVISORY 0x100000
#define FILEIO_LOCK_KERNEL 0x200000
#define FILEIO_CLOSE_ON_EXEC 0x800000

typedef enum {
   FILEIO_OPEN = 0,              /* an existing file */
   FILEIO_OPEN_EMPTY = 1,        /* an existing file, truncated */
   FILEIO_OPEN_CREATE = 2,       /* open or create */
   FILEIO_OPEN_CREATE_SAFE = 3,  /* create a new file only */
   FILEIO_OPEN_CREATE_EMPTY = 4, /* create or truncate */
} FileIOOpenAction;

typedef enum {
   FILEIO_SEEK_BEGIN = 0,
   FILEIO_SEEK_CURRENT = 1,
   FILEIO_SEEK_END = 2,
} FileIOSeekOrigin;

typedef struct FileLockToken FileLockToken;

typedef struct FileIOHandle {
   int posix;                /* descriptor; -1 when the handle is invalid */
   int flags;                /* the access flags it was opened with */
   char *fileName;           /* owned copy of the name it was opened by */
   FileLockToken *lockToken; /* lock-file token, or NULL */
} FileIOHandle;

void FileIO_Invalidate(FileIOHandle *fd);
bool FileIO_IsValid(const FileIOHandle *fd);

FileIOResult FileIO_Create(FileIOHandle *fd, const char *path, int access, FileIOOpenAction action,
                           int mode);
FileIOResult FileIO_Open(FileIOHandle *fd, const char *path, int access, FileIOOpenAction action);
FileIOResult FileIO_Lock(FileIOHandle *fd, int access);
FileIOResult FileIO_Unlock(FileIOHandle *fd);

/* A length above 2^31 - 1 is a fatal internal error. */
FileIOResult FileIO_Read(FileIOHandle *fd, void *buf, size_t length, size_t *actual);
FileIOResult FileIO_Write(FileIOHandle *fd, const void *buf, size_t length, size_t *actual);
int64_t FileIO_Seek(const FileIOHandle *fd, int64_t distance, FileIOSeekOrigin origin);
bool FileIO_Truncate(FileIOHandle *fd, uint64_t length);

/* The handle is released and invalidated whatever close reports. */
FileIOResult FileIO_Close(FileIOHandle *fd);
FileIOResult FileIO_CloseAndDelete(FileIOHandle *fd);

/* "@&!*@*@(msg.fileio.x)Text", and the same text without its id. */
const char *FileIO_MsgError(FileIOResult status);
const char *FileIO_ErrorText(FileIOResult status);

#endif
