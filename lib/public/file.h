/*
 * file.h -- files and directories by UTF-8 path.
 *
 * Deletion, directory creation and attributes return errno values; path
 * strings are split and joined without touching the disk; File_Rotate moves a
 * file aside into numbered old copies; File_GetSafeTmpDir finds a directory
 * only the caller's effective uid can use. Every returned string is a new
 * heap string the caller frees.
 */
#ifndef PEVO_FILE_H
#define PEVO_FILE_H

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

/* Deletes the name itself, never the target of a symbolic link.
 * ENOENT counts as success. The result is also left in errno. */
int File_DeleteIfExists(const char *path);
/* The same, without the ENOENT exception. */
int File_Delete(const char *path);

bool File_IsDirectory(const char *path);
/* Creates every missing directory of path with mode (the umask still
 * applies); *firstCreated, when asked for, is the first one made (or NULL). */
bool File_CreateDirectoryHierarchyEx(const char *path, mode_t mode, char **firstCreated);
bool File_CreateDirectoryHierarchy(const char *path, char **firstCreated); /* mode 0777 */

/*
 * Moves path aside so that at most keep old copies remain. Renaming mode:
 * stem-0.ext (newest) ... stem-(keep-1).ext. Renumbering mode: stem-N.ext
 * with N only growing. Failures are logged, never returned. *newName, when
 * asked for, is the name the current file now has, or NULL.
 */
void File_Rotate(const char *path, int keep, bool renumber, char **newName);

/* Path strings. */
bool File_IsFullPath(const char *path);
void File_SplitName(const char *path, char **volume, char **directory, char **base);
void File_SplitPath(const char *path, char **directory, char **base);
char *File_StripTrailingSlashes(const char *path);
char *File_PathJoin(const char *directory, const char *name);
char *File_Cwd(const char *drive);
char *File_GetFullPath(const char *path);

/* Directories. The names come in no particular order. */
int File_ListDirectory(const char *directory, char ***names);
typedef struct WalkDirContextImpl *WalkDirContext;
WalkDirContext File_WalkDirectoryStart(const char *directory);
/* False at the end (errno 0) or on an error (errno set). */
bool File_WalkDirectoryNext(WalkDirContext walk, char **name);
void File_WalkDirectoryEnd(WalkDirContext walk);
bool File_IsWritableDir(const char *path);

/* A directory of mode 0700 owned by the effective uid, under TMPDIR or /tmp. */
char *File_GetSafeTmpDir(bool useConf);

#endif
