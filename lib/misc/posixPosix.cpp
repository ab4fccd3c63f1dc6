/*
 * The Posix wrappers: UTF-8 in and out, the current encoding at the system-call
 * boundary. errno is always the C call's own: the converted copies are freed
 * with errno saved around the free.
 */
#include "posix.h"

#include "hashTable.h"
#include "panic.h"
#include "str.h"
#include "unicode.h"
#include "util.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const size_t POSIX_READLINK_FIRST_SIZE = 2048;
static const size_t POSIX_READLINK_STEP = 1024;
static const size_t POSIX_REALPATH_SIZE = 4096;

// Frees with errno saved, so a wrapper can release its converted copies after the system call and
// still hand back that call's errno, or the ERANGE set by a failed conversion.
static void PosixFree(void *p)
{
   int savedErrno = errno;
   free(p);
   errno = savedErrno;
}

/* False with errno ERANGE when the string has no form in the current encoding. */
static bool PosixConvertToCurrent(const char *in, char **out)
{
   // A NULL input counts as converted and stays NULL, so the system call itself receives the null
   // pointer.
   if (in == NULL) {
      *out = NULL;
      return true;
   }
   // A successful conversion may still change errno, so the caller's value is put back; only a
   // failure sets ERANGE.
   int savedErrno = errno;
   *out = (char *)Unicode_GetAllocBytes(in, ENCODING_DEFAULT);
   if (*out == NULL) {
      errno = ERANGE;
      return false;
   }
   errno = savedErrno;
   return true;
}

// Turns a string in the current encoding into a UTF-8 allocation, returning whatever Unicode_Alloc
// gives, with errno left as it was.
static char *PosixToUtf8(const char *current)
{
   int savedErrno = errno;
   char *utf8 = Unicode_Alloc(current, ENCODING_DEFAULT);
   errno = savedErrno;
   return utf8;
}

// The mode argument is read only when O_CREAT is set; otherwise the call has no third argument to
// read, and open gets 0.
int Posix_Open(const char *pathName, int flags, ...)
{
   mode_t mode = 0;
   if ((flags & O_CREAT) != 0) {
      va_list args;
      va_start(args, flags);
      // A mode_t passed through the ellipsis is promoted to int, so it is read as int and cast
      // back.
      mode = (mode_t)va_arg(args, int);
      va_end(args);
   }
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return -1;
   }
   int fd = open(path, flags, mode);
   PosixFree(path);
   return fd;
}

FILE *Posix_Fopen(const char *pathName, const char *mode)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return NULL;
   }
   FILE *stream = fopen(path, mode);
   PosixFree(path);
   return stream;
}

// Formats in UTF-8 first, then converts the whole text and prints it through "%s", so the
// converted text is never read as a format; the count returned is fprintf's, in bytes of the
// current encoding.
int Posix_Fprintf(FILE *stream, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   char *utf8 = Str_Vasprintf(NULL, format, args);
   va_end(args);
   if (utf8 == NULL) {
      return -1;
   }
   char *text;
   bool converted = PosixConvertToCurrent(utf8, &text);
   // Freed before the check, so both the success and the ERANGE path release it; PosixFree keeps
   // that ERANGE.
   PosixFree(utf8);
   if (!converted) {
      return -1;
   }
   int result = fprintf(stream, "%s", text);
   PosixFree(text);
   return result;
}

int Posix_Stat(const char *pathName, struct stat *statBuf)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return -1;
   }
   int result = stat(path, statBuf);
   PosixFree(path);
   return result;
}

int Posix_Lstat(const char *pathName, struct stat *statBuf)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return -1;
   }
   int result = lstat(path, statBuf);
   PosixFree(path);
   return result;
}

int Posix_Rename(const char *fromPathName, const char *toPathName)
{
   char *from;
   char *to;
   if (!PosixConvertToCurrent(fromPathName, &from)) {
      return -1;
   }
   // When the second name cannot be converted, the first copy is released before returning -1 with
   // ERANGE.
   if (!PosixConvertToCurrent(toPathName, &to)) {
      PosixFree(from);
      return -1;
   }
   int result = rename(from, to);
   PosixFree(from);
   PosixFree(to);
   return result;
}

int Posix_Unlink(const char *pathName)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return -1;
   }
   int result = unlink(path);
   PosixFree(path);
   return result;
}

int Posix_Rmdir(const char *pathName)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return -1;
   }
   int result = rmdir(path);
   PosixFree(path);
   return result;
}

int Posix_Mkdir(const char *pathName, mode_t mode)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return -1;
   }
   int result = mkdir(path, mode);
   PosixFree(path);
   return result;
}

FILE *Posix_Popen(const char *command, const char *mode)
{
   char *converted;
   if (!PosixConvertToCurrent(command, &converted)) {
      return NULL;
   }
   FILE *stream = popen(converted, mode);
   PosixFree(converted);
   return stream;
}

DIR *Posix_OpenDir(const char *pathName)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return NULL;
   }
   DIR *dir = opendir(path);
   PosixFree(path);
   return dir;
}

char *Posix_RealPath(const char *pathName)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return NULL;
   }
   // realpath writes the resolved name here; only that name is converted to UTF-8, and a failure
   // answers NULL with realpath's errno.
   char resolved[POSIX_REALPATH_SIZE];
   char *ok = realpath(path, resolved);
   PosixFree(path);
   return ok == NULL ? NULL : PosixToUtf8(resolved);
}

char *Posix_ReadLink(const char *pathName)
{
   char *path;
   if (!PosixConvertToCurrent(pathName, &path)) {
      return NULL;
   }
   char *result = NULL;
   /* readlink does not say whether it cut the target: grow until it fits with room to spare. */
   for (size_t size = POSIX_READLINK_FIRST_SIZE;; size += POSIX_READLINK_STEP) {
      char *buf = (char *)Util_CheckedMalloc(size);
      ssize_t length = readlink(path, buf, size);
      // -1 ends the loop with a NULL result and readlink's errno.
      if (length == -1) {
         PosixFree(buf);
         break;
      }
      if ((size_t)length < size) {
         // readlink adds no terminator; length < size leaves room for one.
         buf[length] = '\0';
         result = PosixToUtf8(buf);
         PosixFree(buf);
         break;
      }
      PosixFree(buf);
   }
   PosixFree(path);
   return result;
}

/*
 * The environment cache. A value handed out must stay valid while callers hold
 * it, so a record keeps the value before the current one and frees a value
 * only when a second change pushes it out.
 */
typedef struct PosixEnvEntry {
   // The value lookups answer now; the one it replaced stays allocated for callers still holding
   // it.
   std::atomic<char *> currentValue;
   std::atomic<char *> previousValue;
} PosixEnvEntry;

/* Variable name -> its entry; entries are never freed, so returned values stay valid. */
static HashTable *posixEnvCache;

// Reads the variable in the current encoding, converts the value to UTF-8 and files it under the
// UTF-8 name, so the pointer outlives the call; NULL when the name cannot be converted or is
// unset.
const char *Posix_Getenv(const char *name)
{
   char *rawName;
   if (!PosixConvertToCurrent(name, &rawName)) {
      return NULL;
   }
   const char *rawValue = getenv(rawName);
   PosixFree(rawName);
   if (rawValue == NULL) {
      return NULL;
   }
   char *value = PosixToUtf8(rawValue);

   // Repeats whenever another thread inserted the name or swapped the value first.
   for (;;) {
      // The table is made on the first call and stored in posixEnvCache; keys are copied, so name
      // need not outlive the call.
      HashTable *cache = HashTable_AllocLazy(
          &posixEnvCache, 128, HASH_KEY_STRING | HASH_FLAG_ATOMIC | HASH_FLAG_COPY_KEY, NULL);
      void *found;
      PosixEnvEntry *entry;
      if (HashTable_Lookup(cache, name, &found)) {
         entry = (PosixEnvEntry *)found;
      } else {
         entry = new PosixEnvEntry;
         entry->currentValue = value;
         entry->previousValue = NULL;
         // LookupOrInsert answers the entry stored under the name, which is ours only if ours went
         // in.
         if (HashTable_LookupOrInsert(cache, name, entry) == entry) {
            return value;
         }
         delete entry; /* another thread inserted the name first */
         continue;
      }

      char *cached = entry->currentValue.load();
      // An unchanged value frees the fresh copy and answers the cached pointer, so repeated calls
      // allocate nothing that stays.
      if (strcmp(cached, value) == 0) {
         PosixFree(value);
         return cached;
      }
      // Fails when another thread changed currentValue after the load; the loop then starts again
      // from the lookup.
      if (!entry->currentValue.compare_exchange_strong(cached, value)) {
         continue;
      }
      // The replaced value becomes previousValue and the one before it is freed: after values A, B
      // then C, A is freed and B kept, so a pointer stays good until two later changes.
      PosixFree(entry->previousValue.exchange(cached));
      return value;
   }
}

// One record reused by every call: each call frees the strings of the previous one, so an earlier
// result is stale after the next call.
static struct passwd posixPasswd;

static struct passwd *PosixGetpwEnt(struct passwd *pw)
{
   if (pw == NULL) {
      return NULL;
   }
   int savedErrno = errno;
   // On the first call the static record is zero-filled, so these free NULL pointers.
   free(posixPasswd.pw_passwd);
   free(posixPasswd.pw_dir);
   free(posixPasswd.pw_name);
   free(posixPasswd.pw_gecos);
   free(posixPasswd.pw_shell);
   posixPasswd.pw_uid = pw->pw_uid;
   posixPasswd.pw_gid = pw->pw_gid;
   posixPasswd.pw_passwd = PosixToUtf8(pw->pw_passwd);
   posixPasswd.pw_dir = PosixToUtf8(pw->pw_dir);
   posixPasswd.pw_name = PosixToUtf8(pw->pw_name);
   posixPasswd.pw_gecos = PosixToUtf8(pw->pw_gecos);
   posixPasswd.pw_shell = PosixToUtf8(pw->pw_shell);
   errno = savedErrno;
   return &posixPasswd;
}

struct passwd *Posix_Getpwnam(const char *name)
{
   char *rawName;
   if (!PosixConvertToCurrent(name, &rawName)) {
      return NULL;
   }
   struct passwd *pw = getpwnam(rawName);
   PosixFree(rawName);
   return PosixGetpwEnt(pw);
}

struct passwd *Posix_Getpwuid(uid_t uid)
{
   return PosixGetpwEnt(getpwuid(uid));
}

void Posix_Endpwent(void)
{
   endpwent();
}

/* Re-packs the record's strings as UTF-8 from the start of buf: 0, or ERANGE. */
static int PosixCopyPasswdToBuffer(struct passwd *pw, char *buf, size_t size)
{
   // Pointers to the five string fields, so each can be redirected to its copy in buf.
   char **fields[] = {&pw->pw_name, &pw->pw_passwd, &pw->pw_gecos, &pw->pw_dir, &pw->pw_shell};
   const size_t count = sizeof fields / sizeof fields[0];
   char *utf8[count];

   /* Convert them all first: the originals live in the same buffer. */
   for (size_t i = 0; i < count; i++) {
      // A field whose conversion gives NULL is skipped below and keeps its pointer.
      utf8[i] = PosixToUtf8(*fields[i]);
   }

   int result = 0;
   size_t used = 0;
   for (size_t i = 0; i < count; i++) {
      if (utf8[i] == NULL) {
         continue;
      }
      size_t length = strlen(utf8[i]) + 1;
      // used never exceeds size, so the subtraction cannot wrap. With size 10, used 7 and length
      // 4, the copy stops with ERANGE, leaving the fields already copied pointing into buf.
      if (length > size - used) {
         result = ERANGE;
         break;
      }
      memcpy(buf + used, utf8[i], length);
      *fields[i] = buf + used;
      used += length;
   }

   for (size_t i = 0; i < count; i++) {
      PosixFree(utf8[i]);
   }
   return result;
}

// Uses getpwnam_r's convention: the error number is returned and *result is NULL when nothing is
// found. An unconvertible name gives ERANGE, and a missing user skips the repacking.
int Posix_Getpwnam_r(const char *name, struct passwd *pw, char *buf, size_t size,
                     struct passwd **result)
{
   char *rawName;
   if (!PosixConvertToCurrent(name, &rawName)) {
      *result = NULL;
      return errno;
   }
   int error = getpwnam_r(rawName, pw, buf, size, result);
   PosixFree(rawName);
   if (error != 0 || *result == NULL) {
      return error;
   }
   // UTF-8 can be longer than the original, so a buffer big enough for getpwnam_r may still end in
   // ERANGE with *result set to NULL.
   error = PosixCopyPasswdToBuffer(pw, buf, size);
   if (error != 0) {
      *result = NULL;
   }
   return error;
}

int Posix_GetpwuidR(uid_t uid, struct passwd *pw, char *buf, size_t size, struct passwd **result)
{
   int error = getpwuid_r(uid, pw, buf, size, result);
   if (error != 0 || *result == NULL) {
      return error;
   }
   error = PosixCopyPasswdToBuffer(pw, buf, size);
   if (error != 0) {
      *result = NULL;
   }
   return error;
}
