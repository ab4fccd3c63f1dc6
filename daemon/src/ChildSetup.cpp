// The forked child's set-up (system calls only) and the parent's reading of its reports.
#include "ChildSetup.h"

#include "id.h"
#include "log.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>

namespace Pevo
{

const char *const kCgroupControllerNames[kCgroupControllers] = {"memory", "cpuacct", "blkio"};

void ChildPlan::Seal()
{
   argv.clear();
   argv.push_back(const_cast<char *>(command.c_str()));
   for (std::string &arg : argStorage) {
      argv.push_back(&arg[0]);
   }
   argv.push_back(nullptr);
   envp.clear();
   for (std::string &entry : envStorage) {
      envp.push_back(&entry[0]);
   }
   envp.push_back(nullptr);
}

namespace
{

// ---- Child side: from here to RunChild nothing allocates, locks or logs. ----

const int kSetupFailedStatus = 254;
const int kMemoryLimitFileIndex = kCgroupControllers;

void Report(int reportFd, ChildFailure what, int error, int index = 0)
{
   if (reportFd < 0) {
      return;
   }
   ChildReport report = {what, error, index};
   // Far below PIPE_BUF, so the write is whole or nothing; a lost report only loses a line.
   ssize_t ignored = write(reportFd, &report, sizeof report);
   (void)ignored;
}

[[noreturn]] void Fail(int reportFd, ChildFailure what, int error, int index = 0)
{
   Report(reportFd, what, error, index);
   _exit(kSetupFailedStatus);
}

// Decimal digits of value at buffer, which holds at least 20 bytes; returns their count.
size_t FormatDecimal(uint64_t value, char *buffer)
{
   char digits[20];
   size_t count = 0;
   do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
   } while (value != 0);
   for (size_t i = 0; i < count; i++) {
      buffer[i] = digits[count - 1 - i];
   }
   return count;
}

bool WriteAll(int fd, const char *data, size_t length)
{
   while (length > 0) {
      ssize_t written = write(fd, data, length);
      if (written < 0 && errno == EINTR) {
         continue;
      }
      if (written <= 0) {
         return false;
      }
      data += written;
      length -= static_cast<size_t>(written);
   }
   return true;
}

// The number in decimal, as the whole content of a cgroup control file. A write the kernel
// refuses (a pid it cannot move, a limit it rejects) is a failure like an open that fails.
bool WriteNumberToFile(int reportFd, const std::string &path, uint64_t value, int fileIndex)
{
   int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
   if (fd < 0) {
      Report(reportFd, ChildFailure::CGROUP_FILE_OPEN, errno, fileIndex);
      return false;
   }
   char text[20];
   bool ok = WriteAll(fd, text, FormatDecimal(value, text));
   return close(fd) == 0 && ok;
}

void ApplyChildLimits(const ChildPlan &plan, pid_t pid, int reportFd)
{
   if (plan.fdLimit != 0) {
      struct rlimit limit;
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
         Fail(reportFd, ChildFailure::FD_LIMIT, errno);
      }
      limit.rlim_cur = plan.fdLimit;
      if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < plan.fdLimit) {
         limit.rlim_max = plan.fdLimit;
      }
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
         Fail(reportFd, ChildFailure::FD_LIMIT, errno);
      }
   }
   if (!plan.hasCgroup) {
      return;
   }
   for (int i = 0; i < kCgroupControllers; i++) {
      if (mkdir(plan.cgroupDirs[i].c_str(), 0755) != 0) {
         if (errno == ENOENT) {
            // A machine without these controllers runs its children unconfined.
            if (plan.memoryLimit != 0) {
               Report(reportFd, ChildFailure::MEMORY_LIMIT_NOT_APPLIED, ENOENT);
            }
            return;
         }
         if (errno != EEXIST) {
            Fail(reportFd, ChildFailure::CGROUP_MKDIR, errno, i);
         }
      }
      if (!WriteNumberToFile(reportFd, plan.cgroupProcsFiles[i], static_cast<uint64_t>(pid), i)) {
         Fail(reportFd, ChildFailure::CGROUP_PROCS, errno, i);
      }
   }
   if (plan.memoryLimit != 0 && !WriteNumberToFile(reportFd, plan.memoryLimitFile, plan.memoryLimit,
                                                   kMemoryLimitFileIndex)) {
      Fail(reportFd, ChildFailure::MEMORY_LIMIT, errno);
   }
}

// Per-process identity: the child has one thread, so the raw calls are all it takes.
void RunAsUser(const ChildPlan &plan, int reportFd)
{
   if (!plan.userFound) {
      Fail(reportFd, ChildFailure::USER_NOT_FOUND, 0);
   }
   if (Id_SetGid(plan.gid) != 0 ||
       syscall(SYS_setgroups, plan.groups.size(), plan.groups.data()) != 0 ||
       Id_SetUid(plan.uid) != 0) {
      Fail(reportFd, ChildFailure::RUN_AS, errno);
   }
}

void RedirectStream(const std::string &path, int stream, pid_t pid, int reportFd)
{
   int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   if (fd < 0 || dup2(fd, stream) < 0) {
      Fail(reportFd, ChildFailure::REDIRECT_STREAM, errno);
   }
   static const char prefix[] = "Starting service process with pid: ";
   char line[128];
   size_t length = sizeof prefix - 1;
   memcpy(line, prefix, length);
   length += FormatDecimal(static_cast<uint64_t>(pid), line + length);
   line[length++] = '.';
   line[length++] = '\n';
   if (!WriteAll(fd, line, length)) {
      Report(reportFd, ChildFailure::REDIRECT_PID_WRITE, errno);
   }
   if (fd != stream) {
      close(fd);
   }
}

void CloseDescriptorsFrom3()
{
   // One call, however high the fd limit was raised.
   if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) {
      return;
   }
   struct rlimit limit;
   if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return;
   }
   for (rlim_t fd = limit.rlim_cur; fd > 3; fd--) {
      close(static_cast<int>(fd - 1));
   }
}

} // namespace

void RunChild(const ChildPlan &plan, int reportFd)
{
   pid_t pid = getpid();
   // The daemon blocks its signals to read them from a signalfd; a command starts clean.
   sigset_t empty;
   sigemptyset(&empty);
   sigprocmask(SIG_SETMASK, &empty, nullptr);
   // The daemon ignores SIGPIPE for its sockets; an ignored signal survives exec, and a
   // service or health pipeline must see a closed pipe the way it would anywhere else.
   signal(SIGPIPE, SIG_DFL);

   if (plan.hasLimits) {
      ApplyChildLimits(plan, pid, reportFd);
   }
   if (plan.runAs) {
      RunAsUser(plan, reportFd);
   }
   if (plan.killOnDaemonDeath) {
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
         Fail(reportFd, ChildFailure::PDEATHSIG, errno);
      }
      // A daemon that died before the signal was set never sends it: end as it would have.
      if (getppid() != plan.daemonPid) {
         raise(SIGKILL);
      }
   }
   if (plan.redirect) {
      if (!plan.redirectNamesFound) {
         Fail(reportFd, ChildFailure::REDIRECT_NAMES, 0);
      }
      RedirectStream(plan.redirectFiles[0], STDOUT_FILENO, pid, reportFd);
      RedirectStream(plan.redirectFiles[1], STDERR_FILENO, pid, reportFd);
   }
   // A capture pipe replaces a redirect file of the same stream.
   static const ChildFailure dupFailures[2] = {ChildFailure::STDOUT_DUP2,
                                               ChildFailure::STDERR_DUP2};
   for (int stream = 0; stream < 2; stream++) {
      if (plan.captureWrite[stream] >= 0) {
         close(plan.captureRead[stream]);
         if (dup2(plan.captureWrite[stream], STDOUT_FILENO + stream) < 0) {
            Fail(reportFd, dupFailures[stream], errno);
         }
      }
   }
   if (!plan.workingDir.empty() && chdir(plan.workingDir.c_str()) != 0) {
      Fail(reportFd, ChildFailure::CHDIR, errno);
   }
   CloseDescriptorsFrom3();
   execve(plan.command.c_str(), plan.argv.data(), plan.envp.data());
   _exit(kSetupFailedStatus);
}

void LogChildReport(const ChildPlan &plan, const std::string &name, pid_t pid,
                    const ChildReport &report)
{
   const char *error = strerror(report.error);
   int controller = report.index >= 0 && report.index < kCgroupControllers ? report.index : 0;
   const char *controllerName = kCgroupControllerNames[controller];
   switch (report.what) {
   case ChildFailure::FD_LIMIT:
      Log_Warning("[Child %d] Failed to set fd limit. Error: %s\n", pid, error);
      break;
   case ChildFailure::CGROUP_MKDIR:
      Log_Warning("[Child %d] Unable to enable %s accounting. Mkdir Error: %s, %s\n", pid,
                  controllerName, error, plan.cgroupDirs[controller].c_str());
      break;
   case ChildFailure::CGROUP_FILE_OPEN: {
      const std::string &path = report.index == kMemoryLimitFileIndex
                                    ? plan.memoryLimitFile
                                    : plan.cgroupProcsFiles[controller];
      Log_Warning("Fopen Error: %s, %s\n", error, path.c_str());
      break;
   }
   case ChildFailure::CGROUP_PROCS:
      Log_Warning("[Child %d] Unable to enable %s accounting.\n", pid, controllerName);
      break;
   case ChildFailure::MEMORY_LIMIT:
      Log_Warning("[Child %d] Unable to set memory limits.\n", pid);
      break;
   case ChildFailure::MEMORY_LIMIT_NOT_APPLIED: {
      // Once per cgroup, which is once per service: every start would repeat it otherwise.
      static std::set<std::string> warned;
      if (warned.insert(plan.cgroupName).second) {
         Log_Warning("<%s> Memory limit of %" PRIu64 " bytes not applied: no memory cgroup "
                     "controller at %s\n",
                     name.c_str(), plan.memoryLimit, plan.cgroupDirs[0].c_str());
      }
      break;
   }
   case ChildFailure::USER_NOT_FOUND:
      Log_Write(VMW_LOG_ERROR, "[Child %d] Entry corresponding to user %s not found\n", pid,
                plan.userName.c_str());
      break;
   case ChildFailure::RUN_AS:
      Log_Write(VMW_LOG_ERROR, "[Child %d] Failed to run as user. Error %s\n", pid, error);
      break;
   case ChildFailure::PDEATHSIG:
      Log_Write(VMW_LOG_ERROR, "[Child %d] prctl call failed %s\n", pid, error);
      break;
   case ChildFailure::REDIRECT_NAMES:
      Log_Write(VMW_LOG_ERROR, "[Child %d] Failed to fetch a file name for stream redirection.\n",
                pid);
      break;
   case ChildFailure::REDIRECT_STREAM:
      Log_Write(VMW_LOG_ERROR, "<%s> [Process: %d] Failed to redirect std-stream. Error: %s\n",
                name.c_str(), pid, error);
      break;
   case ChildFailure::REDIRECT_PID_WRITE:
      Log_Warning("<%s> Failed to write pid %d to file. Error: %s\n", name.c_str(), pid, error);
      break;
   case ChildFailure::STDOUT_DUP2:
      Log_Write(VMW_LOG_ERROR, "[Child %d] stdout fd dup2 failed. Error %s\n", pid, error);
      break;
   case ChildFailure::STDERR_DUP2:
      Log_Write(VMW_LOG_ERROR, "[Child %d] stderr fd dup2 failed. Error %s\n", pid, error);
      break;
   case ChildFailure::CHDIR:
      Log_Write(VMW_LOG_ERROR, "[Child %d] Failed to set working directory. Error %s\n", pid,
                error);
      break;
   }
}

} // namespace Pevo
