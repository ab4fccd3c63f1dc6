/*
 * fileTmp.cpp -- the safe temporary directory: one that only the caller's
 * effective uid can use.
 *
 * A directory under a shared base like /tmp is accepted only when we made it
 * or it is already ours, a real directory (not a link) with mode 0700;
 * anything else could be read or replaced by another user. Owns the cache of
 * the last answer and "getSafeTmpDirLock", held for the whole search.
 */
#include "file.h"
#include "fileInt.h"

#include "config.h"
#include "fileRandom.h"
#include "log.h"
#include "posix.h"
#include "str.h"
#include "userlock.h"
#include "util.h"
#include "utilExpand.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Prefix of every directory name made here, as in "korvel-<user>" and "korvel-<user>-<number>".
#define FILE_TMP_PRODUCT "korvel"
// Number of random names FileCreateSafeTmpDir tries before giving up.
#define FILE_TMP_ATTEMPTS 251
#define FILE_TMP_LOCK_RANK 0xf0007086
// Setgid is outside the mask, so it does not affect the 0700 check.
#define FILE_TMP_SAFE_MODE_MASK 0xbff /* setuid, sticky and the permission bits */

static MXUserExclLock *fileTmpLock;
// Third base tried by FileGetTmpDir; FileSetSystemTmpDirForTest replaces it.
static const char *fileTmpSystemDir = "/tmp";
// Validity and uid bind both cached strings to one effective uid; the shared and per-process
// answers are cached separately, and all of these are read and written only under fileTmpLock.
static bool fileTmpCacheValid;
static uid_t fileTmpCachedUid;
static char *fileTmpShared;
static char *fileTmpPerProcess;

bool FileAcceptableSafeTmpDir(const char *path, uid_t uid)
{
   // A directory created here with 0700 is accepted at once, and any error other than EEXIST
   // rejects the path.
   int err = FileMakeDirectory(path, 0700);
   if (err == 0) {
      return true;
   }
   if (err != EEXIST) {
      return false;
   }
   struct stat st;
   // lstat makes a symlink fail S_ISDIR; under the mask the mode must be exactly 0700, so 0755 or
   // 01700 fails.
   return Posix_Lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
          (st.st_mode & FILE_TMP_SAFE_MODE_MASK) == 0700;
}

static char *FileTryDir(const char *candidate)
{
   if (candidate == NULL) {
      return NULL;
   }
   // Expansion handles forms such as "~"; the expanded string is returned only when it names a
   // writable directory, and the caller then owns it.
   char *expanded = Util_ExpandString(candidate);
   if (expanded != NULL && File_IsWritableDir(expanded)) {
      return expanded;
   }
   free(expanded);
   return NULL;
}

// Bases are tried in order: configured tmpDirectory (only when useConf), TMPDIR, the system
// directory, home, the working directory, then "/". The first writable one wins.
static char *FileGetTmpDir(bool useConf)
{
   char *dir = NULL;
   if (useConf) {
      char *configured = Config_GetString(NULL, "tmpDirectory");
      dir = FileTryDir(configured);
      free(configured);
   }
   if (dir == NULL) {
      dir = FileTryDir(Posix_Getenv("TMPDIR"));
   }
   if (dir == NULL) {
      dir = FileTryDir(fileTmpSystemDir);
   }
   if (dir == NULL) {
      dir = FileTryDir("~");
   }
   if (dir == NULL) {
      char *cwd = File_Cwd(NULL);
      dir = FileTryDir(cwd);
      free(cwd);
   }
   if (dir == NULL) {
      dir = FileTryDir("/");
   }
   if (dir == NULL) {
      Log_Warning("%s: Couldn't get a temporary directory\n", __func__);
   }
   return dir;
}

static char *FileGetUserName(uid_t uid)
{
   long size = sysconf(_SC_GETPW_R_SIZE_MAX);
   if (size == -1) {
      // sysconf returns -1 when it gives no size, so a 16384-byte buffer is used instead.
      size = 16384;
   }
   if (size <= 0) {
      Log_Warning("%s: sysconf(_SC_GETPW_R_SIZE_MAX) failed.\n", __func__);
      return NULL;
   }
   char *buf = (char *)Util_CheckedMalloc((size_t)size);
   struct passwd record;
   struct passwd *found = NULL;
   char *name = NULL;
   if (Posix_GetpwuidR(uid, &record, buf, (size_t)size, &found) == 0 && found != NULL) {
      name = Util_CheckedStrdup(found->pw_name);
   } else {
      Log_Warning("%s: Unable to retrieve the user name associated with UID %u.\n", __func__,
                  (unsigned)uid);
   }
   free(buf);
   return name;
}

static char *FileGetUserIdentifier(uid_t uid, bool perProcess)
{
   char *name = FileGetUserName(uid);
   if (name == NULL) {
      Log_Warning("%s: Failed to get user name, using UID.\n", __func__);
      // Without a user name the identifier becomes "uid_<n>".
      name = Str_SafeAsprintf(NULL, "uid_%u", (unsigned)uid);
   }
   if (perProcess) {
      // A per-process identifier gets the pid appended, e.g. "<name>_4242".
      char *withPid = Str_SafeAsprintf(NULL, "%s_%u", name, (unsigned)getpid());
      free(name);
      name = withPid;
   }
   return name;
}

/* An existing base/korvel-<user>-* directory that is still safe to use. */
static char *FileFindExistingSafeTmpDir(const char *base, const char *user, uid_t uid)
{
   // Matches the names FileCreateSafeTmpDir makes for the same user identifier.
   char *prefix = Str_SafeAsprintf(NULL, "%s-%s-", FILE_TMP_PRODUCT, user);
   size_t prefixLen = strlen(prefix);
   char **names = NULL;
   int count = File_ListDirectory(base, &names);
   char *result = NULL;
   // The loop runs past the first match only to free every listed name; a negative count skips it.
   for (int i = 0; i < count; i++) {
      if (result == NULL && strncmp(names[i], prefix, prefixLen) == 0) {
         char *path = File_PathJoin(base, names[i]);
         // The first safe match in listing order wins.
         if (File_IsDirectory(path) && FileAcceptableSafeTmpDir(path, uid)) {
            result = path;
         } else {
            free(path);
         }
      }
      free(names[i]);
   }
   free(names);
   free(prefix);
   return result;
}

static char *FileCreateSafeTmpDir(const char *base, const char *user, uid_t uid)
{
   char *path = NULL;
   for (int i = 0; i < FILE_TMP_ATTEMPTS; i++) {
      free(path);
      // Each try uses a new random suffix; FileAcceptableSafeTmpDir both creates and checks, so a
      // taken or unsafe name just moves on to the next number.
      path = Str_SafeAsprintf(NULL, "%s%s%s-%s-%u", base, "/", FILE_TMP_PRODUCT, user,
                              FileSimpleRandom());
      if (FileAcceptableSafeTmpDir(path, uid)) {
         return path;
      }
   }
   // path still holds the last name tried, and is freed only after this warning prints it.
   Log_Warning("%s: Failed to create a safe temporary directory, path \"%s\". The maximum number "
               "of attempts was exceeded.\n",
               __func__, path);
   free(path);
   return NULL;
}

static char *FileSearchSafeTmpDir(bool useConf, bool perProcess, uid_t uid)
{
   char *base = FileGetTmpDir(useConf);
   if (base == NULL) {
      return NULL;
   }
   char *user = FileGetUserIdentifier(uid, perProcess);
   char *result = NULL;
   // Only the shared case tries the fixed name "korvel-<user>" first. Per-process callers go
   // straight to the numbered names, whose user part carries the pid.
   if (!perProcess) {
      result = Str_SafeAsprintf(NULL, "%s%s%s-%s", base, "/", FILE_TMP_PRODUCT, user);
      if (!FileAcceptableSafeTmpDir(result, uid)) {
         free(result);
         result = NULL;
      }
   }
   if (result == NULL) {
      result = FileFindExistingSafeTmpDir(base, user, uid);
   }
   if (result == NULL) {
      result = FileCreateSafeTmpDir(base, user, uid);
   }
   free(user);
   free(base);
   return result;
}

void FileSetSystemTmpDirForTest(const char *dir)
{
   // The pointer is stored as given, not copied, so dir must stay valid while it is in use; NULL
   // restores "/tmp".
   fileTmpSystemDir = dir != NULL ? dir : "/tmp";
}

char *FileGetSafeTmpDir(bool useConf, bool perProcess)
{
   MXUserExclLock *lock =
       MXUser_CreateSingletonExclLock(&fileTmpLock, "getSafeTmpDirLock", FILE_TMP_LOCK_RANK);
   // The lock is held through the whole search, so threads read and fill one cache in turn.
   MXUser_AcquireExclLock(lock);

   uid_t uid = geteuid();
   char **cached = perProcess ? &fileTmpPerProcess : &fileTmpShared;
   char *result = NULL;
   // A cached answer is checked again on each call; if the directory has gone or changed, a fresh
   // search runs.
   if (fileTmpCacheValid && fileTmpCachedUid == uid && *cached != NULL &&
       FileAcceptableSafeTmpDir(*cached, uid)) {
      result = Util_CheckedStrdup(*cached);
   } else {
      result = FileSearchSafeTmpDir(useConf, perProcess, uid);
      if (result != NULL) {
         // A change of effective uid empties both caches before storing, so the cached entries
         // always belong to one uid.
         if (!fileTmpCacheValid || fileTmpCachedUid != uid) {
            free(fileTmpShared);
            free(fileTmpPerProcess);
            fileTmpShared = NULL;
            fileTmpPerProcess = NULL;
            fileTmpCachedUid = uid;
            fileTmpCacheValid = true;
         }
         free(*cached);
         *cached = Util_CheckedStrdup(result);
      }
   }

   MXUser_ReleaseExclLock(lock);
   return result;
}

char *File_GetSafeTmpDir(bool useConf)
{
   // The public entry always asks for the shared directory, never the per-process one.
   return FileGetSafeTmpDir(useConf, false);
}
