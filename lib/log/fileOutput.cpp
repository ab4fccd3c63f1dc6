/*
 * fileOutput.cpp -- the log output that writes the daemon's log file.
 *
 * Opens the file with a header of host facts, prefixes every line, rotates
 * by size, throttles a runaway writer (keeping its most recent lines in a
 * ring until the rate falls) and counts what a failing disk made it lose.
 * Every slot runs under the log core's lock, so the output has none of its
 * own; nothing on the write path allocates.
 */
#include "logFileOutput.h"

#include "codeset.h"
#include "err.h"
#include "file.h"
#include "fileIO.h"
#include "hostinfo.h"
#include "log.h"
#include "logFile.h"
#include "logVariables.h"
#include "panic.h"
#include "posix.h"
#include "sig.h"
#include "str.h"
#include "unicode.h"
#include "util.h"
#include "utilExpand.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define LOG_FILE_SYSTEM_AREA "/var/log/korvel"
#define LOG_FILE_PRODUCT "korvel"
#define LOG_FILE_RING_SIZE 65536
#define LOG_FILE_DRAIN_SIZE 32769
#define LOG_FILE_PREFIX_MAX 160
#define LOG_FILE_TEXT_MAX 32767
#define LOG_FILE_HEADER_LINE_SIZE 289
#define LOG_FILE_COPY_CHUNK 16384
#define LOG_FILE_MIN_ROTATE_SIZE 100000
// Throttling samples the write rate every 5 seconds while writing normally. While throttled it
// samples every 60 seconds, so a throttled writer stays muted for at least a minute.
#define LOG_FILE_WINDOW_US 5000000ull
#define LOG_FILE_THROTTLED_WINDOW_US 60000000ull
/*
 * Made by the library, so never writable by everyone, whatever the umask:
 * another user could otherwise plant files or links where the log goes.
 */
#define LOG_FILE_DIRECTORY_MODE 0775

// LogFileOpen tries to open at most once. A failed first attempt is remembered as
// LOG_FILE_OPEN_FAILED and never retried.
enum { LOG_FILE_NOT_TRIED = 0, LOG_FILE_OPEN_OK, LOG_FILE_OPEN_FAILED };

// total counts every byte since the open, including a file's existing contents. lastCheckUs and
// lastCheckTotal record the previous rate sample.
typedef struct LogFileThrottle {
   uint8_t throttled;
   uint32_t threshold;
   int32_t bytesPerSec; /* -1 never throttle; 0 stop at the threshold */
   uint64_t total;
   uint64_t lastCheckUs;
   uint64_t lastCheckTotal;
} LogFileThrottle;

// LogFileOf casts the core's LogOutput pointer straight to this record, which relies on common,
// and the base inside it, sitting at the record's start.
typedef struct LogFileRecord {
   LogFileOutput common; /* the core reads the path through it */
   char *suffix;
   char *directory;
   uint8_t openState;
   bool append;
   bool fastRotation;
   bool syncAfterWrite;
   bool defaultName;
   bool systemArea;
   bool noLogAfterThreshold;
   int32_t keepOld;
   int32_t permissions;
   int64_t utcOffset;
   uint64_t bytesInFile;
   int64_t rotateSize;
   uint64_t rotateRetryAt; /* after a failed rotation: the size at which to try again */
   // Bytes lost to short or failed writes since the last loss notice was written. A full notice or
   // a successful rotation resets it to zero.
   uint64_t discardedBytes;
   FileIOHandle fd;
   LogPrefixFlags prefix;
   LogFileThrottle throttle;
   LogRingBuffer *ring;
   char drain[LOG_FILE_DRAIN_SIZE];
   // Holds one prefixed line. LogFileWriteFormatted caps both the prefix and the text so they
   // always fit.
   char line[LOG_FILE_PREFIX_MAX + 1 + LOG_FILE_TEXT_MAX + 1];
   uint64_t *stats; /* short writes, bytes discarded, bytes written */
} LogFileRecord;

// Indexes into the three counters that stats points to.
enum { LOG_FILE_STAT_SHORT_WRITES = 0, LOG_FILE_STAT_DISCARDED, LOG_FILE_STAT_WRITTEN };

static uint64_t LogFileMonotonicUs(void)
{
   return Hostinfo_MonotonicTimeNs() / 1000;
}

// Clock used only by throttling. Tests replace it through LogFile_SetClockForTest, and passing
// NULL restores the monotonic clock.
static uint64_t (*logFileNowUs)(void) = LogFileMonotonicUs;

void LogFile_SetClockForTest(uint64_t (*nowUs)(void))
{
   logFileNowUs = nowUs != NULL ? nowUs : LogFileMonotonicUs;
}

/*
 * The log core always links this file (it copies files through it), so the
 * panic's core dump is installed here: every program that logs leaves a core
 * when it panics.
 */
static struct LogFilePanicSteps {
   // Runs during static initialization, before main, so the hooks are in place before any panic
   // can happen.
   LogFilePanicSteps()
   {
      PanicHooks hooks = {};
      hooks.coreDump = Sig_CoreDump;
      Panic_SetHooks(&hooks);
   }
} logFilePanicSteps;

static LogFileRecord *LogFileOf(LogOutput *output)
{
   return (LogFileRecord *)output;
}

/* Header lines ------------------------------------------------------------ */

static const char *LogFileHostDescription(void)
{
   // Kept for the life of the process. The first thread to publish wins, and any other frees its
   // own copy and uses the winner's. If the OS name cannot be read, "unknown" is returned and
   // nothing is cached, so a later call tries again.
   static char *description;
   char *known = __atomic_load_n(&description, __ATOMIC_ACQUIRE);
   if (known == NULL) {
      char *name = Hostinfo_GetOSName();
      if (name == NULL) {
         return "unknown";
      }
      char *expected = NULL;
      if (!__atomic_compare_exchange_n(&description, &expected, name, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE)) {
         free(name);
         name = expected;
      }
      known = name;
   }
   return known;
}

// Written bytes are counted even for a partial write, but only on the output's own handle. The
// result is true only for a complete, successful write.
static bool LogFileWriteAll(LogFileRecord *f, FileIOHandle *fd, const char *text, size_t length)
{
   size_t written = 0;
   FileIOResult result = FileIO_Write(fd, text, length, &written);
   if (fd == &f->fd) {
      f->bytesInFile += written;
   }
   return result == FILEIO_SUCCESS && written == length;
}

/*
 * Writes the header lines to fd under a copy of lineHeader at level info. The
 * bytes count towards the file only when fd is the output's own handle, which
 * is why a rotation switches handles before it writes them.
 */
static bool LogFileWriteHeader(LogFileRecord *f, const LogLineHeader *lineHeader)
{
   // The header is copied so the caller's level and continuation flag stay untouched.
   LogLineHeader header = *lineHeader;
   header.level = Log_GetLevelInfo(VMW_LOG_INFO);
   header.continuation = false;
   char prefix[LOG_FILE_HEADER_LINE_SIZE];
   size_t prefixLen = 0;
   Log_FormatPrefix(&f->prefix, &header, sizeof prefix, prefix, &prefixLen);

   char *lines[6] = {};
   int count = 0;
   lines[count++] = Str_SafeAsprintf(NULL, "%sLog for %s pid=%d version=%s build=%s option=%s\n",
                                     prefix, Log_GetAppName(), (int)getpid(), Log_GetAppVersion(),
                                     Log_GetBuild(), Log_GetOption());
   lines[count++] =
       Str_SafeAsprintf(NULL, "%sThe host is %d-bit.\n", prefix, Hostinfo_GetSystemBitness());
   lines[count++] = Str_SafeAsprintf(NULL, "%sHost codepage=%s encoding=%s\n", prefix,
                                     CodeSet_GetCurrentCodeSet(),
                                     Unicode_EncodingEnumToName(Unicode_GetCurrentEncoding()));
   // With timestamps on, every line already carries the time, so the creation-time line is written
   // only without them.
   if (!f->prefix.useTimeStamps) {
      lines[count++] = Str_SafeAsprintf(NULL, "%sLog creation time is %s%s%s\n", prefix,
                                        header.date, header.msecs, header.zone);
   }
   lines[count++] = Str_SafeAsprintf(NULL, "%sHost is %s\n", prefix, LogFileHostDescription());
   int64_t offset = f->utcOffset;
   // An offset of 19800 seconds gives 19800/3600 = 5 hours and (19800 % 3600)/60 = 30 minutes,
   // printed "+05:30". %+03d forces the sign and a two-digit hour.
   lines[count++] = Str_SafeAsprintf(NULL, "%sHost offset from UTC is %+03d:%02d.\n", prefix,
                                     (int)(offset / 3600), (int)((llabs(offset) % 3600) / 60));

   bool ok = true;
   // After the first failed write, the remaining lines are still freed but no longer written.
   for (int i = 0; i < count; i++) {
      if (ok && !LogFileWriteAll(f, &f->fd, lines[i], strlen(lines[i]))) {
         ok = false;
      }
      free(lines[i]);
   }
   if (!ok) {
      Log_Warning("Unable to label log file '%s'\n", f->common.path);
   }
   return ok;
}

/* Opening ------------------------------------------------------------------ */

/*
 * Opens the path read-write, created with the configured permissions. The
 * open refuses to follow a symbolic link, so a link planted at the log's
 * path can neither create nor expose the file it points to; the lstat
 * comparison then catches a file swapped between the open and the check.
 */
static bool LogFileOpenFile(LogFileRecord *f, FileIOHandle *fd)
{
   const char *path = f->common.path;
   FileIOResult result = FileIO_Create(fd, path, FILEIO_OPEN_ACCESS_RW | FILEIO_NOFOLLOW,
                                       FILEIO_OPEN_CREATE, f->permissions);
   if (result != FILEIO_SUCCESS) {
      int err = errno;
      struct stat linkStat;
      // ELOOP with a link at the path is reported as a link rather than as a generic open error.
      if (err == ELOOP && Posix_Lstat(path, &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
         Log_Warning("Log file '%s' is a symbolic link.\n", path);
      } else {
         Log_Warning("Unable to open '%s': %s\n", path, Err_ErrnoToString(err));
      }
      return false;
   }
   struct stat openStat;
   struct stat pathStat;
   bool ok = false;
   if (fstat(fd->posix, &openStat) == -1) {
      Log_Warning("Cannot fstat the file '%s': '%s'\n", path, Err_CurrentErrnoToString());
   } else if (Posix_Lstat(path, &pathStat) == -1) {
      Log_Warning("Cannot lstat the file '%s': '%s'\n", path, Err_CurrentErrnoToString());
   } else if (S_ISLNK(pathStat.st_mode)) {
      Log_Warning("Log file '%s' is a symbolic link.\n", path);
   } else if (openStat.st_dev != pathStat.st_dev || openStat.st_ino != pathStat.st_ino) {
      Log_Warning("Log file '%s' has changed.\n", path);
   } else {
      ok = true;
   }
   // If any check failed, the handle just opened is closed, so the caller never gets a
   // half-checked file.
   if (!ok) {
      FileIO_Close(fd);
   }
   return ok;
}

// Directories, devices, FIFOs and sockets are rejected. Any other type is accepted, and so is a
// path that stat cannot find.
static bool LogFileAcceptableType(const char *path)
{
   struct stat st;
   if (Posix_Stat(path, &st) == -1) {
      return true; /* missing: it will be created */
   }
   return !(S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
            S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

static bool LogFileOpenOnce(LogFileRecord *f)
{
   const char *path = f->common.path;
   if (!LogFileAcceptableType(path)) {
      Log_Warning("Rejecting '%s' because it is not an acceptable type.\n", path);
      return false;
   }
   // A failed append open does not fail the output. It falls back to starting a fresh file.
   if (f->append && !LogFileOpenFile(f, &f->fd)) {
      Log_Warning("Could not open log file '%s' for append, ignoring log.append option\n", path);
      f->append = false;
   }
   if (!f->append) {
      // Old logs are rotated aside only outside the system area and only when keepOld is nonzero.
      if (!f->systemArea && f->keepOld != 0) {
         File_Rotate(path, f->keepOld, f->fastRotation, NULL);
      }
      if (!LogFileOpenFile(f, &f->fd)) {
         Log_Warning("Open of '%s' failed\n", path);
         return false;
      }
      // The file is emptied before the header goes in, so the new log starts with its header.
      if (!FileIO_Truncate(&f->fd, 0)) {
         Log_Warning("Truncation of '%s' failed: %s\n", path, Err_CurrentErrnoToString());
         FileIO_Close(&f->fd);
         return false;
      }
      f->bytesInFile = 0;
      LogLineHeader header;
      Log_BuildLineHeader(VMW_LOG_INFO, &header);
      if (!LogFileWriteHeader(f, &header)) {
         FileIO_Close(&f->fd);
         return false;
      }
   }
   // The ring is created in both modes, and failing to create it fails the open.
   f->ring = LogRingBuffer_Create(LOG_FILE_RING_SIZE);
   if (f->ring == NULL) {
      FileIO_Close(&f->fd);
      return false;
   }
   // bytesInFile is recounted from the real end, so an appended file's existing contents count
   // toward the rotation and throttle thresholds. This value replaces the header bytes counted
   // above.
   int64_t size = FileIO_Seek(&f->fd, 0, FILEIO_SEEK_END);
   f->bytesInFile = size > 0 ? (uint64_t)size : 0;
   f->throttle.total = f->bytesInFile;
   return true;
}

static bool LogFileOpen(LogOutput *output)
{
   LogFileRecord *f = LogFileOf(output);
   if (f->openState == LOG_FILE_NOT_TRIED) {
      f->openState = LogFileOpenOnce(f) ? LOG_FILE_OPEN_OK : LOG_FILE_OPEN_FAILED;
   }
   return f->openState == LOG_FILE_OPEN_OK;
}

/* Writing ------------------------------------------------------------------ */

static void LogFileCount(LogFileRecord *f, int counter, uint64_t amount)
{
   // stats is set only through setOption. While it is NULL, nothing is counted.
   if (f->stats != NULL) {
      f->stats[counter] += amount;
   }
}

/* Writes one formatted line in full, first reporting what was lost before. */
static void Log_WriteFileLine(LogFileRecord *f, const LogLineHeader *header, const char *text,
                              size_t length)
{
   // With no open file, lines are dropped without being counted.
   if (!FileIO_IsValid(&f->fd)) {
      return;
   }
   // The notice uses the current line's header at audit level. The discarded count is cleared only
   // when the whole notice is written, so losses keep adding up while the disk keeps failing.
   if (f->discardedBytes != 0) {
      LogLineHeader audit = *header;
      audit.level = Log_GetLevelInfo(VMW_LOG_AUDIT);
      char notice[LOG_FILE_HEADER_LINE_SIZE];
      size_t len = 0;
      Log_FormatPrefix(&f->prefix, &audit, sizeof notice, notice, &len);
      // If the prefix filled the buffer, the notice is the prefix alone.
      if (len < sizeof notice) {
         Str_Snprintf(notice + len, sizeof notice - len,
                      ">>> Error writing log, %lu bytes discarded. Disk full?\n",
                      (unsigned long)f->discardedBytes);
      }
      if (LogFileWriteAll(f, &f->fd, notice, strlen(notice))) {
         f->discardedBytes = 0;
      }
   }
   size_t written = 0;
   FileIOResult result = FileIO_Write(&f->fd, text, length, &written);
   f->bytesInFile += written;
   // Unwritten bytes count as discarded, whether the write failed or came back short.
   if (written < length) {
      f->discardedBytes += length - written;
      LogFileCount(f, LOG_FILE_STAT_DISCARDED, length - written);
   }
   // The written and short-write counters move only when the write reported success. Discarded
   // bytes are counted above regardless.
   if (result == FILEIO_SUCCESS) {
      if (f->syncAfterWrite) {
         fsync(f->fd.posix);
      }
      if (written < length) {
         LogFileCount(f, LOG_FILE_STAT_SHORT_WRITES, 1);
      }
      LogFileCount(f, LOG_FILE_STAT_WRITTEN, written);
   }
}

static void LogFileWriteFormatted(LogFileRecord *f, const LogLineHeader *header, size_t length,
                                  const char *text)
{
   size_t prefixLen = 0;
   // The prefix is formatted directly into line so the text can follow it without another copy.
   // The prefix is cut to 160 bytes and the text to 32767, so a 40000-byte text keeps only its
   // first 32767 bytes.
   Log_FormatPrefix(&f->prefix, header, LOG_FILE_PREFIX_MAX + 1, f->line, &prefixLen);
   if (prefixLen > LOG_FILE_PREFIX_MAX) {
      prefixLen = LOG_FILE_PREFIX_MAX;
   }
   if (length > LOG_FILE_TEXT_MAX) {
      length = LOG_FILE_TEXT_MAX;
   }
   memcpy(f->line + prefixLen, text, length);
   Log_WriteFileLine(f, header, f->line, prefixLen + length);
}

/*
 * Moves the file aside and starts a new one. Until the new file has its
 * header, the old handle stays open, so any failure returns to it. A failure
 * is tried again only after another rotate size of lines: the failure logs
 * lines itself, and retrying on each of them would feed on its own messages.
 */
static bool LogFileRotateOnce(LogFileRecord *f, const LogLineHeader *lineHeader);

// With rotateSize 100000, a failure at 100500 bytes sets the retry point to 200500, so another
// 100000 bytes of lines are written before the next attempt.
static void LogFileRotate(LogFileRecord *f, const LogLineHeader *lineHeader)
{
   if (LogFileRotateOnce(f, lineHeader)) {
      f->rotateRetryAt = 0;
   } else {
      f->rotateRetryAt = f->bytesInFile + (uint64_t)f->rotateSize;
   }
}

static bool LogFileRotateOnce(LogFileRecord *f, const LogLineHeader *lineHeader)
{
   FileIOHandle old = f->fd;
   struct stat oldStat;
   // The old file's identity is taken before File_Rotate so the reopened path can be compared with
   // it afterwards.
   bool haveOldStat = fstat(old.posix, &oldStat) == 0;
   if (f->keepOld != 0) {
      File_Rotate(f->common.path, f->keepOld, f->fastRotation, NULL);
   }
   FileIOHandle fresh;
   if (!LogFileOpenFile(f, &fresh)) {
      return false;
   }
   struct stat freshStat;
   bool sameFile = haveOldStat && fstat(fresh.posix, &freshStat) == 0 &&
                   freshStat.st_dev == oldStat.st_dev && freshStat.st_ino == oldStat.st_ino;
   if (sameFile && f->keepOld != 0) {
      /* The move failed: writing from the start would overwrite the log itself. */
      FileIO_Close(&fresh);
      return false;
   }
   // With keepOld at 0 nothing is moved, so the reopened path is the same file. It is emptied so
   // the log starts over in place.
   if (sameFile && !FileIO_Truncate(&fresh, 0)) {
      FileIO_Close(&fresh);
      return false;
   }
   // These are saved so that a failed header restores the counts together with the old handle.
   uint64_t oldBytes = f->bytesInFile;
   uint64_t oldDiscarded = f->discardedBytes;
   f->bytesInFile = 0;
   f->discardedBytes = 0;
   f->fd = fresh;
   if (LogFileWriteHeader(f, lineHeader)) {
      FileIO_Close(&old);
      return true;
   }
   FileIO_Close(&f->fd);
   f->fd = old;
   f->bytesInFile = oldBytes;
   f->discardedBytes = oldDiscarded;
   return false;
}

// Returns whether the output should be throttled after this line. The first two returns mean never
// throttled and still under the threshold.
static bool LogFileThrottleCheck(LogFileThrottle *t, size_t length)
{
   if (t->bytesPerSec == -1) {
      return false;
   }
   // The line's length is added before the threshold test, so the line that crosses the threshold
   // is the first one checked.
   t->total += length;
   if (t->total < t->threshold) {
      return false;
   }
   // A rate of 0 comes only from log.noLogAfterThreshold and means stop writing for good once the
   // threshold is passed.
   if (t->bytesPerSec == 0) {
      return true;
   }
   uint64_t now = logFileNowUs();
   uint64_t window = t->throttled ? LOG_FILE_THROTTLED_WINDOW_US : LOG_FILE_WINDOW_US;
   uint64_t elapsed = now - t->lastCheckUs;
   if (elapsed < window) {
      return t->throttled;
   }
   // For example, 10000 bytes over 5000000 microseconds gives 2000 bytes per second. That is above
   // the default of 1000, so the output becomes throttled.
   uint64_t rate = (t->total - t->lastCheckTotal) * 1000000ull / elapsed;
   t->lastCheckUs = now;
   t->lastCheckTotal = t->total;
   return rate > (uint64_t)t->bytesPerSec;
}

static void LogFileWriteLineSlot(LogOutput *output, const LogLineHeader *header, size_t length,
                                 const char *text)
{
   LogFileRecord *f = LogFileOf(output);
   // Rotation runs before the line is written, so the line that crossed the size lands in the new
   // file.
   if (f->rotateSize != 0 && f->bytesInFile > (uint64_t)f->rotateSize &&
       f->bytesInFile >= f->rotateRetryAt) {
      LogFileRotate(f, header);
   }

   bool throttled = LogFileThrottleCheck(&f->throttle, length);
   // The state changes only at the start of a message, never on a continuation line, so neither
   // the notice nor the drained lines split a multi-line message.
   if (throttled != (bool)f->throttle.throttled && !header->continuation) {
      if (throttled) {
         LogLineHeader audit = *header;
         audit.level = Log_GetLevelInfo(VMW_LOG_AUDIT);
         char notice[LOG_FILE_HEADER_LINE_SIZE];
         int n =
             Str_Snprintf(notice, sizeof notice, "<<< %s Throttled >>>\n", f->common.base.typeName);
         if (n > 0) {
            LogFileWriteFormatted(f, &audit, (size_t)n, notice);
         }
         // Emptying the ring here leaves it holding only lines from the throttled period.
         LogRingBuffer_Reset(f->ring);
      } else {
         LogLineHeader waiting;
         size_t waitingLen;
         // On leaving throttling, the lines kept in the ring are written before the current line.
         while (LogRingBuffer_Get(f->ring, sizeof f->drain, &waiting, &waitingLen, f->drain)) {
            LogFileWriteFormatted(f, &waiting, waitingLen, f->drain);
         }
      }
      f->throttle.throttled = throttled;
   }

   // Every line goes into the ring, so the lines withheld while throttled can be written once
   // throttling ends.
   LogRingBuffer_Put(f->ring, header, length, text);
   if (!f->throttle.throttled) {
      LogFileWriteFormatted(f, header, length, text);
   }
}

// This also frees a partly built record from Log_NewFileOutput's failure paths. An invalid handle
// is skipped, and the tag is zeroed before the memory goes.
static void LogFileFree(LogOutput *output)
{
   LogFileRecord *f = LogFileOf(output);
   if (FileIO_IsValid(&f->fd)) {
      FileIO_Close(&f->fd);
   }
   output->tag = 0;
   free(output->typeName);
   LogRingBuffer_Free(f->ring);
   free(f->common.path);
   free(f->suffix);
   free(f->directory);
   free(f);
}

// A rate of -1 turns throttle checks off for good. Lines still in the ring are not written here.
static void LogFileUnthrottle(LogOutput *output)
{
   LogFileRecord *f = LogFileOf(output);
   f->throttle.bytesPerSec = -1;
   f->throttle.throttled = false;
}

// value is taken as the address of three counters indexed by the LOG_FILE_STAT_ values. The caller
// must keep that array alive for as long as the output writes.
static bool LogFileSetOption(LogOutput *output, uintptr_t value)
{
   LogFileOf(output)->stats = (uint64_t *)value;
   return true;
}

/* Creation ----------------------------------------------------------------- */

static int64_t LogFileLocalUtcOffset(void)
{
   time_t now = time(NULL);
   struct tm local;
   // If localtime_r fails the offset is 0. Otherwise tm_gmtoff is the local offset from UTC in
   // seconds.
   if (localtime_r(&now, &local) == NULL) {
      return 0;
   }
   return (int64_t)local.tm_gmtoff;
}

// A configured rotate size of 5000 is raised to 100000. A configured rate of 0 becomes -1, meaning
// never throttle, and only log.noLogAfterThreshold sets the stop-at-threshold value 0.
static void LogFileReadSettings(LogFileRecord *f, const LogFileVariables *vars)
{
   f->suffix = LogFileVariables_GetString(vars, "log.suffix", NULL, LOG_VAR_DICTIONARY);
   f->systemArea = LogFileVariables_GetBool(vars, "log.systemAreaTemp", false, LOG_VAR_DICTIONARY);
   f->prefix.useTimeStamps =
       LogFileVariables_GetBool(vars, "log.useTimeStamps", true, LOG_VAR_FULL);
   f->prefix.useMilliseconds =
       LogFileVariables_GetBool(vars, "log.useMilliseconds", true, LOG_VAR_FULL);
   f->prefix.useThreadName =
       LogFileVariables_GetBool(vars, "log.useThreadName", true, LOG_VAR_FULL);
   f->prefix.useLevelDesignator =
       LogFileVariables_GetBool(vars, "log.useLevelDesignator", true, LOG_VAR_FULL);
   f->prefix.useOpId = LogFileVariables_GetBool(vars, "log.useOpID", false, LOG_VAR_FULL);
   f->append = LogFileVariables_GetBool(vars, "log.append", false, LOG_VAR_FULL);
   f->syncAfterWrite = LogFileVariables_GetBool(vars, "log.syncAfterWrite", false, LOG_VAR_FULL);
   f->fastRotation = LogFileVariables_GetBool(vars, "log.fastRotation", false, LOG_VAR_FULL);
   f->keepOld = LogFileInt32(vars, "log.keepOld", 3, 0);
   f->rotateSize = LogFileInt32(vars, "log.rotateSize", 0, 0);
   if (f->rotateSize > 0 && f->rotateSize < LOG_FILE_MIN_ROTATE_SIZE) {
      Log_Warning("%s: log.rotateSize (%d) is too small. Set to %d.\n", "LogFileVariables",
                  (int)f->rotateSize, LOG_FILE_MIN_ROTATE_SIZE);
      f->rotateSize = LOG_FILE_MIN_ROTATE_SIZE;
   }
   f->permissions = LogFileInt32(vars, "log.permissions", 0640, 1);
   f->throttle.threshold = (uint32_t)LogFileInt32(vars, "log.throttleThreshold", 1000000, 0);
   f->throttle.bytesPerSec = LogFileInt32(vars, "log.throttleBytesPerSec", 1000, -1);
   if (f->throttle.bytesPerSec == 0) {
      f->throttle.bytesPerSec = -1;
   }
   f->noLogAfterThreshold =
       LogFileVariables_GetBool(vars, "log.noLogAfterThreshold", false, LOG_VAR_FULL);
   if (f->noLogAfterThreshold) {
      f->throttle.bytesPerSec = 0;
   }
   f->common.base.minLevel = LogFileVariables_GetLevel(vars, "log.fileLevel", 5, LOG_VAR_FULL);
   f->common.base.stderrLevel =
       LogFileVariables_GetLevel(vars, "log.stderrLevel", -1, LOG_VAR_ACCESSORS_ONLY);
}

// The name comes from the config entry that log.config names, falling back to log.fileName. An
// empty name from either counts as none and gives NULL.
static char *LogFileConfiguredName(const LogFileVariables *vars, ConfigAccessors *accessors)
{
   char *name = NULL;
   char *configKey = LogFileVariables_GetString(vars, "log.config", NULL, LOG_VAR_DICTIONARY);
   if (configKey != NULL) {
      ConfigAccessors *table = accessors != NULL ? accessors : Config_GetAccessors();
      name = table->getString(table, NULL, configKey);
      free(configKey);
   }
   if (name == NULL || name[0] == '\0') {
      free(name);
      name = LogFileVariables_GetString(vars, "log.fileName", NULL, LOG_VAR_DICTIONARY);
   }
   if (name != NULL && name[0] == '\0') {
      free(name);
      name = NULL;
   }
   return name;
}

// The system area is a fixed directory. Otherwise the safe temp directory is used, and in both
// cases the hierarchy is created with LOG_FILE_DIRECTORY_MODE.
static bool LogFileEstablishDirectory(LogFileRecord *f)
{
   if (f->systemArea) {
      f->directory = Util_CheckedStrdup(LOG_FILE_SYSTEM_AREA);
   } else {
      f->directory = File_GetSafeTmpDir(true);
      if (f->directory == NULL) {
         Log_Warning("Failed to establish the safe logging directory area: %s\n",
                     Err_CurrentErrnoToString());
         return false;
      }
   }
   if (!File_CreateDirectoryHierarchyEx(f->directory, LOG_FILE_DIRECTORY_MODE, NULL)) {
      Log_Warning("Safe logging area '%s' validation failed!\n", f->directory);
      return false;
   }
   return true;
}

// For a configured name, only the base is expanded and the directory is kept as given; with no
// directory, the base alone becomes the path. For the default name, suffix "x" gives
// "korvel-x-$PID.log" and no suffix gives "korvel-$PID.log", which is expanded and joined to the
// directory. defaultName is set only in that case.
static char *LogFileBuildPath(LogFileRecord *f, const char *configured)
{
   if (configured != NULL) {
      char *dir = NULL;
      char *base = NULL;
      File_SplitName(configured, NULL, &dir, &base);
      char *expanded = Util_ExpandString(base);
      char *path = NULL;
      if (expanded != NULL) {
         path = dir[0] != '\0' ? File_PathJoin(dir, expanded) : Util_CheckedStrdup(expanded);
      }
      free(expanded);
      free(dir);
      free(base);
      return path;
   }
   char *name = Str_SafeAsprintf(NULL, "%s%s%s-$PID.log", LOG_FILE_PRODUCT,
                                 f->suffix != NULL ? "-" : "", f->suffix != NULL ? f->suffix : "");
   char *expanded = Util_ExpandString(name);
   free(name);
   if (expanded == NULL) {
      return NULL;
   }
   char *path = File_PathJoin(f->directory, expanded);
   free(expanded);
   f->defaultName = true;
   return path;
}

LogOutput *Log_NewFileOutput(const char *appPrefix, const char *typeName, Dictionary *dict,
                             ConfigAccessors *accessors)
{
   // A NULL appPrefix is allowed but an empty one is rejected. typeName must be present and
   // non-empty.
   if ((appPrefix != NULL && appPrefix[0] == '\0') || typeName == NULL || typeName[0] == '\0') {
      return NULL;
   }
   LogFileRecord *f = (LogFileRecord *)Util_CheckedCalloc(1, sizeof *f);
   LogOutput *output = &f->common.base;
   output->tag = LOG_OUTPUT_TAG(LOG_OUTPUT_KIND_FILE);
   output->typeName = Util_CheckedStrdup(typeName);
   output->writeLine = LogFileWriteLineSlot;
   output->open = LogFileOpen;
   output->free = LogFileFree;
   output->unthrottle = LogFileUnthrottle;
   output->setOption = LogFileSetOption;
   // The handle starts invalid, so writing and freeing before a successful open leave the file
   // untouched.
   FileIO_Invalidate(&f->fd);
   f->utcOffset = LogFileLocalUtcOffset();
   f->throttle.threshold = 1000000;
   f->throttle.bytesPerSec = 1000;

   LogFileVariables vars = {appPrefix, typeName, dict, accessors};
   LogFileReadSettings(f, &vars);

   // The directory is set up even when the configured name brings its own directory.
   if (!LogFileEstablishDirectory(f)) {
      LogFileFree(output);
      return NULL;
   }
   char *configured = LogFileConfiguredName(&vars, accessors);
   f->common.path = LogFileBuildPath(f, configured);
   free(configured);
   if (f->common.path == NULL) {
      LogFileFree(output);
      return NULL;
   }
   return output;
}

/* Copying a replaced output's file ---------------------------------------- */

bool Log_CopyFileIntoOutput(const char *oldPath, LogOutput *output)
{
   // This writes through the output's own handle, so the output must already be open.
   LogFileRecord *f = LogFileOf(output);
   FileIOHandle in;
   if (FileIO_Open(&in, oldPath, FILEIO_ACCESS_READ, FILEIO_OPEN) != FILEIO_SUCCESS) {
      Log_Warning("Open failed on '%s': %s\n", oldPath, Err_CurrentErrnoToString());
      return false;
   }
   // In append mode the copy goes after the existing contents. Otherwise the file is emptied
   // first.
   if (f->append) {
      FileIO_Seek(&f->fd, 0, FILEIO_SEEK_END);
   } else {
      /* The old file replaces the new one's start; cut what it would not cover. */
      FileIO_Seek(&f->fd, 0, FILEIO_SEEK_BEGIN);
      FileIO_Truncate(&f->fd, 0);
      f->bytesInFile = 0;
   }
   bool ok = true;
   char *chunk = (char *)Util_CheckedMalloc(LOG_FILE_COPY_CHUNK);
   for (;;) {
      size_t got = 0;
      FileIOResult result = FileIO_Read(&in, chunk, LOG_FILE_COPY_CHUNK, &got);
      if (result != FILEIO_SUCCESS && result != FILEIO_READ_ERROR_EOF) {
         Log_Warning("Read failed on '%s': %s\n", oldPath, Err_CurrentErrnoToString());
         ok = false;
         break;
      }
      if (got > 0) {
         size_t written = 0;
         if (FileIO_Write(&f->fd, chunk, got, &written) != FILEIO_SUCCESS || written != got) {
            // A partial write still counts its bytes, so bytesInFile keeps matching the file.
            f->bytesInFile += written;
            Log_Warning("Write failed on '%s': %s\n", f->common.path, Err_CurrentErrnoToString());
            ok = false;
            break;
         }
         f->bytesInFile += got;
         // Copied bytes count toward the throttle total as well, so they bring the threshold
         // closer just like logged lines.
         f->throttle.total += got;
      }
      if (result == FILEIO_READ_ERROR_EOF) {
         break;
      }
   }
   free(chunk);
   FileIO_Close(&in);
   /* A partial copy keeps the old file: its lines exist nowhere else. */
   if (ok) {
      File_DeleteIfExists(oldPath);
   }
   return ok;
}
