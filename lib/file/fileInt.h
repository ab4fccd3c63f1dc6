/*
 * fileInt.h -- what the parts of the file module share among themselves.
 *
 * The primitives return 0 or an errno value and never log; the lock files
 * and the temporary-directory search build on them.
 */
#ifndef PEVO_FILEINT_H
#define PEVO_FILEINT_H

#include "file.h"

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

typedef enum {
   FILE_TYPE_REGULAR = 0,
   FILE_TYPE_DIRECTORY = 1,
   FILE_TYPE_BLOCKDEVICE = 2,
   FILE_TYPE_CHARDEVICE = 3,
   FILE_TYPE_SYMLINK = 4,
   FILE_TYPE_UNCERTAIN = 7,
} FileType;

/* Filled from stat, which follows links. */
typedef struct FileStatInfo {
   int64_t accessTime;
   int64_t changeTime; /* last status change */
   int64_t modificationTime;
   uint64_t size;
   FileType type;
   mode_t mode; /* the whole st_mode */
   uid_t uid;
   gid_t gid;
} FileStatInfo;

/*
 * Removes the name. A symbolic link is removed itself, never its target,
 * whatever handleLink says: deleting through a link that someone else planted
 * would let them choose which of our files disappears.
 */
int FileDelete(const char *path, bool handleLink);
int FileRename(const char *oldPath, const char *newPath);
int FileRemoveDirectory(const char *path);
int FileMakeDirectory(const char *path, int mode);
int FileGetAttributes(const char *path, FileStatInfo *info);

char *FileGetSafeTmpDir(bool useConf, bool perProcess);
bool FileAcceptableSafeTmpDir(const char *path, uid_t uid);
/* Tests only: the directory tried after TMPDIR instead of "/tmp"; NULL restores it. */
void FileSetSystemTmpDirForTest(const char *dir);

void FileRotateByRename(const char *path, const char *stem, const char *extension, int keep,
                        char **newName);
void FileRotateByRenumber(const char *path, const char *stem, const char *extension, int keep,
                          char **newName);

#endif
