/*
 * file.cpp -- errno-returning file primitives, directory hierarchies and
 * rotation of a file into numbered old copies.
 *
 * Rotation never fails its caller: each step that goes wrong is logged and
 * the remaining steps still run, so a log or a service's output file keeps
 * being written whatever happened to the old copies.
 */
#include "file.h"
#include "fileInt.h"

#include "err.h"
#include "log.h"
#include "posix.h"
#include "str.h"
#include "util.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int FileDelete(const char *path, bool handleLink)
{
   (void)handleLink;
   if (path == NULL) {
      errno = EFAULT;
      return EFAULT;
   }
   return Posix_Unlink(path) == -1 ? errno : 0;
}

int File_DeleteIfExists(const char *path)
{
   int err = FileDelete(path, true);
   if (err == ENOENT) {
      err = 0;
   }
   errno = err;
   return err;
}

int File_Delete(const char *path)
{
   int err = FileDelete(path, true);
   errno = err;
   return err;
}

int FileRename(const char *oldPath, const char *newPath)
{
   return Posix_Rename(oldPath, newPath) == -1 ? errno : 0;
}

int FileRemoveDirectory(const char *path)
{
   return Posix_Rmdir(path) == -1 ? errno : 0;
}

int FileMakeDirectory(const char *path, int mode)
{
   if (path == NULL) {
      errno = EFAULT;
      return EFAULT;
   }
   return Posix_Mkdir(path, (mode_t)mode) == -1 ? errno : 0;
}

static FileType FileTypeOfMode(mode_t mode)
{
   switch (mode & S_IFMT) {
   case S_IFREG:
      return FILE_TYPE_REGULAR;
   case S_IFDIR:
      return FILE_TYPE_DIRECTORY;
   case S_IFBLK:
      return FILE_TYPE_BLOCKDEVICE;
   case S_IFCHR:
      return FILE_TYPE_CHARDEVICE;
   case S_IFLNK:
      return FILE_TYPE_SYMLINK;
   default:
      return FILE_TYPE_UNCERTAIN;
   }
}

int FileGetAttributes(const char *path, FileStatInfo *info)
{
   struct stat st;
   if (Posix_Stat(path, &st) == -1) {
      return errno;
   }
   if (info != NULL) {
      info->accessTime = st.st_atime;
      info->changeTime = st.st_ctime;
      info->modificationTime = st.st_mtime;
      info->size = (uint64_t)st.st_size;
      info->type = FileTypeOfMode(st.st_mode);
      info->mode = st.st_mode;
      info->uid = st.st_uid;
      info->gid = st.st_gid;
   }
   return 0;
}

bool File_IsDirectory(const char *path)
{
   FileStatInfo info;
   return FileGetAttributes(path, &info) == 0 && info.type == FILE_TYPE_DIRECTORY;
}

/* Creates one prefix of the hierarchy; EEXIST is fine when it is a directory. */
static int FileMakeOneLevel(const char *prefix, mode_t mode, bool *created)
{
   int err = FileMakeDirectory(prefix, (int)mode);
   *created = err == 0;
   if (err == EEXIST) {
      if (File_IsDirectory(prefix)) {
         return 0;
      }
      err = ENOTDIR;
   }
   return err;
}

bool File_CreateDirectoryHierarchyEx(const char *path, mode_t mode, char **firstCreated)
{
   if (firstCreated != NULL) {
      *firstCreated = NULL;
   }
   if (path == NULL || path[0] == '\0') {
      return true;
   }
   size_t len = strlen(path);
   char *prefix = Util_CheckedStrdup(path);
   for (size_t i = 1; i <= len; i++) {
      if (i < len && path[i] != '/') {
         continue;
      }
      prefix[i] = '\0';
      bool created;
      int err = FileMakeOneLevel(prefix, mode, &created);
      if (err != 0) {
         Log_Info("FILE: %s: Failure on '%s'. Error = %d\n", __func__, prefix, err);
         free(prefix);
         errno = err;
         return false;
      }
      if (created && firstCreated != NULL && *firstCreated == NULL) {
         *firstCreated = Util_CheckedStrdup(prefix);
      }
      prefix[i] = path[i];
   }
   free(prefix);
   return true;
}

bool File_CreateDirectoryHierarchy(const char *path, char **firstCreated)
{
   return File_CreateDirectoryHierarchyEx(path, 0777, firstCreated);
}

/* Rotation ---------------------------------------------------------------- */

void File_Rotate(const char *path, int keep, bool renumber, char **newName)
{
   if (newName != NULL) {
      *newName = NULL;
   }
   /* Only the last component has an extension: "logs.d/data" must not become "logs-0.d/data". */
   const char *slash = strrchr(path, '/');
   const char *dot = strrchr(slash != NULL ? slash : path, '.');
   const char *extension = dot != NULL ? dot : path + strlen(path);
   char *stem = Util_CheckedStrndup(path, (size_t)(extension - path));
   if (renumber) {
      FileRotateByRenumber(path, stem, extension, keep, newName);
   } else {
      FileRotateByRename(path, stem, extension, keep, newName);
   }
   free(stem);
}

/* The name of step k of the renaming rotation: the file itself, then stem-(k-1). */
static char *FileRotateStepName(const char *path, const char *stem, const char *extension, int k)
{
   if (k == 0) {
      return Util_CheckedStrdup(path);
   }
   return Str_SafeAsprintf(NULL, "%s-%d%s", stem, k - 1, extension);
}

void FileRotateByRename(const char *path, const char *stem, const char *extension, int keep,
                        char **newName)
{
   for (int k = keep; k >= 0; k--) {
      char *from = FileRotateStepName(path, stem, extension, k);
      if (k == keep) {
         int err = FileDelete(from, true);
         if (err != 0 && err != ENOENT) {
            Log_Info("FILE: %s: failed to remove %s: %s\n", "FileRotateByRename", from,
                     Err_ErrnoToString(err));
         }
      } else {
         char *to = FileRotateStepName(path, stem, extension, k + 1);
         int err = FileRename(from, to);
         if (err != 0 && err != ENOENT) {
            Log_Info("FILE: %s: rename of %s -> %s failed: %s\n", "FileRotateByRename", from, to,
                     Err_ErrnoToString(err));
         }
         if (k == 0 && err == 0 && newName != NULL) {
            *newName = to;
            to = NULL;
         }
         free(to);
      }
      free(from);
   }
}

/*
 * The number N of a name "base-N<extension>", or false. N starts with 1-9 and
 * ends exactly where the extension begins; leading zeros would give two names
 * for one number, so "app-07.log" is not an old copy.
 */
static bool FileRenumberParse(const char *name, const char *base, const char *extension,
                              uint32_t *number)
{
   size_t baseLen = strlen(base);
   size_t extLen = strlen(extension);
   size_t nameLen = strlen(name);
   if (nameLen < baseLen + 2 + extLen || strncmp(name, base, baseLen) != 0 ||
       name[baseLen] != '-' || strcmp(name + nameLen - extLen, extension) != 0) {
      return false;
   }
   const char *digits = name + baseLen + 1;
   if (*digits < '1' || *digits > '9') {
      return false;
   }
   char *end;
   errno = 0;
   unsigned long value = strtoul(digits, &end, 10);
   if (errno != 0 || end != name + nameLen - extLen || value > UINT32_MAX) {
      return false;
   }
   *number = (uint32_t)value;
   return true;
}

static int FileCompareNumbers(const void *a, const void *b)
{
   uint32_t x = *(const uint32_t *)a;
   uint32_t y = *(const uint32_t *)b;
   return x < y ? -1 : x > y;
}

void FileRotateByRenumber(const char *path, const char *stem, const char *extension, int keep,
                          char **newName)
{
   static const char *const func = "FileRotateByRenumber";
   char *fullPath = File_GetFullPath(stem);
   if (fullPath == NULL) {
      Log_Info("FILE: %s: failed to get full path for '%s'.\n", func, stem);
      return;
   }
   char *dir = NULL;
   char *base = NULL;
   File_SplitPath(fullPath, &dir, &base);
   if (base == NULL || base[0] == '\0') {
      Log_Info("FILE: %s: failed to get base name for path '%s'.\n", func, stem);
      free(dir);
      free(base);
      free(fullPath);
      return;
   }
   if (dir[0] == '\0') {
      free(dir);
      dir = Util_CheckedStrdup("/");
   }

   char **names = NULL;
   int count = File_ListDirectory(dir, &names);
   if (count < 0) {
      Log_Info("FILE: %s: failed to read the directory '%s'.\n", func, dir);
      free(dir);
      free(base);
      free(fullPath);
      return;
   }
   uint32_t *numbers = (uint32_t *)Util_CheckedCalloc((size_t)count + 1, sizeof *numbers);
   size_t found = 0;
   for (int i = 0; i < count; i++) {
      if (FileRenumberParse(names[i], base, extension, &numbers[found])) {
         found++;
      }
      free(names[i]);
   }
   free(names);
   qsort(numbers, found, sizeof *numbers, FileCompareNumbers);

   /* Numbers only grow; at the very top they are packed down to 1..count. */
   if (found > 0 && numbers[found - 1] == UINT32_MAX) {
      for (size_t i = 0; i < found; i++) {
         char *from = Str_SafeAsprintf(NULL, "%s/%s-%u%s", dir, base, numbers[i], extension);
         char *to = Str_SafeAsprintf(NULL, "%s/%s-%u%s", dir, base, (uint32_t)(i + 1), extension);
         int err = FileRename(from, to);
         if (err != 0) {
            Log_Info("FILE: %s: rename of %s -> %s failed: %s\n", func, from, to,
                     Err_ErrnoToString(err));
         } else {
            numbers[i] = (uint32_t)(i + 1);
         }
         free(from);
         free(to);
      }
   }

   /* A failed packing can leave the top number in place: there is no next one. */
   uint32_t next = found > 0 ? numbers[found - 1] + 1 : 1;
   char *to = Str_SafeAsprintf(NULL, "%s/%s-%u%s", dir, base, next, extension);
   int err = next == 0 ? EOVERFLOW : FileRename(path, to);
   if (err != 0) {
      if (err != ENOENT) {
         Log_Info("FILE: %s: rename of %s -> %s failed: %s\n", func, path, to,
                  Err_ErrnoToString(err));
      }
   } else {
      numbers[found] = next;
      if (newName != NULL) {
         *newName = to;
         to = NULL;
      }
   }
   free(to);

   /*
    * Only a successful rename added a numbered copy; deleting as if it had
    * would lose one old file more than the keep count allows.
    */
   size_t keepCount = keep > 0 ? (size_t)keep : 0;
   if (err == 0 && found + 1 > keepCount) {
      for (size_t i = 0; i < found + 1 - keepCount; i++) {
         char *old = Str_SafeAsprintf(NULL, "%s/%s-%u%s", dir, base, numbers[i], extension);
         int delErr = FileDelete(old, true);
         if (delErr != 0) {
            Log_Info("FILE: %s: failed to remove %s: %s\n", func, old, Err_ErrnoToString(delErr));
         }
         free(old);
      }
      if (keepCount == 0 && newName != NULL) {
         free(*newName); /* keeping nothing removed the file just moved, too */
         *newName = NULL;
      }
   }
   free(numbers);
   free(dir);
   free(base);
   free(fullPath);
}
