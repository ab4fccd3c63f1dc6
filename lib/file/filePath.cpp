/*
 * filePath.cpp -- path strings, the working directory and full paths.
 *
 * Only '/' separates; the volume part is always empty on this platform.
 * Every result is a new heap string.
 */
#include "file.h"
#include "fileInt.h"

#include "err.h"
#include "log.h"
#include "msg.h"
#include "posix.h"
#include "str.h"
#include "unicode.h"
#include "util.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Starting size of the getcwd buffer, and the step by which it grows after each ERANGE: 1024, then
// 2048, then 3072 and so on.
#define FILE_CWD_CHUNK 1024

// NULL and the empty string are both reported as not full.
bool File_IsFullPath(const char *path)
{
   return path != NULL && path[0] == '/';
}

// Gives the new string to the caller through out, or frees it when the caller passed NULL for that
// part, so each part is allocated and disposed of either way.
static void FileGiveOrFree(char **out, char *value)
{
   if (out != NULL) {
      *out = value;
   } else {
      free(value);
   }
}

void File_SplitName(const char *path, char **volume, char **directory, char **base)
{
   const char *slash = strrchr(path, '/');
   // dirLen counts the last slash, so the directory keeps it: "a/b/c" splits into "a/b/" and "c",
   // "c" into "" and "c", and "a/" into "a/" and "".
   size_t dirLen = slash != NULL ? (size_t)(slash - path) + 1 : 0;
   FileGiveOrFree(volume, Util_CheckedStrdup(""));
   FileGiveOrFree(directory, Util_CheckedStrndup(path, dirLen));
   FileGiveOrFree(base, Util_CheckedStrdup(path + dirLen));
}

void File_SplitPath(const char *path, char **directory, char **base)
{
   const char *slash = strrchr(path, '/');
   if (slash == NULL) {
      FileGiveOrFree(directory, Util_CheckedStrdup(""));
      FileGiveOrFree(base, Util_CheckedStrdup(path));
      return;
   }
   // Unlike File_SplitName, the directory drops the last slash and any run of slashes before it:
   // "a//b" gives "a" and "b", and "/x" gives "" and "x".
   size_t dirLen = (size_t)(slash - path);
   while (dirLen > 0 && path[dirLen - 1] == '/') {
      dirLen--;
   }
   FileGiveOrFree(directory, Util_CheckedStrndup(path, dirLen));
   FileGiveOrFree(base, Util_CheckedStrdup(slash + 1));
}

char *File_StripTrailingSlashes(const char *path)
{
   char *dir = NULL;
   char *base = NULL;
   File_SplitName(path, NULL, &dir, &base);
   char *result;
   // Trims only when the path ends in a slash (empty base) and has a directory part, e.g. "a/b//"
   // becomes "a/b"; any other path comes back as an unchanged copy.
   if (base[0] == '\0' && dir[0] != '\0') {
      size_t len = strlen(dir);
      while (len > 0 && dir[len - 1] == '/') {
         len--;
      }
      dir[len] = '\0';
      result = dir;
      // Cleared so the free below does not release the string being returned.
      dir = NULL;
   } else {
      result = Util_CheckedStrdup(path);
   }
   free(dir);
   free(base);
   return result;
}

char *File_PathJoin(const char *directory, const char *name)
{
   // Trailing slashes of directory and leading slashes of name are dropped so exactly one slash
   // joins them: "a/" and "/b" give "a/b", and an empty directory gives "/b".
   size_t dirLen = strlen(directory);
   while (dirLen > 0 && directory[dirLen - 1] == '/') {
      dirLen--;
   }
   while (*name == '/') {
      name++;
   }
   return Str_SafeAsprintf(NULL, "%.*s/%s", (int)dirLen, directory, name);
}

char *File_Cwd(const char *drive)
{
   if (drive != NULL && drive[0] != '\0') {
      // The drive argument is only warned about and plays no part in the result.
      Log_Warning("FILE: %s: Drive letter %s on Linux?\n", __func__, drive);
   }
   size_t size = FILE_CWD_CHUNK;
   for (;;) {
      char *buf = (char *)Util_CheckedMalloc(size);
      // getcwd fails with ERANGE when the buffer is too small; the loop then retries with a buffer
      // one chunk larger, with no upper bound.
      if (getcwd(buf, size) != NULL) {
         char *cwd = Unicode_Alloc(buf, ENCODING_DEFAULT);
         free(buf);
         return cwd;
      }
      // errno is saved before free and logging can change it, and restored before returning so the
      // caller sees getcwd's own error.
      int err = errno;
      free(buf);
      if (err == ERANGE) {
         size += FILE_CWD_CHUNK;
         continue;
      }
      Msg_Append("@&!*@*@(msg.filePosix.getcwd)Unable to retrieve the current working directory: "
                 "%s. Check if the directory has been deleted or unmounted.\n",
                 Err_ErrnoToString(err));
      Log_Warning("FILE: %s: getcwd() failed: %s\n", __func__, Err_ErrnoToString(err));
      errno = err;
      return NULL;
   }
}

/* The longest prefix of path (cut at slashes) that exists. */
static char *FileNearestExistingAncestor(const char *path)
{
   size_t len = strlen(path);
   // At least two bytes, so the "/" or "." fallback fits even when path is empty or one character
   // long.
   char *copy = (char *)Util_CheckedMalloc(len < 2 ? 2 : len + 1);
   memcpy(copy, path, len + 1);
   // Drops the last component on each round: "a/b/c" tries "a/b/c", "a/b", then "a"; for "/x" the
   // leading slash is cut, leaving "", which ends the loop.
   while (copy[0] != '\0') {
      struct stat st;
      if (Posix_Stat(copy, &st) == 0) {
         return copy;
      }
      char *slash = strrchr(copy, '/');
      if (slash != NULL) {
         *slash = '\0';
      } else {
         copy[0] = '\0';
      }
   }
   // No prefix exists, so an absolute path falls back to "/" and a relative one to ".".
   strcpy(copy, path[0] == '/' ? "/" : ".");
   return copy;
}

// Collapses each run of slashes into one, e.g. "a//b///c" becomes "a/b/c"; the output is never
// longer than the input, so writing in place into the copy fits.
static char *FileCollapseSlashes(const char *path)
{
   char *out = Util_CheckedStrdup(path);
   char *w = out;
   for (const char *r = path; *r != '\0'; r++) {
      if (*r == '/' && w > out && w[-1] == '/') {
         continue;
      }
      *w++ = *r;
   }
   *w = '\0';
   return out;
}

char *File_GetFullPath(const char *path)
{
   char *cwd = NULL;
   // A NULL or relative path is resolved against the working directory; a NULL or empty path
   // returns that directory itself.
   if (!File_IsFullPath(path)) {
      cwd = File_Cwd(NULL);
      if (cwd == NULL) {
         return NULL;
      }
      if (path == NULL || path[0] == '\0') {
         return cwd;
      }
   }
   char *full = cwd == NULL ? Util_CheckedStrdup(path) : Str_SafeAsprintf(NULL, "%s/%s", cwd, path);
   free(cwd);

   // Succeeds only when the whole path exists, giving its canonical form.
   char *resolved = Posix_RealPath(full);
   if (resolved != NULL) {
      free(full);
      return resolved;
   }

   /* Part of the path does not exist yet: resolve what does, keep the rest. */
   char *dir = NULL;
   // full itself failed to resolve, so the ancestor search starts from its directory.
   File_SplitPath(full, &dir, NULL);
   char *ancestor = FileNearestExistingAncestor(dir);
   char *realAncestor = Posix_RealPath(ancestor);
   char *result;
   if (realAncestor != NULL) {
      // ancestor is a prefix of full as spelled, so skip cuts that prefix and the unresolved rest
      // is appended to the resolved ancestor: full "/a/b/new/f" with ancestor "/a/b" resolving to
      // "/x/b" gives "/x/b/new/f".
      size_t skip = strlen(ancestor);
      result = File_PathJoin(realAncestor, skip < strlen(full) ? full + skip : "");
   } else {
      // Even the ancestor failed to resolve, so full comes back unresolved with only its slashes
      // collapsed.
      result = FileCollapseSlashes(full);
   }
   free(realAncestor);
   free(ancestor);
   free(dir);
   free(full);
   return result;
}
