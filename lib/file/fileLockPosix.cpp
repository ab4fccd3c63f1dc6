/*
 * fileLockPosix.cpp -- the entry points of the lock module and the identities
 * its member records carry: the machine id and the execution id, with the
 * checks that tell a live holder from the leftovers of a dead one.
 *
 * On the hypervisor kernel the same calls hold the kernel's own lock on the
 * lock file instead of running the portable protocol.
 */
#include "fileInt.h"
#include "fileLockInt.h"

#include "base64.h"
#include "err.h"
#include "hostinfo.h"
#include "log.h"
#include "msgList.h"
#include "panic.h"
#include "posix.h"
#include "str.h"
#include "util.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define FILELOCK_MACHINE_ID_BYTES 12
#define FILELOCK_STAT_SIZE 1024
#define FILELOCK_STARTTIME_FIELD 22
#define FILELOCK_COMMAND_MAX 64

/* ---- machine id ---------------------------------------------------------- */

static std::atomic<char *> fileLockMachineID{nullptr};

const char *FileLock_GetMachineID(void)
{
   char *id = fileLockMachineID.load();
   if (id != NULL) {
      return id;
   }
   uint32_t hostNameHash;
   uint64_t hardwareID;
   Hostinfo_MachineID(&hostNameHash, &hardwareID);
   unsigned char raw[FILELOCK_MACHINE_ID_BYTES];
   memcpy(raw, &hostNameHash, sizeof hostNameHash);
   memcpy(raw + sizeof hostNameHash, &hardwareID, sizeof hardwareID);

   char encoded[32];
   VERIFY(Base64_Encode(raw, sizeof raw, encoded, sizeof encoded, NULL));
   /* A '/' could not stand in a file name, should the id ever be used as one. */
   for (char *p = encoded; *p != '\0'; p++) {
      if (*p == '/') {
         *p = '-';
      }
   }
   char *mine = Util_CheckedStrdup(encoded);
   if (!fileLockMachineID.compare_exchange_strong(id, mine)) {
      free(mine);
      return id;
   }
   return mine;
}

/* Decodes an id of the Base64 form (with '-' for '/') into its 12 bytes. */
static bool FileLockDecodeMachineID(const char *id, unsigned char raw[FILELOCK_MACHINE_ID_BYTES])
{
   char *text = Util_CheckedStrdup(id);
   for (char *p = text; *p != '\0'; p++) {
      if (*p == '-') {
         *p = '/';
      }
   }
   size_t length = 0;
   unsigned char decoded[3 * FILELOCK_MACHINE_ID_BYTES];
   bool ok = Base64_DecodeString(text, decoded, sizeof decoded, &length) &&
             length == FILELOCK_MACHINE_ID_BYTES;
   free(text);
   if (ok) {
      memcpy(raw, decoded, FILELOCK_MACHINE_ID_BYTES);
   }
   return ok;
}

/*
 * Ids come in two forms, "uuid=..." and the Base64 one. Against an id of the
 * older form a "uuid=" machine compares the hardware part of its own id.
 */
bool OldMachineIDMatch(const char *first, const char *second)
{
   static const char uuidPrefix[] = "uuid=";
   const size_t prefixLength = sizeof uuidPrefix - 1;
   bool firstIsUuid = strncmp(first, uuidPrefix, prefixLength) == 0;
   bool secondIsUuid = strncmp(second, uuidPrefix, prefixLength) == 0;
   if (!firstIsUuid) {
      return !secondIsUuid && strcmp(first, second) == 0;
   }
   if (secondIsUuid) {
      return strcmp(first + prefixLength, second + prefixLength) == 0;
   }
   unsigned char own[FILELOCK_MACHINE_ID_BYTES];
   unsigned char other[FILELOCK_MACHINE_ID_BYTES];
   const char *rawID = FileLock_GetMachineID();
   if (!FileLockDecodeMachineID(rawID, own)) {
      Log_Warning("%s: unexpected decode problem #1 (%s)\n", __func__, rawID);
      return false;
   }
   if (!FileLockDecodeMachineID(second, other)) {
      Log_Warning("%s: unexpected decode problem #2 (%s)\n", __func__, second);
      return false;
   }
   return memcmp(own + 4, other + 4, 8) == 0;
}

/* ---- execution id -------------------------------------------------------- */

/* Reads /proc/<pid>/stat up to its first line end; false with errno set. */
static bool FileLockReadProcStat(int pid, char *buffer, size_t size)
{
   char path[64];
   Str_Sprintf(path, sizeof path, "/proc/%d/stat", pid);
   int fd = Posix_Open(path, O_RDONLY | O_CLOEXEC);
   if (fd == -1) {
      return false;
   }
   ssize_t got = read(fd, buffer, size - 1);
   int err = errno;
   close(fd);
   if (got <= 0) {
      errno = got == 0 ? EIO : err;
      return false;
   }
   buffer[got] = '\0';
   char *newline = strchr(buffer, '\n');
   if (newline != NULL) {
      *newline = '\0';
   }
   return true;
}

/*
 * "pid-starttime(command)" from a stat line: the command keeps its
 * parentheses, loses its blanks, and is cut to 64 characters ending in ')'.
 */
static char *FileLockExecutionIDOfStat(char *line)
{
   char *open = strstr(line, " (");
   char *close = strrchr(line, ')');
   if (open == NULL || close == NULL || close < open || close[1] != ' ') {
      return NULL;
   }
   *open = '\0';
   const char *pidField = line;
   char *command = open + 1;
   close[1] = '\0';
   char *rest = close + 2;

   /* The command is field 2; the fields after it start at 3. */
   char *save = NULL;
   const char *startTime = NULL;
   unsigned field = 3;
   for (char *token = strtok_r(rest, " ", &save); token != NULL;
        token = strtok_r(NULL, " ", &save), field++) {
      if (field == FILELOCK_STARTTIME_FIELD) {
         startTime = token;
         break;
      }
   }
   if (startTime == NULL) {
      return NULL;
   }
   for (char *p = command; *p != '\0'; p++) {
      if (*p == ' ') {
         *p = '_';
      }
   }
   if (strlen(command) > FILELOCK_COMMAND_MAX) {
      command[FILELOCK_COMMAND_MAX - 1] = ')';
      command[FILELOCK_COMMAND_MAX] = '\0';
   }
   return Str_SafeAsprintf(NULL, "%s-%s%s", pidField, startTime, command);
}

char *FileLock_GetExecutionID(int pid)
{
   if (kill(pid, 0) == -1 && errno == ESRCH) {
      return NULL;
   }
   char line[FILELOCK_STAT_SIZE];
   char *id = NULL;
   if (FileLockReadProcStat(pid, line, sizeof line)) {
      id = FileLockExecutionIDOfStat(line);
   }
   return id != NULL ? id : Str_SafeAsprintf(NULL, "%d-0", pid);
}

char *FileLock_GetOwnExecutionID(void)
{
   return FileLock_GetExecutionID(getpid());
}

/* The pid and, when the id carries one, the start time (0 when unknown). */
static bool FileLockParseExecutionID(const char *executionID, int *pid, unsigned long *startTime)
{
   unsigned int unsignedPid;
   *startTime = 0;
   if (sscanf(executionID, "%u-%lu", &unsignedPid, startTime) == 2) {
      *pid = (int)unsignedPid;
   } else if (sscanf(executionID, "%d", pid) != 1) {
      return false;
   }
   return *pid >= 0;
}

bool FileLockValidExecutionID(const char *executionID)
{
   int pid;
   unsigned long storedStart;
   if (!FileLockParseExecutionID(executionID, &pid, &storedStart)) {
      Log_Warning("FILE: %s parse error on '%s'. Assuming valid.\n", __func__, executionID);
      return true;
   }
   char *current = FileLock_GetExecutionID(pid);
   if (current == NULL) {
      return false;
   }
   int currentPid;
   unsigned long currentStart;
   bool parsed = FileLockParseExecutionID(current, &currentPid, &currentStart);
   free(current);
   /*
    * A start time of 0 means the process's stat could not be read: that says
    * nothing about reuse of the pid, and a live holder must not lose its lock.
    */
   if (parsed && storedStart != 0 && currentStart != 0 && storedStart != currentStart) {
      return false;
   }
   return true;
}

/* ---- the kernel's lock --------------------------------------------------- */

static FileLockToken *FileLockIntrinsicMandatory(const char *pathName, bool exclusive,
                                                 LockValues *myValues, int *err)
{
   char *lockDir = Str_SafeAsprintf(NULL, "%s.lck", pathName);
   int access = FILEIO_LOCK_MANDATORY | (exclusive ? FILEIO_ACCESS_WRITE : FILEIO_ACCESS_READ);
   FileIOHandle fd;
   FileIOResult result;
   *err = 0;
   for (;;) {
      result = FileIO_Create(&fd, lockDir, access, FILEIO_OPEN_CREATE, 0600);
      if (result != FILEIO_LOCK_FAILED || FileLockSleeper(myValues) != 0) {
         break;
      }
   }
   FileLockToken *token = NULL;
   if (result == FILEIO_SUCCESS) {
      token = FileLockNewToken(pathName, false);
      token->u.lockFd = fd;
   } else if (result != FILEIO_LOCK_FAILED) {
      *err = errno;
   }
   free(lockDir);
   return token;
}

static int FileLockReleaseMandatory(FileLockToken *token)
{
   if (FileIO_CloseAndDelete(&token->u.lockFd) == FILEIO_SUCCESS) {
      return 0;
   }
   int err = errno;
   /* Another holder still has it open, or took it away already: ours is gone. */
   return err == EBUSY || err == ENOENT ? 0 : err;
}

/* ---- entry points -------------------------------------------------------- */

/* The path with its directory made full; NULL when that cannot be done. */
static char *FileLockNormalizePath(const char *filePath)
{
   char *directory = NULL;
   char *base = NULL;
   char *result = NULL;
   File_SplitPath(filePath, &directory, &base);
   if (directory[0] == '\0') {
      result = Str_SafeAsprintf(NULL, "%s%s", File_IsFullPath(filePath) ? "/" : "./", base);
   } else {
      char *full = File_GetFullPath(directory);
      if (full != NULL) {
         result = File_PathJoin(full, base);
         free(full);
      }
   }
   free(directory);
   free(base);
   return result;
}

static void FileLockAppendError(MsgList **msgs, int err)
{
   MsgList_Append(msgs, "@&!*@*@(msg.fileLock.posix)A file locking error (%d) has occurred: %s.",
                  err, Err_ErrnoToString(err));
}

FileLockToken *FileLock_Lock(const char *filePath, bool readOnly, uint32_t msecMaxWaitTime,
                             int *err, MsgList **msgs)
{
   int res = EINVAL;
   FileLockToken *token = NULL;
   char *normalized = filePath != NULL ? FileLockNormalizePath(filePath) : NULL;
   if (normalized != NULL) {
      char *executionID = FileLock_GetOwnExecutionID();
      LockValues myValues;
      memset(&myValues, 0, sizeof myValues);
      myValues.machineID = FileLock_GetMachineID();
      myValues.executionID = executionID;
      myValues.lockType = readOnly ? "S" : "X";
      myValues.waitTime = msecMaxWaitTime;
      myValues.msecStart = FileLockNowMsec();
      token = HostType_OSIsQuellix()
                  ? FileLockIntrinsicMandatory(normalized, !readOnly, &myValues, &res)
                  : FileLockIntrinsicPortable(normalized, !readOnly, &myValues, &res);
      if (token == NULL && res == 0) {
         res = EAGAIN; /* the wait limit ran out */
      }
      free(executionID);
      free(normalized);
   }
   if (token == NULL) {
      FileLockAppendError(msgs, res);
   } else {
      res = 0;
   }
   if (err != NULL) {
      *err = res;
   }
   return token;
}

bool FileLock_Unlock(FileLockToken *lockToken, int *err, MsgList **msgs)
{
   VERIFY(lockToken != NULL &&
          memcmp(lockToken->signature, FILELOCK_TOKEN_SIGNATURE, sizeof lockToken->signature) == 0);
   int res = lockToken->portable ? FileLockReleasePortable(lockToken)
                                 : FileLockReleaseMandatory(lockToken);
   FileLockFreeToken(lockToken);
   if (res != 0) {
      FileLockAppendError(msgs, res);
   }
   if (err != NULL) {
      *err = res;
   }
   return res == 0;
}
