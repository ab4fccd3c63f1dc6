/*
 * fileDir.cpp -- listing directories and asking whether one is writable.
 *
 * A walk remembers every name it handed out, so a name is returned once even
 * when two undecodable names both become the replacement text.
 */
#include "file.h"
#include "fileInt.h"

#include "hashTable.h"
#include "log.h"
#include "posix.h"
#include "unicode.h"
#include "util.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Bucket count for each walk's name table.
#define FILE_WALK_BUCKETS 256
#define FILE_REPLACEMENT_NAME "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" /* three U+FFFD */

// Walk state from Start to End; names holds every name returned so far so that repeats can be
// suppressed.
struct WalkDirContextImpl {
   char *dirName; /* owned */
   DIR *dir;
   HashTable *names; /* keys: the names met so far, owned by the walk */
};

// Returns NULL when the directory cannot be opened; otherwise File_WalkDirectoryEnd must be called
// to close it and free the names.
WalkDirContext File_WalkDirectoryStart(const char *directory)
{
   DIR *dir = Posix_OpenDir(directory);
   if (dir == NULL) {
      return NULL;
   }
   WalkDirContext walk = (WalkDirContext)Util_CheckedCalloc(1, sizeof *walk);
   walk->dirName = Util_CheckedStrdup(directory);
   walk->dir = dir;
   walk->names = HashTable_Alloc(FILE_WALK_BUCKETS, HASH_KEY_STRING, NULL);
   return walk;
}

bool File_WalkDirectoryNext(WalkDirContext walk, char **name)
{
   for (;;) {
      // readdir returns NULL both at the end and on failure, so errno is cleared first to let
      // callers tell the two apart afterwards.
      errno = 0;
      struct dirent *entry = readdir(walk->dir);
      if (entry == NULL) {
         return false;
      }
      const char *raw = entry->d_name;
      // "." and ".." are never returned.
      if (strcmp(raw, ".") == 0 || strcmp(raw, "..") == 0) {
         continue;
      }
      char *utf8;
      // Names that are not valid in the default encoding are logged in escaped form and then
      // reported under the replacement name.
      if (Unicode_IsBufferValid(raw, -1, ENCODING_DEFAULT)) {
         utf8 = Unicode_Alloc(raw, ENCODING_DEFAULT);
      } else {
         char *escaped = Unicode_EscapeBuffer(raw, -1, ENCODING_UTF8);
         Log_Warning("%s: file '%s' in directory '%s' cannot be converted to UTF8\n", __func__,
                     escaped != NULL ? escaped : "", walk->dirName);
         free(escaped);
         utf8 = Util_CheckedStrdup(FILE_REPLACEMENT_NAME);
      }
      // Insert fails for a name already met, such as a second undecodable entry, so that entry is
      // dropped and the walk moves on.
      if (!HashTable_Insert(walk->names, utf8, NULL)) {
         free(utf8);
         continue;
      }
      // The caller gets its own copy, and the table keeps the original until End.
      if (name != NULL) {
         *name = Util_CheckedStrdup(utf8);
      }
      // errno is zeroed on success so that a loop stopping on false can read errno as the reason.
      errno = 0;
      return true;
   }
}

// Frees each key that Next inserted; End runs it before the table is freed.
static int FileFreeKey(const void *key, void *value, void *clientData)
{
   (void)value;
   (void)clientData;
   free((void *)key);
   return 0;
}

void File_WalkDirectoryEnd(WalkDirContext walk)
{
   if (walk == NULL) {
      return;
   }
   // errno is kept across cleanup so a caller can still read the result of the last Next after
   // ending the walk.
   int saved = errno;
   closedir(walk->dir);
   HashTable_ForEach(walk->names, FileFreeKey, NULL);
   HashTable_Free(walk->names);
   free(walk->dirName);
   free(walk);
   errno = saved;
}

// Fills a preallocated array, with count as the next free slot.
typedef struct FileNameCollector {
   char **names;
   size_t count;
} FileNameCollector;

static int FileCollectName(const void *key, void *value, void *clientData)
{
   (void)value;
   FileNameCollector *collector = (FileNameCollector *)clientData;
   collector->names[collector->count++] = Util_CheckedStrdup((const char *)key);
   return 0;
}

// Returns the number of distinct names, with *names a heap array of heap strings the caller frees,
// in table order rather than directory order. An empty directory gives 0 and leaves *names NULL; a
// failed open or read gives -1.
int File_ListDirectory(const char *directory, char ***names)
{
   if (names != NULL) {
      *names = NULL;
   }
   WalkDirContext walk = File_WalkDirectoryStart(directory);
   if (walk == NULL) {
      return -1;
   }
   // Draining with a NULL name only records names in the table.
   while (File_WalkDirectoryNext(walk, NULL)) {
   }
   int err = errno;
   int count = -1;
   if (err == 0) {
      count = (int)HashTable_Count(walk->names);
      if (names != NULL && count > 0) {
         FileNameCollector collector = {(char **)Util_CheckedCalloc((size_t)count, sizeof(char *)),
                                        0};
         HashTable_ForEach(walk->names, FileCollectName, &collector);
         *names = collector.names;
      }
   }
   File_WalkDirectoryEnd(walk);
   errno = err;
   return count;
}

// Asks for the supplementary group list with a growing buffer: the first call with size 0 returns,
// say, 3; after growing to 3 the next call returns 3 and the loop ends. The count is asked again
// because the list can change between calls.
static bool FileIsGroupsMember(gid_t gid)
{
   gid_t *groups = NULL;
   int size = 0;
   for (;;) {
      int count = getgroups(size, groups);
      if (count == -1) {
         Log_Warning("FILE: %s: Couldn't getgroups\n", __func__);
         free(groups);
         return false;
      }
      if (count == size) {
         break;
      }
      gid_t *grown = (gid_t *)realloc(groups, (size_t)count * sizeof *groups);
      // realloc of zero bytes may return NULL without failing, so that case is not treated as an
      // error.
      if (grown == NULL && count > 0) {
         Log_Warning("FILE: %s: Couldn't realloc\n", __func__);
         free(groups);
         return false;
      }
      groups = grown;
      size = count;
   }
   bool member = false;
   for (int i = 0; i < size && !member; i++) {
      member = groups[i] == gid;
   }
   free(groups);
   return member;
}

bool File_IsWritableDir(const char *path)
{
   FileStatInfo info;
   if (FileGetAttributes(path, &info) != 0 || info.type != FILE_TYPE_DIRECTORY) {
      return false;
   }
   uid_t euid = geteuid();
   // The effective root user is treated as able to write any directory.
   if (euid == 0) {
      return true;
   }
   mode_t writeBit, execBit;
   // Only the first matching class counts: an owner without the write bit is refused even if
   // others may write.
   if (euid == info.uid) {
      writeBit = S_IWUSR;
      execBit = S_IXUSR;
   } else if (FileIsGroupsMember(info.gid)) {
      writeBit = S_IWGRP;
      execBit = S_IXGRP;
   } else {
      writeBit = S_IWOTH;
      execBit = S_IXOTH;
   }
   // Creating entries needs both write and search permission on the directory.
   return (info.mode & writeBit) && (info.mode & execBit);
}
