/*
 * Reads a process's CPU counters and memory from /proc, waits for a child with a deadline, runs
 * short programs with timing, and creates and removes the benchmark's temporary tree. Every time
 * value comes from NowNs's monotonic clock, so intervals are unaffected by changes to the wall
 * clock. RunTimed waits for its child through WaitChild, which reaps the child when it ends.
 */
#include "BenchProcess.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char **environ;

namespace Bench
{

namespace
{

std::string ReadAll(const std::string &path)
{
   // An unreadable file yields an empty string, so callers find no fields: StatusField returns -1
   // and SampleProcess's rfind fails.
   std::ifstream in(path);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

// The number after "Key:" in a /proc status file; -1 when absent.
int64_t StatusField(const std::string &status, const char *key)
{
   // Matching "\n" plus the key plus ":" finds the key only at the start of a line. This keeps
   // "voluntary_ctxt_switches" from matching inside "nonvoluntary_ctxt_switches".
   size_t at = status.find(std::string("\n") + key + ":");
   if (at == std::string::npos) {
      return -1;
   }
   // The offset skips the newline and the colon, and strtoll skips the tabs and stops at " kB".
   // For example, "\nVmRSS:\t 1234 kB" gives 1234.
   return strtoll(status.c_str() + at + strlen(key) + 2, nullptr, 10);
}

} // namespace

int64_t NowNs()
{
   struct timespec now;
   clock_gettime(CLOCK_MONOTONIC, &now);
   // For example, 2 s and 500 ns give 2000000500.
   return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepNs(int64_t ns)
{
   struct timespec span = {static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
   // An interrupted nanosleep writes the remaining time into span, so each retry sleeps only for
   // what is left.
   while (nanosleep(&span, &span) != 0 && errno == EINTR) {
   }
}

ProcessSample SampleProcess(pid_t pid)
{
   ProcessSample sample;
   std::string base = "/proc/" + std::to_string(pid);
   std::string stat = ReadAll(base + "/stat");
   // The last ')' is searched for because the command name may itself contain ')' or spaces. The
   // field after it is the state.
   size_t paren = stat.rfind(')');
   if (paren == std::string::npos) {
      return sample;
   }
   // After the command: state is field 3, utime and stime are fields 14 and 15.
   std::istringstream fields(stat.substr(paren + 2));
   std::string field;
   for (int number = 3; number <= 15 && fields >> field; number++) {
      if (number == 14) {
         sample.userTicks = strtoll(field.c_str(), nullptr, 10);
      } else if (number == 15) {
         sample.systemTicks = strtoll(field.c_str(), nullptr, 10);
      }
   }
   DIR *tasks = opendir((base + "/task").c_str());
   if (tasks == nullptr) {
      return sample;
   }
   while (struct dirent *entry = readdir(tasks)) {
      // Skips "." and "..", since thread directory names are numeric.
      if (entry->d_name[0] == '.') {
         continue;
      }
      std::string task = base + "/task/" + entry->d_name;
      std::istringstream sched(ReadAll(task + "/schedstat"));
      int64_t run = 0, wait = 0, slices = 0;
      // schedstat holds time on a CPU in ns, time waiting in ns, and the number of timeslices. A
      // thread that ended before this read adds nothing to any sum.
      if (sched >> run >> wait >> slices) {
         sample.runNs += run;
         sample.slices += slices;
         sample.threads++;
      }
      std::string status = ReadAll(task + "/status");
      int64_t voluntary = StatusField(status, "voluntary_ctxt_switches");
      int64_t involuntary = StatusField(status, "nonvoluntary_ctxt_switches");
      // A missing field (-1) counts as zero.
      sample.switches += (voluntary > 0 ? voluntary : 0) + (involuntary > 0 ? involuntary : 0);
   }
   closedir(tasks);
   // A process that ended before the walk reads no thread, so ok is false.
   sample.ok = sample.threads > 0;
   return sample;
}

Memory ReadMemory(pid_t pid)
{
   Memory memory;
   // The leading newline lets StatusField find a key on the file's first line as well.
   std::string status = "\n" + ReadAll("/proc/" + std::to_string(pid) + "/status");
   memory.rssKiB = StatusField(status, "VmRSS");
   memory.hwmKiB = StatusField(status, "VmHWM");
   memory.ok = memory.rssKiB >= 0 && memory.hwmKiB >= 0;
   return memory;
}

int WaitChild(pid_t pid, int64_t timeoutMs)
{
   // A pidfd turns into readable when the child ends: no polling delay in the figure.
   int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
   int64_t deadline = NowNs() + timeoutMs * 1000000;
   int status = 0;
   for (;;) {
      // WNOHANG returns at once, so a child that has already ended is reaped on the first round.
      pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) {
         break;
      }
      // For example, ECHILD (a pid that is not our child or was already reaped) ends with -1.
      if (got < 0 && errno != EINTR) {
         status = -1;
         break;
      }
      int64_t left = deadline - NowNs();
      if (left <= 0) {
         if (pidfd >= 0) {
            close(pidfd);
         }
         return -1;
      }
      if (pidfd >= 0) {
         struct pollfd ready = {pidfd, POLLIN, 0};
         // The extra millisecond keeps poll from waking just before the deadline and spinning.
         // poll's result is not checked, because the next waitpid decides.
         poll(&ready, 1, static_cast<int>(left / 1000000) + 1);
      } else {
         SleepNs(100000);
      }
   }
   if (pidfd >= 0) {
      close(pidfd);
   }
   if (status < 0) {
      return -1;
   }
   // Returns the exit code, or 128 plus the signal number (SIGKILL gives 137). So -1 comes only
   // from a timeout or a wait error.
   return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunTimed(const std::vector<std::string> &argv, int64_t timeoutMs, int64_t *ns)
{
   std::vector<char *> args;
   for (const std::string &arg : argv) {
      args.push_back(const_cast<char *>(arg.c_str()));
   }
   args.push_back(nullptr);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
   pid_t pid = -1;
   int64_t start = NowNs();
   // posix_spawn does not search PATH, so args[0] must be a path. When the spawn fails, the
   // function returns -1 and *ns is left untouched.
   int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
   posix_spawn_file_actions_destroy(&actions);
   if (spawned != 0) {
      return -1;
   }
   int status = WaitChild(pid, timeoutMs);
   *ns = NowNs() - start;
   // A program past its deadline is killed and reaped so it leaves no zombie. The returned status
   // stays -1, and *ns is then about timeoutMs.
   if (status < 0) {
      kill(pid, SIGKILL);
      WaitChild(pid, 5000);
   }
   return status;
}

std::string MakeTempRoot()
{
   const char *tmp = getenv("TMPDIR");
   // An empty TMPDIR is treated like an unset one.
   std::string pattern =
       std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/pevo-bench.XXXXXX";
   std::vector<char> path(pattern.begin(), pattern.end());
   path.push_back('\0');
   // mkdtemp fills in the XXXXXX inside the buffer, which is why it is a writable copy, and
   // creates the directory with mode 0700.
   if (mkdtemp(path.data()) == nullptr) {
      return std::string();
   }
   return path.data();
}

namespace
{

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
   // Failures are ignored, and returning 0 lets nftw continue with the other entries.
   remove(path);
   return 0;
}

} // namespace

void RemoveTree(const std::string &path)
{
   if (!path.empty()) {
      // FTW_DEPTH visits a directory's contents before the directory, so each directory is empty
      // when it is removed. FTW_PHYS removes symbolic links without following them, and FTW_MOUNT
      // stays on one filesystem. The 16 caps the directories held open at once.
      nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
   }
}

bool WriteFile(const std::string &path, const std::string &content)
{
   std::ofstream out(path, std::ios::binary | std::ios::trunc);
   out << content;
   // Reflects the stream's state after the write, so it is false when opening or writing failed.
   return static_cast<bool>(out);
}

bool MakeDirs(const std::string &path)
{
   // Creates each ancestor in turn, ignoring errors; the final mkdir decides the result. Starting
   // the search at index 1 skips the leading '/'. For example, "/a/b" makes "/a", then "/a/b".
   for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
      mkdir(path.substr(0, at).c_str(), 0755);
   }
   return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace Bench
