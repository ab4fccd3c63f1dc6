/*
 * fileLockPrimitive.cpp -- the portable lock: Lamport's bakery in a directory.
 *
 * The lock directory P.lck holds, per holder or waiter, an entry directory
 * DNNNNN.lck while it picks its ticket, an entry file ENNNNN.lck while its
 * record is written, and then the member file MNNNNN.lck. Creating the entry
 * directory reserves the number, renaming the entry file publishes a whole
 * record, and no member is read while any entry directory exists, so nothing
 * but the directory's contents is needed for mutual exclusion.
 *
 * The directories and files are owner-only and the umask is left alone: a
 * world-writable lock directory of a root process would let any local user
 * block the lock or plant members in it.
 */
#include "fileInt.h"
#include "fileLockInt.h"
#include "fileRandom.h"

#include "err.h"
#include "hostinfo.h"
#include "fileIO.h"
#include "log.h"
#include "posix.h"
#include "str.h"
#include "util.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define FILELOCK_SUFFIX ".lck"
#define FILELOCK_DATA_SIZE 512
#define FILELOCK_MAX_FIELDS 16
#define FILELOCK_DIR_MODE 0700
#define FILELOCK_FILE_MODE 0600
/* Giving up on creating an entry directory, and on another's abandoned one. */
#define FILELOCK_PROGRESS_LIMIT_MSEC 8000
#define FILELOCK_ENTRY_AGE_LIMIT 8000
#define FILELOCK_ENTRY_AGE_STEP 200
#define FILELOCK_SCAN_PAUSE_MSEC 200

/* Marks the token of a shared lock granted without files (read-only directory). */
static char fileLockImplicitMarker[] = "implicit";

/* An entry directory of another locker, seen while waiting to read the members. */
typedef struct ActiveLock {
   struct ActiveLock *next;
   char *dirName; /* owned */
   uint32_t age;
   bool marked; /* seen in the latest scan */
} ActiveLock;

typedef int (*FileLockMemberFunc)(const char *lockDir, const char *fileName,
                                  LockValues *memberValues, LockValues *myValues);

/* ---- time ---------------------------------------------------------------- */

static uint64_t FileLockRealNowMsec(void)
{
   return Hostinfo_MonotonicTimeNs() / 1000000;
}

static const FileLockTimeHooks fileLockRealTime = {FileLockRealNowMsec, FileSleeper};
static const FileLockTimeHooks *fileLockTime = &fileLockRealTime;

void FileLockSetTimeHooksForTest(const FileLockTimeHooks *hooks)
{
   fileLockTime = hooks != NULL ? hooks : &fileLockRealTime;
}

uint64_t FileLockNowMsec(void)
{
   return fileLockTime->nowMsec();
}

uint32_t FileLockSleep(uint32_t minMsec, uint32_t maxMsec)
{
   return fileLockTime->sleep(minMsec, maxMsec);
}

int FileLockSleeper(LockValues *myValues)
{
   uint64_t elapsed = FileLockNowMsec() - myValues->msecStart;
   if (myValues->waitTime != FILELOCK_WAIT_FOREVER && elapsed >= myValues->waitTime) {
      return EAGAIN;
   }
   /* Short pauses at first, then a tenth of the time waited, at most two seconds. */
   uint32_t delay;
   if (elapsed <= 2000) {
      delay = 100;
   } else if (elapsed <= 19999) {
      delay = (uint32_t)(elapsed / 10);
   } else {
      delay = 2000;
   }
   FileLockSleep(delay / 2, delay);
   return 0;
}

/* ---- small helpers ------------------------------------------------------- */

uint32_t FileLockLocationChecksum(const char *path)
{
   uint32_t hash = 5381;
   for (const char *p = path; *p != '\0'; p++) {
      hash = hash * 33 + (uint32_t)(int32_t)(signed char)*p;
   }
   return hash;
}

static char *FileLockItemPath(const char *lockDir, char kind, const char *number)
{
   return Str_SafeAsprintf(NULL, "%s/%c%s%s", lockDir, kind, number, FILELOCK_SUFFIX);
}

/* M, D or E, five digits, ".lck". */
static bool FileLockValidName(const char *fileName)
{
   if (fileName[0] != 'M' && fileName[0] != 'D' && fileName[0] != 'E') {
      return false;
   }
   for (int i = 1; i <= 5; i++) {
      if (fileName[i] < '0' || fileName[i] > '9') {
         return false;
      }
   }
   return strcmp(fileName + 6, FILELOCK_SUFFIX) == 0;
}

static int FileLockRemoveLockingFile(const char *lockDir, const char *fileName)
{
   char *path = Str_SafeAsprintf(NULL, "%s/%s", lockDir, fileName);
   int err = FileDelete(path, false);
   if (err == ENOENT) {
      err = 0;
   }
   if (err != 0) {
      Log_Warning("FILE: %s of '%s' failed: %s\n", __func__, path, Err_ErrnoToString(err));
   }
   free(path);
   return err;
}

/* Removes the lock directory when nothing is left in it; a busy one stays. */
static void FileLockRemoveDirIfEmpty(const char *lockDir)
{
   int saved = errno;
   FileRemoveDirectory(lockDir);
   errno = saved;
}

/* ---- member records ------------------------------------------------------ */

/* Splits at blanks; returns the field count, counting one beyond the maximum at most. */
static unsigned FileLockSplitFields(char *text, char *argv[FILELOCK_MAX_FIELDS + 1])
{
   unsigned argc = 0;
   char *save = NULL;
   for (char *field = strtok_r(text, " ", &save); field != NULL && argc <= FILELOCK_MAX_FIELDS;
        field = strtok_r(NULL, " ", &save)) {
      argv[argc++] = field;
   }
   return argc;
}

/* Fields from the sixth on: name=value, both non-empty; "lc" carries the checksum. */
static bool FileLockParseAttributes(char *argv[], unsigned argc, LockValues *values)
{
   for (unsigned i = 5; i < argc; i++) {
      const char *equals = strchr(argv[i], '=');
      if (equals == NULL || equals == argv[i] || equals[1] == '\0') {
         return false;
      }
      if (equals - argv[i] == 2 && strncmp(argv[i], "lc", 2) == 0) {
         if (sscanf(equals + 1, "%u", &values->locationChecksum) != 1) {
            return false;
         }
         values->haveLocationChecksum = true;
      }
   }
   return true;
}

/*
 * Reads one member into values, whose strings point into buffer (at least
 * 2 * FILELOCK_DATA_SIZE + 64 bytes). A damaged record is removed and reported
 * as ENOENT, so that the scan passes over it like over a vanished one.
 */
static int FileLockMemberValues(const char *lockDir, const char *fileName, char *buffer,
                                size_t bufferSize, LockValues *values)
{
   char *path = Str_SafeAsprintf(NULL, "%s/%s", lockDir, fileName);
   char *argv[FILELOCK_MAX_FIELDS + 1];
   unsigned argc = 0;
   int err = 0;
   size_t got = 0;
   struct stat st;
   FileIOHandle fd;

   memset(values, 0, sizeof *values);
   /*
    * Never through a link, and never waiting on a fifo: whoever can write the
    * lock directory would otherwise choose which file we read (and log as a
    * damaged record), or stop every locker at this open.
    */
   FileIOResult result = FileIO_Create(
       &fd, path, FILEIO_ACCESS_READ | FILEIO_NOFOLLOW | FILEIO_NONBLOCK, FILEIO_OPEN, 0444);
   if (result != FILEIO_SUCCESS) {
      err = errno;
      if (err == ELOOP) {
         goto corrupt;
      }
      if (err != ENOENT) {
         Log_Warning("FILE: %s open failure on '%s': %s\n", __func__, path, Err_ErrnoToString(err));
      }
      goto done;
   }
   if (fstat(fd.posix, &st) == -1) {
      err = errno;
      if (err != ENOENT) {
         Log_Warning("FILE: %s file size failure on '%s': %s\n", __func__, path,
                     Err_ErrnoToString(err));
      }
      FileIO_Close(&fd);
      goto done;
   }
   if (st.st_size != FILELOCK_DATA_SIZE) {
      Log_Warning("FILE: %s file '%s': size %lu, required size %zd\n", __func__, path,
                  (unsigned long)st.st_size, (ssize_t)FILELOCK_DATA_SIZE);
      FileIO_Close(&fd);
      goto corrupt;
   }
   result = FileIO_Read(&fd, buffer, FILELOCK_DATA_SIZE, &got);
   err = errno;
   FileIO_Close(&fd);
   if (result != FILEIO_SUCCESS && result != FILEIO_READ_ERROR_EOF) {
      Log_Warning("FILE: %s read failure on '%s': %s\n", __func__, path, Err_ErrnoToString(err));
      goto done;
   }
   if (got != FILELOCK_DATA_SIZE) {
      Log_Warning("FILE: %s read length issue on '%s': %zd and %zd\n", __func__, path, (ssize_t)got,
                  (ssize_t)FILELOCK_DATA_SIZE);
      err = EIO;
      goto done;
   }
   err = 0;
   buffer[FILELOCK_DATA_SIZE] = '\0';

   for (;;) {
      argc = FileLockSplitFields(buffer, argv);
      /* The older layout kept a bare pid; give it the start time from field five. */
      if (argc == 6 && strpbrk(argv[1], "-()") == NULL) {
         char *rewritten = buffer + FILELOCK_DATA_SIZE + 1;
         Str_Snprintf(rewritten, bufferSize - FILELOCK_DATA_SIZE - 1, "%s %s-%s %s %s %s %s",
                      argv[0], argv[1], argv[4], argv[2], argv[3], argv[4], argv[5]);
         memmove(buffer, rewritten, strlen(rewritten) + 1);
         continue;
      }
      break;
   }
   if (argc < 5 || argc > FILELOCK_MAX_FIELDS || !FileLockParseAttributes(argv, argc, values) ||
       sscanf(argv[2], "%u", &values->lamportNumber) != 1 ||
       (strcmp(argv[3], "S") != 0 && strcmp(argv[3], "X") != 0)) {
      goto corrupt;
   }
   values->machineID = argv[0];
   values->executionID = argv[1];
   values->lockType = argv[3];
   values->memberName = fileName;
   goto done;

corrupt:
   Log_Warning("FILE: %s removing problematic lock file '%s'\n", __func__, path);
   if (argc > 0) {
      Log_Info("FILE: %s '%s' contents are:\n", __func__, path);
      for (unsigned i = 0; i < argc; i++) {
         Log_Info("FILE: %s %s argv[%u]: '%s'\n", __func__, fileName, i, argv[i]);
      }
   }
   FileDelete(path, false);
   err = ENOENT;

done:
   free(path);
   errno = err;
   return err;
}

/* ---- scanning ------------------------------------------------------------ */

static void FileLockMarkEntry(ActiveLock **list, const char *dirName)
{
   for (ActiveLock *entry = *list; entry != NULL; entry = entry->next) {
      if (strcmp(entry->dirName, dirName) == 0) {
         entry->marked = true;
         return;
      }
   }
   ActiveLock *entry = (ActiveLock *)Util_CheckedCalloc(1, sizeof *entry);
   entry->dirName = Util_CheckedStrdup(dirName);
   entry->marked = true;
   entry->next = *list;
   *list = entry;
}

static bool FileLockAnyMarked(const ActiveLock *list)
{
   for (; list != NULL; list = list->next) {
      if (list->marked) {
         return true;
      }
   }
   return false;
}

static void FileLockFreeEntries(ActiveLock *list)
{
   while (list != NULL) {
      ActiveLock *next = list->next;
      free(list->dirName);
      free(list);
      list = next;
   }
}

/* Checks a member of this machine; NULL when it may stay, else why it goes. */
static char *FileLockDiscardReason(const LockValues *member, const LockValues *myValues)
{
   if (!FileLockValidExecutionID(member->executionID)) {
      return Str_SafeAsprintf(NULL, "invalid executionID %s.", member->executionID);
   }
   if (strcmp(member->executionID, myValues->executionID) == 0 && member->haveLocationChecksum &&
       myValues->haveLocationChecksum && member->locationChecksum != myValues->locationChecksum) {
      return Util_CheckedStrdup("lock file has been moved.");
   }
   return NULL;
}

/*
 * One pass over the lock directory. With a tracking list, entry directories
 * are marked in it and, when there are any, the members are left alone.
 */
static int FileLockScanDirectory(const char *lockDir, FileLockMemberFunc func, LockValues *myValues,
                                 ActiveLock **tracking)
{
   char **names = NULL;
   int count = File_ListDirectory(lockDir, &names);
   if (count == -1) {
      Log_Info("FILE: %s: Could not read the directory '%s': %d\n", __func__, lockDir, errno);
      return EDOM;
   }

   int err = 0;
   char buffer[2 * FILELOCK_DATA_SIZE + 64];
   for (int i = 0; i < count && err == 0; i++) {
      if (!FileLockValidName(names[i])) {
         Log_Info("FILE: %s discarding %s from %s'; invalid file name.\n", __func__, names[i],
                  lockDir);
         err = FileLockRemoveLockingFile(lockDir, names[i]);
         free(names[i]);
         names[i] = NULL;
      } else if (names[i][0] == 'D' && tracking != NULL) {
         FileLockMarkEntry(tracking, names[i]);
      }
   }
   if (err != 0 || (tracking != NULL && FileLockAnyMarked(*tracking))) {
      goto done;
   }

   for (int i = 0; i < count; i++) {
      if (names[i] == NULL || names[i][0] != 'M') {
         continue;
      }
      LockValues member;
      LockValues *values = &member;
      if (myValues->memberName != NULL && strcmp(names[i], myValues->memberName) == 0) {
         values = myValues;
      } else {
         err = FileLockMemberValues(lockDir, names[i], buffer, sizeof buffer, &member);
         if (err == ENOENT) {
            err = 0;
            continue;
         }
         if (err != 0) {
            break;
         }
         if (OldMachineIDMatch(myValues->machineID, member.machineID)) {
            char *reason = FileLockDiscardReason(&member, myValues);
            if (reason != NULL) {
               Log_Info("FILE: %s discarding %s from %s': %s\n", __func__, names[i], lockDir,
                        reason);
               free(reason);
               err = FileLockRemoveLockingFile(lockDir, names[i]);
               if (err != 0) {
                  break;
               }
               continue;
            }
         }
      }
      err = func(lockDir, names[i], values, myValues);
      if (err != 0) {
         break;
      }
   }

done:
   for (int i = 0; i < count; i++) {
      free(names[i]);
   }
   free(names);
   return err;
}

/* The entry directory's number: "D12345.lck" gives "12345". */
static void FileLockEntryNumber(const char *dirName, char number[6])
{
   memcpy(number, dirName + 1, 5);
   number[5] = '\0';
}

/* A locker that stays in its choosing phase this long has died there: clear its items. */
static void FileLockAbandonEntry(const char *lockDir, const ActiveLock *entry)
{
   char number[6];
   FileLockEntryNumber(entry->dirName, number);
   Log_Info("FILE: %s discarding %s data from '%s'.\n", "FileLockScanner", number, lockDir);
   char *member = FileLockItemPath(lockDir, 'M', number);
   char *entryFile = FileLockItemPath(lockDir, 'E', number);
   char *entryDir = FileLockItemPath(lockDir, 'D', number);
   FileDelete(member, false);
   FileDelete(entryFile, false);
   /* A plain file with an entry directory's name would otherwise be seen forever. */
   if (FileRemoveDirectory(entryDir) == ENOTDIR) {
      FileDelete(entryDir, false);
   }
   free(member);
   free(entryFile);
   free(entryDir);
}

/* Ages the entry directories seen in the latest scan and forgets the others. */
static void FileLockAgeEntries(const char *lockDir, ActiveLock **list)
{
   ActiveLock **link = list;
   while (*link != NULL) {
      ActiveLock *entry = *link;
      bool drop = !entry->marked;
      if (entry->marked && entry->age > FILELOCK_ENTRY_AGE_LIMIT) {
         FileLockAbandonEntry(lockDir, entry);
         drop = true;
      } else if (entry->marked) {
         entry->age += FILELOCK_ENTRY_AGE_STEP;
      }
      entry->marked = false;
      if (drop) {
         *link = entry->next;
         free(entry->dirName);
         free(entry);
      } else {
         link = &entry->next;
      }
   }
}

static int FileLockScanner(const char *lockDir, FileLockMemberFunc func, LockValues *myValues,
                           bool cleanUp)
{
   ActiveLock *list = NULL;
   int err;
   for (;;) {
      err = FileLockScanDirectory(lockDir, func, myValues, cleanUp ? &list : NULL);
      if (err != 0 || !FileLockAnyMarked(list)) {
         break;
      }
      FileLockAgeEntries(lockDir, &list);
      FileLockSleep(FILELOCK_SCAN_PAUSE_MSEC, FILELOCK_SCAN_PAUSE_MSEC);
   }
   FileLockFreeEntries(list);
   return err;
}

/* ---- the two scans' callbacks -------------------------------------------- */

/* First scan: the ticket to take is one above every ticket already out. */
static int FileLockNumberScan(const char *lockDir, const char *fileName, LockValues *memberValues,
                              LockValues *myValues)
{
   (void)lockDir;
   (void)fileName;
   if (memberValues->lamportNumber > myValues->lamportNumber) {
      myValues->lamportNumber = memberValues->lamportNumber;
   }
   return 0;
}

static int FileLockWaitForPossession(const char *lockDir, const char *fileName,
                                     LockValues *memberValues, LockValues *myValues)
{
   if (memberValues == myValues) {
      return 0;
   }
   bool earlier = memberValues->lamportNumber < myValues->lamportNumber ||
                  (memberValues->lamportNumber == myValues->lamportNumber &&
                   strcmp(memberValues->memberName, myValues->memberName) < 0);
   bool exclusive =
       strcmp(memberValues->lockType, "X") == 0 || strcmp(myValues->lockType, "X") == 0;
   if (!earlier || !exclusive) {
      return 0;
   }

   char *path = Str_SafeAsprintf(NULL, "%s/%s", lockDir, fileName);
   bool thisMachine = OldMachineIDMatch(myValues->machineID, memberValues->machineID);
   int err;
   for (;;) {
      err = FileLockSleeper(myValues);
      if (err != 0) {
         break;
      }
      FileStatInfo info;
      err = FileGetAttributes(path, &info);
      if (err == ENOENT) {
         err = 0;
         break;
      }
      if (err != 0) {
         break;
      }
      if (!thisMachine || FileLockValidExecutionID(memberValues->executionID)) {
         continue;
      }
      Log_Warning("FILE: %s discarding file '%s'; invalid executionID.\n", __func__, path);
      err = FileLockRemoveLockingFile(lockDir, fileName);
      break;
   }
   if (err == EAGAIN) {
      if (thisMachine) {
         Log_Info("FILE: %s timeout on '%s' due to a local process '%s'\n", __func__, path,
                  memberValues->executionID);
      } else {
         Log_Info("FILE: %s timeout on '%s' due to another machine '%s'\n", __func__, path,
                  memberValues->machineID);
      }
   }
   free(path);
   return err;
}

/* ---- taking the lock ----------------------------------------------------- */

/* The paths of one number's items, owned by the caller's locker. */
typedef struct LockItems {
   char number[6];
   char *entryDirectory;
   char *entryFilePath;
   char *memberFilePath;
   char *memberName;
} LockItems;

static void FileLockFreeItems(LockItems *items)
{
   free(items->entryDirectory);
   free(items->entryFilePath);
   free(items->memberFilePath);
   free(items->memberName);
   memset(items, 0, sizeof *items);
}

static void FileLockNameItems(const char *lockDir, LockItems *items)
{
   FileLockFreeItems(items);
   unsigned value = (FileSimpleRandom() >> 8) & 0xFFFF;
   Str_Sprintf(items->number, sizeof items->number, "%05u", value);
   items->entryDirectory = FileLockItemPath(lockDir, 'D', items->number);
   items->entryFilePath = FileLockItemPath(lockDir, 'E', items->number);
   items->memberFilePath = FileLockItemPath(lockDir, 'M', items->number);
   items->memberName = Str_SafeAsprintf(NULL, "M%s%s", items->number, FILELOCK_SUFFIX);
}

/*
 * Makes sure the lock directory is a real directory (never a symbolic link:
 * the scan deletes every stray name in it), then reserves a number by
 * creating its entry directory.
 */
static int FileLockCreateEntryDirectory(const char *lockDir, const LockValues *myValues,
                                        LockItems *items)
{
   for (;;) {
      struct stat st;
      int err = Posix_Lstat(lockDir, &st) == -1 ? errno : 0;
      if (err == ENOENT) {
         err = FileMakeDirectory(lockDir, FILELOCK_DIR_MODE);
         if (err != 0 && err != EEXIST) {
            Log_Warning("FILE: %s creation failure on '%s': %s\n", __func__, lockDir,
                        Err_ErrnoToString(err));
            return err;
         }
      } else if (err != 0) {
         Log_Warning("FILE: %s stat failure on '%s': %s\n", __func__, lockDir,
                     Err_ErrnoToString(err));
         return err;
      } else if (!S_ISDIR(st.st_mode)) {
         err = FileDelete(lockDir, false);
         if (err != 0) {
            Log_Warning("FILE: %s: an attempt to remove '%s' failed: %s\n", __func__, lockDir,
                        Err_ErrnoToString(err));
            return err;
         }
         Log_Warning("FILE: %s: '%s' is not a directory. Removed.\n", __func__, lockDir);
         continue;
      }

      FileLockNameItems(lockDir, items);
      err = FileMakeDirectory(items->entryDirectory, FILELOCK_DIR_MODE);
      if (err == 0) {
         /* The number is ours unless a member from an earlier owner still has it. */
         if (FileGetAttributes(items->memberFilePath, NULL) == ENOENT) {
            return 0;
         }
         err = FileRemoveDirectory(items->entryDirectory);
         if (err != 0) {
            Log_Warning("FILE: %s unable to remove '%s': %s\n", __func__, items->entryDirectory,
                        Err_ErrnoToString(err));
         }
      } else if (err != ENOENT && err != EEXIST) {
         Log_Warning("FILE: %s creation failure on '%s': %s\n", __func__, items->entryDirectory,
                     Err_ErrnoToString(err));
         return err;
      }

      if (FileLockNowMsec() - myValues->msecStart > FILELOCK_PROGRESS_LIMIT_MSEC) {
         Log_Warning("FILE: %s lack of progress on '%s'\n", __func__, lockDir);
         return EBUSY;
      }
   }
}

/* Writes the record into the entry file and publishes it under the member name. */
static int FileLockCreateMemberFile(FileIOHandle *entryHandle, const LockValues *myValues,
                                    const LockItems *items)
{
   char record[FILELOCK_DATA_SIZE];
   const char *dash = strchr(myValues->executionID, '-');
   unsigned long startTime = dash != NULL ? strtoul(dash + 1, NULL, 10) : 0;
   char checksum[16];
   Str_Sprintf(checksum, sizeof checksum, "%u", myValues->locationChecksum);
   memset(record, 0, sizeof record);
   Str_Snprintf(record, sizeof record, "%s %s %u %s %lu lc=%s", myValues->machineID,
                myValues->executionID, myValues->lamportNumber, myValues->lockType, startTime,
                checksum);

   size_t written = 0;
   int err = 0;
   FileIOResult result = FileIO_Write(entryHandle, record, sizeof record, &written);
   if (result != FILEIO_SUCCESS) {
      err = errno;
      Log_Warning("FILE: %s write of '%s' failed: %s\n", __func__, items->entryFilePath,
                  Err_ErrnoToString(err));
      FileIO_Close(entryHandle);
      goto bail;
   }
   if (FileIO_Close(entryHandle) != FILEIO_SUCCESS) {
      err = errno;
      Log_Warning("FILE: %s close of '%s' failed: %s\n", __func__, items->entryFilePath,
                  Err_ErrnoToString(err));
      goto bail;
   }
   if (written != sizeof record) {
      Log_Warning("FILE: %s write length issue on '%s': %zd and %zd\n", __func__,
                  items->entryFilePath, (ssize_t)written, (ssize_t)sizeof record);
      err = EIO;
      goto bail;
   }
   err = FileRename(items->entryFilePath, items->memberFilePath);
   if (err != 0) {
      Log_Warning("FILE: %s FileRename of '%s' to '%s' failed: %s\n", __func__,
                  items->entryFilePath, items->memberFilePath, Err_ErrnoToString(err));
      goto bail;
   }
   return 0;

bail:
   FileDelete(items->entryFilePath, false);
   FileDelete(items->memberFilePath, false);
   return err;
}

FileLockToken *FileLockIntrinsicPortable(const char *pathName, bool exclusive, LockValues *myValues,
                                         int *err)
{
   char *lockDir = Str_SafeAsprintf(NULL, "%s%s", pathName, FILELOCK_SUFFIX);
   LockItems items;
   memset(&items, 0, sizeof items);
   FileLockToken *token = NULL;
   FileIOHandle entryHandle;

   myValues->lamportNumber = 0;
   myValues->locationChecksum = FileLockLocationChecksum(lockDir);
   myValues->haveLocationChecksum = true;
   myValues->memberName = NULL;

   *err = FileLockCreateEntryDirectory(lockDir, myValues, &items);
   if (*err != 0) {
      if (!exclusive && (*err == EACCES || *err == EROFS)) {
         /* Nobody who cannot write here can exclude us either: read without a file. */
         Log_Warning("FILE: %s implicit %s lock succeeded on '%s'.\n", __func__, "S", pathName);
         *err = 0;
         token = FileLockNewToken(pathName, true);
         token->u.lockFilePath = fileLockImplicitMarker;
      }
      goto done;
   }

   if (FileIO_Create(&entryHandle, items.entryFilePath, FILEIO_ACCESS_WRITE | FILEIO_NOFOLLOW,
                     FILEIO_OPEN_CREATE_SAFE, FILELOCK_FILE_MODE) != FILEIO_SUCCESS) {
      *err = errno;
      goto removeEntryDirectory;
   }

   *err = FileLockScanner(lockDir, FileLockNumberScan, myValues, false);
   if (*err != 0) {
      FileIO_Close(&entryHandle);
      FileDelete(items.entryFilePath, false);
      goto removeEntryDirectory;
   }
   myValues->lamportNumber++;

   *err = FileLockCreateMemberFile(&entryHandle, myValues, &items);
   if (*err != 0) {
      goto removeEntryDirectory;
   }
   myValues->memberName = items.memberName;

   *err = FileRemoveDirectory(items.entryDirectory);
   if (*err != 0) {
      FileDelete(items.memberFilePath, false);
      goto removeLockDirectory;
   }

   *err = FileLockScanner(lockDir, FileLockWaitForPossession, myValues, true);
   if (*err == 0) {
      token = FileLockNewToken(pathName, true);
      token->u.lockFilePath = Util_CheckedStrdup(items.memberFilePath);
      goto done;
   }
   /*
    * Whatever ended the wait, our member goes: left behind, it would hold off
    * every other locker for as long as this process lives, with no token to
    * release it.
    */
   FileDelete(items.memberFilePath, false);
   if (*err == EAGAIN) {
      *err = 0;
   }
   goto removeLockDirectory;

removeEntryDirectory:
   FileRemoveDirectory(items.entryDirectory);
removeLockDirectory:
   FileLockRemoveDirIfEmpty(lockDir);
done:
   myValues->memberName = NULL;
   FileLockFreeItems(&items);
   free(lockDir);
   return token;
}

int FileLockReleasePortable(const FileLockToken *token)
{
   if (FileLockIsImplicit(token)) {
      return 0;
   }
   int err = FileDelete(token->u.lockFilePath, false);
   char *lockDir = Str_SafeAsprintf(NULL, "%s%s", token->pathName, FILELOCK_SUFFIX);
   FileLockRemoveDirIfEmpty(lockDir);
   free(lockDir);
   return err;
}

/* ---- tokens -------------------------------------------------------------- */

FileLockToken *FileLockNewToken(const char *pathName, bool portable)
{
   FileLockToken *token = (FileLockToken *)Util_CheckedCalloc(1, sizeof *token);
   memcpy(token->signature, FILELOCK_TOKEN_SIGNATURE, sizeof token->signature);
   token->portable = portable;
   token->pathName = Util_CheckedStrdup(pathName);
   return token;
}

bool FileLockIsImplicit(const FileLockToken *token)
{
   return token->portable && token->u.lockFilePath == fileLockImplicitMarker;
}

void FileLockFreeToken(FileLockToken *token)
{
   if (token->portable && !FileLockIsImplicit(token)) {
      free(token->u.lockFilePath);
   }
   free(token->pathName);
   memset(token, 0, sizeof *token);
   free(token);
}
