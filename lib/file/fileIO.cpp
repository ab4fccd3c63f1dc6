/*
 * fileIO.cpp -- file handles with result codes, access flags and optional
 * advisory locking through the lock files.
 *
 * A handle owns its descriptor, its name and its lock token; every path out
 * of FileIO_Create and FileIO_Close releases all three together, so a failed
 * open leaves nothing behind.
 */
#include "fileIO.h"
#include "fileInt.h"

#include "err.h"
#include "fileLock.h"
#include "hostinfo.h"
#include "id.h"
#include "log.h"
#include "panic.h"
#include "posix.h"
#include "util.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// How long, in milliseconds, the advisory lock request may wait; it is passed to FileLock_Lock.
#define FILEIO_LOCK_WAIT_MSEC 3500

/* Open flags that only the hypervisor kernel knows. */
#define FILEIO_KERNEL_OPEN_LOCK 0x200000
// These are added to the open flags only when HostType_OSIsQuellix is true, in FileIOOpenFlags.
#define FILEIO_KERNEL_OPEN_MULTIWRITER 0x8000000
#define FILEIO_KERNEL_OPEN_EXCLUSIVE 0x10000000
#define FILEIO_KERNEL_ACCESS_MULTIWRITER 0x8000
#define FILEIO_KERNEL_ACCESS_SWMR 0x4000
#define FILEIO_KERNEL_ACCESS_PASSTHROUGH 0x400000

// Zeroes the whole handle and marks it closed with posix -1; the name and the lock token are
// dropped without being freed, so call it only on a handle that holds neither.
void FileIO_Invalidate(FileIOHandle *fd)
{
   memset(fd, 0, sizeof *fd);
   fd->posix = -1;
}

// A handle is valid exactly when it holds a descriptor.
bool FileIO_IsValid(const FileIOHandle *fd)
{
   return fd->posix != -1;
}

// Errors not listed here become the generic FILEIO_ERROR, the only result that the open paths log.
static FileIOResult FileIOErrnoToResult(int error)
{
   switch (error) {
   case EEXIST:
      return FILEIO_OPEN_ERROR_EXIST;
   case ENOENT:
      return FILEIO_FILE_NOT_FOUND;
   case EACCES:
      return FILEIO_NO_PERMISSION;
   case ENAMETOOLONG:
      return FILEIO_FILE_NAME_TOO_LONG;
   case EFBIG:
      return FILEIO_WRITE_ERROR_FBIG;
   case ENOSPC:
      return FILEIO_WRITE_ERROR_NOSPC;
   case EDQUOT:
      return FILEIO_WRITE_ERROR_DQUOT;
   default:
      return FILEIO_ERROR;
   }
}

/* The two "preferred" kinds of lock become the one this host really has. */
static int FileIOResolveLockBits(int access)
{
   // For example, LOCK_PREFERRED on a host that is not Quellix becomes LOCK_ADVISORY, and
   // MANDATORY always becomes LOCK_KERNEL. Resolving twice gives the same bits, so both Create and
   // Lock can call it.
   if (access & FILEIO_LOCK_MANDATORY) {
      access = (access & ~FILEIO_LOCK_MANDATORY) | FILEIO_LOCK_KERNEL;
   }
   if (access & FILEIO_LOCK_PREFERRED) {
      access &= ~FILEIO_LOCK_PREFERRED;
      access |= HostType_OSIsQuellix() ? FILEIO_LOCK_KERNEL : FILEIO_LOCK_ADVISORY;
   }
   return access;
}

// Needs fd->fileName set; on success the token is stored in the handle for FileIO_Unlock to
// release.
FileIOResult FileIO_Lock(FileIOHandle *fd, int access)
{
   access = FileIOResolveLockBits(access);
   if (access & FILEIO_LOCK_KERNEL) {
      /* Only the hypervisor kernel holds such locks, and only through its own open. */
      return FILEIO_LOCK_FAILED;
   }
   // With no lock bit left, success means nothing was locked.
   if (!(access & FILEIO_LOCK_ADVISORY)) {
      return FILEIO_SUCCESS;
   }
   int err = 0;
   // The flag is true only for handles opened without write access.
   fd->lockToken = FileLock_Lock(fd->fileName, (access & FILEIO_ACCESS_WRITE) == 0,
                                 FILEIO_LOCK_WAIT_MSEC, &err, NULL);
   if (fd->lockToken != NULL) {
      return FILEIO_SUCCESS;
   }
   Log_Warning("FILE: %s on '%s' failed: %s\n", __func__, fd->fileName, Err_ErrnoToString(err));
   errno = err;
   switch (err) {
   case ENOENT:
      return FILEIO_FILE_NOT_FOUND;
   case EACCES:
      return FILEIO_NO_PERMISSION;
   case EROFS:
      return FILEIO_LOCK_FAILED;
   case ENAMETOOLONG:
      return FILEIO_FILE_NAME_TOO_LONG;
   default:
      return FILEIO_ERROR;
   }
}

FileIOResult FileIO_Unlock(FileIOHandle *fd)
{
   // With no token held, unlocking is a success that does nothing.
   FileIOResult result = FILEIO_SUCCESS;
   if (fd->lockToken != NULL) {
      int err = 0;
      if (!FileLock_Unlock(fd->lockToken, &err, NULL)) {
         Log_Warning("FILE: %s on '%s' failed: %s\n", __func__, fd->fileName,
                     Err_ErrnoToString(err));
         result = FILEIO_ERROR;
      }
      // The token is dropped even when unlocking failed, so a later Unlock or Close does not try
      // it again.
      fd->lockToken = NULL;
   }
   return result;
}

static int FileIOOpenFlags(int access, FileIOOpenAction action)
{
   int flags = 0;
   // Both access bits are needed for O_RDWR; write alone gives O_WRONLY, and neither gives
   // O_RDONLY.
   if ((access & FILEIO_OPEN_ACCESS_RW) == FILEIO_OPEN_ACCESS_RW) {
      flags |= O_RDWR;
   } else if (access & FILEIO_ACCESS_WRITE) {
      flags |= O_WRONLY;
   } else {
      flags |= O_RDONLY;
   }
   if (access & FILEIO_SYNC) {
      flags |= O_SYNC;
   }
   if (access & FILEIO_UNBUFFERED) {
      flags |= O_DIRECT;
   }
   if (access & FILEIO_NONBLOCK) {
      flags |= O_NONBLOCK;
   }
   // O_EXCL comes only from both exclusive bits together; either bit alone adds nothing here.
   if ((access & (FILEIO_EXCLUSIVE_READ | FILEIO_EXCLUSIVE_WRITE)) ==
       (FILEIO_EXCLUSIVE_READ | FILEIO_EXCLUSIVE_WRITE)) {
      flags |= O_EXCL;
   }
   if (access & FILEIO_APPEND) {
      flags |= O_APPEND;
   }
   if (access & FILEIO_NOFOLLOW) {
      flags |= O_NOFOLLOW;
   }
   // At most one kernel open mode is added, chosen in the order multiwriter, single writer, kernel
   // lock, and otherwise the pass-through bit is copied as it is.
   if (HostType_OSIsQuellix()) {
      if (access & FILEIO_KERNEL_ACCESS_MULTIWRITER) {
         flags |= FILEIO_KERNEL_OPEN_MULTIWRITER;
      } else if (access & FILEIO_KERNEL_ACCESS_SWMR) {
         flags |= FILEIO_KERNEL_OPEN_EXCLUSIVE;
      } else if (access & FILEIO_LOCK_KERNEL) {
         flags |= FILEIO_KERNEL_OPEN_LOCK;
      } else {
         flags |= access & FILEIO_KERNEL_ACCESS_PASSTHROUGH;
      }
   }
   // For example, FILEIO_OPEN_CREATE_SAFE adds O_CREAT|O_EXCL, so an existing file fails with
   // EEXIST and Create returns FILEIO_OPEN_ERROR_EXIST.
   switch (action) {
   case FILEIO_OPEN:
      break;
   case FILEIO_OPEN_EMPTY:
      flags |= O_TRUNC;
      break;
   case FILEIO_OPEN_CREATE:
      flags |= O_CREAT;
      break;
   case FILEIO_OPEN_CREATE_SAFE:
      flags |= O_CREAT | O_EXCL;
      break;
   case FILEIO_OPEN_CREATE_EMPTY:
      flags |= O_CREAT | O_TRUNC;
      break;
   }
   if (access & FILEIO_CLOSE_ON_EXEC) {
      flags |= O_CLOEXEC;
   }
   return flags;
}

/* Releases whatever a failed create holds, keeping the errno that failed it. */
static FileIOResult FileIOCreateFailed(FileIOHandle *fd, FileIOResult result)
{
   // errno is saved first because close and the unlock path may overwrite it.
   int saved = errno;
   // Each release checks what is actually held, so the same cleanup serves failures both before
   // and after the open.
   if (fd->posix != -1) {
      close(fd->posix);
      fd->posix = -1;
   }
   FileIO_Unlock(fd);
   free(fd->fileName);
   FileIO_Invalidate(fd);
   errno = saved;
   return result;
}

FileIOResult FileIO_Create(FileIOHandle *fd, const char *path, int access, FileIOOpenAction action,
                           int mode)
{
   // The handle is invalidated first so that every failure path below sees posix -1 and no token,
   // and frees only what was set.
   FileIO_Invalidate(fd);
   if (path == NULL) {
      errno = EFAULT;
      return FILEIO_ERROR;
   }
   access = FileIOResolveLockBits(access);
   // The name is stored before locking because FileIO_Lock locks by fd->fileName.
   fd->fileName = Util_CheckedStrdup(path);

   // The advisory lock is taken before the file is opened, so a refused lock fails the create with
   // nothing open.
   if (access & FILEIO_LOCK_ADVISORY) {
      FileIOResult result = FileIO_Lock(fd, access);
      if (result != FILEIO_SUCCESS) {
         return FileIOCreateFailed(fd, result);
      }
   }

   int flags = FileIOOpenFlags(access, action);
   // flags keeps the resolved access bits, not the open flags.
   fd->flags = access;

   uid_t uid = (uid_t)-1;
   if (access & FILEIO_PRIVILEGED) {
      // Id_EnterSuperUser returns -1 when the process is already root, and Id_LeaveSuperUser then
      // does nothing.
      uid = Id_EnterSuperUser();
   }
   int descriptor = Posix_Open(path, flags, mode);
   // errno is read straight after the open because leaving superuser may change it.
   int openErr = errno;
   if (access & FILEIO_PRIVILEGED) {
      Id_LeaveSuperUser(uid);
   }
   if (descriptor == -1) {
      FileIOResult result = FileIOErrnoToResult(openErr);
      if (result == FILEIO_ERROR) {
         Log_Info("FILE:open error on %s: %s\n", path, Err_ErrnoToString(openErr));
      }
      errno = openErr;
      return FileIOCreateFailed(fd, result);
   }
   fd->posix = descriptor;

   // Unlinking after the open removes the name while the descriptor stays usable; if the unlink
   // fails, the whole create fails and the descriptor is closed.
   if ((access & FILEIO_DELETE_AFTER_OPEN) && Posix_Unlink(path) == -1) {
      int unlinkErr = errno;
      FileIOResult result = FileIOErrnoToResult(unlinkErr);
      if (result == FILEIO_ERROR) {
         Log_Info("FILE:unlink error on %s: %s\n", path, Err_ErrnoToString(unlinkErr));
      }
      errno = unlinkErr;
      return FileIOCreateFailed(fd, result);
   }
   return FILEIO_SUCCESS;
}

FileIOResult FileIO_Open(FileIOHandle *fd, const char *path, int access, FileIOOpenAction action)
{
   // The 0600 mode matters only for actions that create the file.
   return FileIO_Create(fd, path, access, action, 0600);
}

// Reads until length bytes arrive, retrying on EINTR. A short file counts as an error: asking for
// 10 bytes with 4 left gives actual 4 and FILEIO_READ_ERROR_EOF.
FileIOResult FileIO_Read(FileIOHandle *fd, void *buf, size_t length, size_t *actual)
{
   VERIFY(length <= INT_MAX);
   size_t done = 0;
   FileIOResult result = FILEIO_SUCCESS;
   while (done < length) {
      ssize_t n = read(fd->posix, (char *)buf + done, length - done);
      if (n == -1) {
         if (errno == EINTR) {
            continue;
         }
         result = FileIOErrnoToResult(errno);
         break;
      }
      if (n == 0) {
         result = FILEIO_READ_ERROR_EOF;
         break;
      }
      done += (size_t)n;
   }
   if (actual != NULL) {
      *actual = done;
   }
   return result;
}

// Writes until all bytes are out, retrying on EINTR; on error actual holds the bytes already
// written, and ENOSPC, for example, maps to FILEIO_WRITE_ERROR_NOSPC.
FileIOResult FileIO_Write(FileIOHandle *fd, const void *buf, size_t length, size_t *actual)
{
   VERIFY(length <= INT_MAX);
   size_t done = 0;
   FileIOResult result = FILEIO_SUCCESS;
   while (done < length) {
      ssize_t n = write(fd->posix, (const char *)buf + done, length - done);
      if (n == -1) {
         if (errno == EINTR) {
            continue;
         }
         result = FileIOErrnoToResult(errno);
         break;
      }
      done += (size_t)n;
   }
   if (actual != NULL) {
      *actual = done;
   }
   return result;
}

int64_t FileIO_Seek(const FileIOHandle *fd, int64_t distance, FileIOSeekOrigin origin)
{
   static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
   // The unsigned cast also rejects negative origins before they index whence.
   if ((unsigned)origin > FILEIO_SEEK_END) {
      errno = EINVAL;
      return -1;
   }
   // Returns the new offset, or -1 with errno set by lseek.
   return lseek(fd->posix, (off_t)distance, whence[origin]);
}

bool FileIO_Truncate(FileIOHandle *fd, uint64_t length)
{
   // Gives false on failure, with errno left by ftruncate.
   return ftruncate(fd->posix, (off_t)length) == 0;
}

FileIOResult FileIO_Close(FileIOHandle *fd)
{
   // The close result is taken before unlocking and freeing, which may change errno; the handle is
   // invalidated whatever close returned.
   int err = close(fd->posix) == -1 ? errno : 0;
   FileIO_Unlock(fd);
   free(fd->fileName);
   FileIO_Invalidate(fd);
   errno = err;
   return err == 0 ? FILEIO_SUCCESS : FILEIO_ERROR;
}

FileIOResult FileIO_CloseAndDelete(FileIOHandle *fd)
{
   // The name is copied because FileIO_Close frees fd->fileName. A file already gone counts as
   // deleted, and nothing is deleted when the close failed.
   char *name = Util_CheckedStrdup(fd->fileName);
   FileIOResult result = FileIO_Close(fd);
   if (result == FILEIO_SUCCESS && File_DeleteIfExists(name) != 0) {
      result = FILEIO_ERROR;
   }
   free(name);
   return result;
}

// Every returned string puts a marker and a message id before the text; codes that match no case
// are logged and get a fallback text.
const char *FileIO_MsgError(FileIOResult status)
{
   switch (status) {
   case FILEIO_SUCCESS:
      return "@&!*@*@(msg.fileio.success)Success";
   case FILEIO_CANCELLED:
      return "@&!*@*@(msg.fileio.cancel)The operation was cancelled by the user";
   case FILEIO_ERROR:
      return "@&!*@*@(msg.fileio.generic)Error";
   case FILEIO_OPEN_ERROR_EXIST:
      return "@&!*@*@(msg.fileio.exists)The file already exists";
   case FILEIO_LOCK_FAILED:
      return "@&!*@*@(msg.fileio.lock)Failed to lock the file";
   case FILEIO_READ_ERROR_EOF:
      return "@&!*@*@(msg.fileio.eof)Tried to read beyond the end of the file";
   case FILEIO_FILE_NOT_FOUND:
      return "@&!*@*@(msg.fileio.notfound)Could not find the file";
   case FILEIO_NO_PERMISSION:
      return "@&!*@*@(msg.fileio.noPerm)Insufficient permission to access the file";
   case FILEIO_FILE_NAME_TOO_LONG:
      return "@&!*@*@(msg.fileio.namelong)The file name is too long";
   case FILEIO_WRITE_ERROR_FBIG:
      return "@&!*@*@(msg.fileio.fBig)The file is too large";
   case FILEIO_WRITE_ERROR_NOSPC:
      return "@&!*@*@(msg.fileio.noSpc)There is no space left on the device";
   case FILEIO_WRITE_ERROR_DQUOT:
      return "@&!*@*@(msg.fileio.dQuot)There is no space left on the device";
   case FILEIO_ERROR_NOT_IMPLEMENTED:
      NOT_IMPLEMENTED();
   }
   Log_Warning("%s: bad code %d\n", __func__, (int)status);
   return "@&!*@*@(msg.fileio.unknown)Unknown error";
}

const char *FileIO_ErrorText(FileIOResult status)
{
   const char *text = FileIO_MsgError(status);
   // Strips the marker and the id: "@&!*@*@(msg.fileio.eof)Tried to read beyond the end of the
   // file" gives the text after ')', and a string without the marker comes back whole.
   if (strncmp(text, "@&!*@*@", 7) == 0 && text[7] == '(') {
      const char *close = strchr(text, ')');
      if (close != NULL) {
         return close + 1;
      }
   }
   return text;
}
