/*
 * sig.cpp -- a core file of the running process, made by a child.
 *
 * The child is a raw clone of the calling thread (no atfork handlers, no
 * locks taken) that kills itself with SIGABRT; the parent waits at most two
 * minutes and then works out from the kernel's core pattern where the core
 * went. Nothing is kept between calls.
 */
#include "sig.h"
#include "sigInt.h"

#include "err.h"
#include "id.h"
#include "log.h"
#include "panic.h"
#include "str.h"
#include "unicode.h"
#include "util.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

// The kernel's files, read when the matching test override below is NULL.
#define SIG_CORE_PATTERN_FILE "/proc/sys/kernel/core_pattern"
#define SIG_CORE_USES_PID_FILE "/proc/sys/kernel/core_uses_pid"
// The core_uses_pid text, trailing newline included, must fit in 31 bytes or it counts as unset.
#define SIG_USES_PID_SIZE 32
// The pattern file, newline included, may be at most 65 bytes. A longer one fails to read and the
// name falls back to "core".
#define SIG_PATTERN_SIZE 66
// getcwd gets this many bytes and the prefix buffer has one more. A working directory of 4195
// characters fills 4196 bytes, and the appended "/" then uses the last byte.
#define SIG_CWD_SIZE 4196
// Longest expanded name in bytes; the expansion buffer adds one byte for the NUL.
#define SIG_EXPANSION_MAX 64
// Empty polls that pass without a progress warning.
#define SIG_WAIT_QUIET_POLLS 10
// Empty polls allowed before giving up. With one-second sleeps this is about two minutes.
#define SIG_WAIT_MAX_POLLS 120
// The wait-status bit that glibc's WCOREDUMP tests on Linux.
#define SIG_CORE_DUMPED 0x80

static char *sigCorePatternFile; /* test copies; NULL reads the kernel's files */
// Like sigCorePatternFile, a heap copy owned here.
static char *sigCoreUsesPidFile;

/* A clone with only SIGCHLD: a bare fork of this thread, skipping atfork handlers. */
static pid_t SigRawFork(void)
{
   // With flags holding only the exit signal and a zero stack, the child runs on its own copy of
   // the caller's stack and memory. Like fork, this returns 0 in the child, the child's pid in the
   // parent, and -1 with errno on failure. SIGCHLD as the exit signal lets a plain waitpid reap
   // it.
   return (pid_t)syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
}

static void SigSleep(unsigned int seconds)
{
   // The multiplication is done in long so large second counts do not wrap in unsigned arithmetic;
   // 1 second becomes 1000000 microseconds.
   Util_Usleep((long)seconds * 1000000L);
}

// Positional: fork, waitpid, sleep, in the order of SigCoreDumpOps' fields.
static const SigCoreDumpOps sigRealOps = {SigRawFork, waitpid, SigSleep};
// Every fork, wait and sleep below goes through this copy, which starts as the real operations.
static SigCoreDumpOps sigOps = sigRealOps;

// Frees the previous override copies before storing new ones.
void SigSetKernelFilesForTest(const char *corePattern, const char *coreUsesPid)
{
   free(sigCorePatternFile);
   free(sigCoreUsesPidFile);
   sigCorePatternFile = Util_CheckedStrdup(corePattern);
   sigCoreUsesPidFile = Util_CheckedStrdup(coreUsesPid);
}

void SigSetCoreDumpOpsForTest(const SigCoreDumpOps *ops)
{
   // The table is copied by value, so the caller's struct need not outlive the call; NULL restores
   // the real operations.
   sigOps = ops != NULL ? *ops : sigRealOps;
}

// Acts on the calling thread only; previous, when non-NULL, receives the old mask.
void SigUnblockSignal(int signal, sigset_t *previous)
{
   sigset_t set;
   sigemptyset(&set);
   sigaddset(&set, signal);
   // pthread_sigmask returns its error number instead of setting errno, hence err is what gets
   // reported.
   int err = pthread_sigmask(SIG_UNBLOCK, &set, previous);
   if (err != 0) {
      Log_Warning("SIG pthread_sigmask failed: %s\n", Err_ErrnoToString(err));
      NOT_IMPLEMENTED();
   }
}

// Replaces the whole mask of the calling thread, used to put back a mask saved by SigBlockSignal.
void SigSetMask(const sigset_t *mask)
{
   int err = pthread_sigmask(SIG_SETMASK, mask, NULL);
   if (err != 0) {
      Log_Warning("SIG pthread_sigmask failed: %s\n", Err_ErrnoToString(err));
      NOT_IMPLEMENTED();
   }
}

static void SigBlockSignal(int signal, sigset_t *previous)
{
   sigset_t set;
   sigemptyset(&set);
   sigaddset(&set, signal);
   int err = pthread_sigmask(SIG_BLOCK, &set, previous);
   if (err != 0) {
      Log_Warning("SIG pthread_sigmask failed: %s\n", Err_ErrnoToString(err));
      NOT_IMPLEMENTED();
   }
}

/* The child: nothing but undoing a thread-only identity change and dying. */
static void SigAbortChild(void)
{
   Id_LeaveSuperUser(getuid());
   // SIGABRT is set back to its default action so no installed handler catches it and the signal
   // ends the child with a core.
   struct sigaction action;
   memset(&action, 0, sizeof action);
   action.sa_handler = SIG_DFL;
   sigemptyset(&action.sa_mask);
   if (sigaction(SIGABRT, &action, NULL) == -1) {
      Log_Warning("SIG sigaction failed on signal %d: %s\n", SIGABRT, Err_CurrentErrnoToString());
      NOT_IMPLEMENTED();
   }
   // The child inherits the cloned thread's mask, which may have SIGABRT blocked.
   SigUnblockSignal(SIGABRT, NULL);
   // tkill aims the signal at this thread by its kernel id, obtained through the raw gettid call.
   syscall(SYS_tkill, (pid_t)syscall(SYS_gettid), SIGABRT);
   NOT_REACHED();
}

// False only for a zero soft limit; an unreadable limit still lets the dump be tried. A 1 MiB
// limit is logged as "a 1024 KB" (1048576 >> 10).
static bool SigCoreLimitAllowsDump(void)
{
   struct rlimit limit;
   if (getrlimit(RLIMIT_CORE, &limit) == -1) {
      Log_Warning("\nAttempting a core dump using an unknown size limit: %s\n",
                  Err_CurrentErrnoToString());
      return true;
   }
   if (limit.rlim_cur == 0) {
      Log_Warning("\nThe core dump limit is set to ZERO; no core dump should be expected\n");
      return false;
   }
   if (limit.rlim_cur == RLIM_INFINITY) {
      Log_Warning("\nAttempting a core dump using %s size limit\n", "an unlimited");
   } else {
      char size[64];
      Str_Snprintf(size, sizeof size, "a %lu KB", (unsigned long)(limit.rlim_cur >> 10));
      Log_Warning("\nAttempting a core dump using %s size limit\n", size);
   }
   return true;
}

// Returns pid only when the child was reaped with the core bit set; every other outcome is -1.
// WNOHANG makes each poll return 0 while the child still runs.
static pid_t SigWaitForCore(pid_t pid)
{
   unsigned int idlePolls = 0;
   for (;;) {
      int status = 0;
      pid_t got = sigOps.waitpid(pid, &status, WNOHANG);
      if (got == pid) {
         if (status & SIG_CORE_DUMPED) {
            Log_Warning("Core dumped.\n");
            return pid;
         }
         Log_Warning("Child process %d failed to dump core (status %#x).\n", (int)pid, status);
         return -1;
      }
      if (got < 0) {
         Log_Warning("Failed to wait for child process %d: %s.\n", (int)pid,
                     Err_CurrentErrnoToString());
         return -1;
      }
      // A positive result for another pid is treated as a failure.
      if (got > 0) {
         Log_Warning("Wait for child process %d returned %d.\n", (int)pid, (int)got);
         return -1;
      }
      // Only polls that found nothing are counted. Polls 1 to 10 are silent, 11 to 120 warn, and
      // the 121st empty poll times out.
      idlePolls++;
      if (idlePolls > SIG_WAIT_MAX_POLLS) {
         Log_Warning("Timed out waiting for child process %d.\n", (int)pid);
         return -1;
      }
      if (idlePolls > SIG_WAIT_QUIET_POLLS) {
         Log_Warning("Waiting (waitpid returned %d, status: %#x) for child process %d to dump "
                     "core...\n",
                     (int)got, status, (int)pid);
      }
      sigOps.sleep(1);
   }
}

// Yields -1 for a zero core limit, a failed fork or a child that left no core; otherwise the pid
// of the already reaped child.
pid_t SigCoreDumpViaChild(void)
{
   if (!SigCoreLimitAllowsDump()) {
      return -1;
   }
   /* A profiling timer must not interrupt the clone. */
   sigset_t previous;
   SigBlockSignal(SIGPROF, &previous);
   pid_t pid = sigOps.fork();
   // errno is captured at once, before the mask restore and the logging can change it.
   int forkErr = errno;
   // Both parent and child run this, since both return from the clone.
   SigSetMask(&previous);
   if (pid == -1) {
      Log_Warning("Fork failed: %s\n", Err_ErrnoToString(forkErr));
      return -1;
   }
   if (pid == 0) {
      // Never returns: the child dies by SIGABRT.
      SigAbortChild();
   }
   return SigWaitForCore(pid);
}

/* Reads a file that must fit in size - 1 bytes, dropping one final newline. */
static bool SigReadSmallFile(const char *path, char *buf, size_t size)
{
   int fd = open(path, O_RDONLY | O_CLOEXEC);
   if (fd == -1) {
      return false;
   }
   size_t total = 0;
   for (;;) {
      // Asks only for the space left, which is never zero here because the loop stops once the
      // buffer is full.
      ssize_t n = read(fd, buf + total, size - total);
      // An interrupted read is simply retried.
      if (n < 0 && errno == EINTR) {
         continue;
      }
      if (n < 0) {
         close(fd);
         return false;
      }
      if (n == 0 || total + (size_t)n == size) {
         total += (size_t)n;
         break;
      }
      total += (size_t)n;
   }
   close(fd);
   if (total > size - 1) {
      return false;
   }
   if (total > 0 && buf[total - 1] == '\n') {
      total--;
   }
   buf[total] = '\0';
   return true;
}

// True for a whole decimal number other than zero: "1" gives true, while "0", "1x", an overflowing
// value, an empty text or an unreadable file give false.
static bool SigCoreUsesPid(void)
{
   char text[SIG_USES_PID_SIZE];
   if (!SigReadSmallFile(sigCoreUsesPidFile != NULL ? sigCoreUsesPidFile : SIG_CORE_USES_PID_FILE,
                         text, sizeof text) ||
       text[0] == '\0') {
      return false;
   }
   char *end;
   errno = 0;
   long value = strtol(text, &end, 10);
   return errno == 0 && *end == '\0' && value != 0;
}

/* Appends text when it fits within the expansion limit. */
static bool SigAppend(char *out, size_t *len, const char *text)
{
   // On refusal out and *len stay as they were. out must hold SIG_EXPANSION_MAX + 1 bytes. With
   // *len at 60, a five-byte text gives 65, which is over the limit and refused.
   size_t n = strlen(text);
   if (*len + n > SIG_EXPANSION_MAX) {
      return false;
   }
   memcpy(out + *len, text, n);
   *len += n;
   out[*len] = '\0';
   return true;
}

/*
 * Expands the kernel's '%' specifiers the way they would have been for pid.
 * The executable name and the time cannot be known afterwards, so they become
 * the wildcard "*". Returns false when the text was cut (a lone '%' at the
 * end or a value that no longer fits): then no pid is appended.
 */
static bool SigExpandPattern(const char *pattern, pid_t pid, char *out, bool *sawPid,
                             bool *sawWildcard)
{
   size_t len = 0;
   out[0] = '\0';
   for (const char *p = pattern; *p != '\0'; p++) {
      // Holds one literal character or the text of one specifier before the length check.
      char piece[128];
      if (*p != '%') {
         piece[0] = *p;
         piece[1] = '\0';
      } else {
         // Steps onto the specifier character.
         p++;
         switch (*p) {
         case '\0':
            return false;
         case '%':
            Str_Strcpy(piece, "%", sizeof piece);
            break;
         case 'e':
         case 't':
            Str_Strcpy(piece, "*", sizeof piece);
            *sawWildcard = true;
            break;
         case 'g':
            // The child is a clone of this process, so its group id is read here.
            Str_Snprintf(piece, sizeof piece, "%u", (unsigned)getgid());
            break;
         case 'h': {
            struct utsname name;
            if (uname(&name) == -1) {
               Str_Strcpy(piece, "*", sizeof piece);
               *sawWildcard = true;
            } else {
               Str_Snprintf(piece, sizeof piece, "%s", name.nodename);
            }
            break;
         }
         case 'p':
            // The child's pid; sawPid stops the core_uses_pid suffix from being added again. For
            // pattern "core.%p" and pid 1234 the result is "core.1234".
            Str_Snprintf(piece, sizeof piece, "%d", (int)pid);
            *sawPid = true;
            break;
         case 's':
            // The child always dies by SIGABRT.
            Str_Snprintf(piece, sizeof piece, "%d", SIGABRT);
            break;
         case 'u':
            Str_Snprintf(piece, sizeof piece, "%u", (unsigned)getuid());
            break;
         default:
            // An unknown specifier adds nothing, so "core.%x" yields "core.". The loop's increment
            // moves past the specifier character.
            continue;
         }
      }
      if (!SigAppend(out, &len, piece)) {
         return false;
      }
   }
   return true;
}

// *name is cleared first so every failure leaves it NULL. The result is that same string, which
// the caller frees.
char *SigGetCoreFileName(char **name, pid_t pid)
{
   *name = NULL;
   bool usesPid = SigCoreUsesPid();

   char pattern[SIG_PATTERN_SIZE];
   if (!SigReadSmallFile(sigCorePatternFile != NULL ? sigCorePatternFile : SIG_CORE_PATTERN_FILE,
                         pattern, sizeof pattern)) {
      // An unreadable or over-long pattern falls back to the plain "core" name.
      Str_Strcpy(pattern, "core", sizeof pattern);
   }
   // A pattern starting with '|' sends the core to a program, so the name is guessed from "core"
   // instead.
   if (pattern[0] == '|') {
      Log_Info("Core dump pipes to process %s, core file unreliable\n", pattern + 1);
      Str_Strcpy(pattern, "core", sizeof pattern);
   }

   char prefix[SIG_CWD_SIZE + 1] = "";
   if (pattern[0] != '/') {
      // A relative pattern is taken from the working directory. For example, "/home/x" with "core"
      // gives "/home/x/core".
      if (getcwd(prefix, SIG_CWD_SIZE) != NULL) {
         Str_Strcat(prefix, "/", sizeof prefix);
      } else {
         // getcwd leaves the buffer unspecified on failure, so the prefix is emptied.
         prefix[0] = '\0';
      }
   }

   char expanded[SIG_EXPANSION_MAX + 1];
   bool sawPid = false;
   bool sawWildcard = false;
   bool complete = SigExpandPattern(pattern, pid, expanded, &sawPid, &sawWildcard);
   // The suffix is added only for an expansion that was not cut. With pattern "core",
   // core_uses_pid 1 and pid 1234, the name becomes "core.1234". If the suffix does not fit,
   // SigAppend leaves the name without it.
   if (complete && usesPid && !sawPid) {
      char suffix[32];
      Str_Snprintf(suffix, sizeof suffix, ".%d", (int)pid);
      size_t len = strlen(expanded);
      SigAppend(expanded, &len, suffix);
   }

   // Never NULL, since SafeAsprintf panics rather than failing.
   char *path = Str_SafeAsprintf(NULL, "%s%s", prefix, expanded);
   if (sawWildcard) {
      glob_t matches;
      memset(&matches, 0, sizeof matches);
      // GLOB_NOCHECK returns the pattern itself when nothing matches, so no match still gives one
      // path: the literal name with "*" in it.
      int rc = glob(path, GLOB_NOCHECK, NULL, &matches);
      if (rc == 0 && matches.gl_pathc == 1) {
         free(path);
         path = Util_CheckedStrdup(matches.gl_pathv[0]);
      } else if (rc == 0) {
         free(path);
         path = NULL;
      }
      globfree(&matches);
   }
   if (path != NULL) {
      *name = Unicode_Alloc(path, ENCODING_DEFAULT);
      free(path);
   }
   return *name;
}

void Sig_CoreDump(void)
{
   // Any failure has already been logged on the way.
   pid_t pid = SigCoreDumpViaChild();
   if (pid == -1) {
      return;
   }
   char *name = NULL;
   if (SigGetCoreFileName(&name, pid) != NULL) {
      Log_Warning("A core file is available in \"%s\"\n", name);
   } else {
      Log_Info("%s: SigGetCoreFileName failure", __func__);
   }
   // free(NULL) is harmless, so this also covers the failure branch.
   free(name);
}
