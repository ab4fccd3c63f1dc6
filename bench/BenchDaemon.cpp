/*
 * Lays out a private directory tree for pevo-sandbox, writes one JSON file per generated service,
 * and runs the daemon as a child process. The child gets a filtered environment, redirected
 * standard streams and work/ as its working directory. Prepare must come first, since
 * WriteServices and Start use the directories it creates. Start and Stop may then alternate on the
 * same tree, and the destructor kills any daemon still running.
 */
#include "BenchDaemon.h"
#include "BenchProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace Bench
{

namespace
{

// Services sleep this long at most: a leftover process ends by itself.
const char kServiceSleepSeconds[] = "900";

bool StartsWith(const std::string &text, const char *prefix)
{
   // Compares only the first strlen(prefix) characters, so a text shorter than the prefix, such as
   // "TMP" against "TMPDIR=", is unequal.
   return text.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

std::string ServiceName(size_t index)
{
   char name[32];
   // The index is padded to four digits: 7 gives "svc0007", while 12345 gives "svc12345", which is
   // wider.
   snprintf(name, sizeof name, "svc%04zu", index);
   return name;
}

BenchDaemon::BenchDaemon(const std::string &program, const std::string &root)
    : program_(program), root_(root)
{
}

BenchDaemon::~BenchDaemon()
{
   if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitChild(pid_, 5000);
   }
}

bool BenchDaemon::Prepare()
{
   std::string sandbox = root_ + "/sandbox";
   std::string config = root_ + "/config";
   // The && chain stops at the first failing step, so a false result can leave later directories
   // uncreated.
   return MakeDirs(sandbox + "/proc/sys/kernel") &&
          WriteFile(sandbox + "/proc/sys/kernel/core_pattern", "core\n") &&
          MakeDirs(sandbox + "/var/core") && MakeDirs(sandbox + "/usr/bin") &&
          WriteFile(sandbox + "/usr/bin/vesterm", "#!/bin/sh\nexit 0\n") &&
          chmod((sandbox + "/usr/bin/vesterm").c_str(), 0755) == 0 &&
          MakeDirs(config + "/svcCfgfiles") && MakeDirs(config + "/jarvoServerInstanceCfgfiles") &&
          WriteFile(config + "/config.json", "{}") && WriteFile(config + "/profiles.json", "{}") &&
          MakeDirs(root_ + "/data/.svcStats") && MakeDirs(root_ + "/work") &&
          MakeDirs(root_ + "/tmp");
}

bool BenchDaemon::WriteServices(size_t count, const std::string &startupType)
{
   std::string dir = root_ + "/config/svcCfgfiles";
   // Start from an empty directory: run-state files of an earlier run would override the type.
   if (DIR *listing = opendir(dir.c_str())) {
      while (struct dirent *entry = readdir(listing)) {
         if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            // unlink removes only non-directory entries; a subdirectory stays in place.
            unlink((dir + "/" + entry->d_name).c_str());
         }
      }
      closedir(listing);
   }
   for (size_t i = 0; i < count; i++) {
      std::string name = ServiceName(i);
      // For example, with "MANUAL", svc0000.json holds
      // {"Name":"svc0000","StartupType":"MANUAL","StartCommand":"/bin/sleep","StartCommandArgs":["900"]}.
      std::string json = "{\"Name\":\"" + name + "\",\"StartupType\":\"" + startupType +
                         "\",\"StartCommand\":\"/bin/sleep\",\"StartCommandArgs\":[\"" +
                         kServiceSleepSeconds + "\"]}";
      // Stops at the first file that cannot be written, leaving the files already written in
      // place.
      if (!WriteFile(dir + "/" + name + ".json", json)) {
         return false;
      }
   }
   return true;
}

bool BenchDaemon::Start(const std::vector<std::string> &args)
{
   if (pid_ > 0) {
      return false;
   }
   // Removing an old socket file makes connects fail until this daemon binds its own socket, which
   // is what WaitUntilAnswering waits for.
   unlink(Socket().c_str());
   std::vector<std::string> env;
   // Copies the caller's environment without KORVEL_* variables, PEVO_SANDBOX_DIR or TMPDIR. The
   // last two are then set to paths in this tree, so the caller's values cannot redirect the
   // daemon.
   for (char **entry = environ; *entry != nullptr; entry++) {
      std::string variable = *entry;
      if (!StartsWith(variable, "KORVEL_") && !StartsWith(variable, "PEVO_SANDBOX_DIR=") &&
          !StartsWith(variable, "TMPDIR=")) {
         env.push_back(variable);
      }
   }
   env.push_back("PEVO_SANDBOX_DIR=" + root_ + "/sandbox");
   env.push_back("TMPDIR=" + root_ + "/tmp");
   std::vector<std::string> argStrings = {"pevo-sandbox", "-c", root_ + "/config", "-d",
                                          root_ + "/data"};
   argStrings.insert(argStrings.end(), args.begin(), args.end());
   // The pointers point into argStrings and env, which stay alive through the fork. The child's
   // copies are what execve reads.
   std::vector<char *> argv, envp;
   for (std::string &arg : argStrings) {
      argv.push_back(&arg[0]);
   }
   argv.push_back(nullptr);
   for (std::string &variable : env) {
      envp.push_back(&variable[0]);
   }
   envp.push_back(nullptr);
   std::string work = root_ + "/work";
   std::string out = root_ + "/daemon.out";
   sigset_t none;
   // The empty mask is built before the fork, so the child only has to apply it.
   sigemptyset(&none);

   // Taken before the fork, so start-up figures include the fork and exec.
   startNs_ = NowNs();
   pid_ = fork();
   if (pid_ < 0) {
      return false;
   }
   if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // A blocked-signal mask or an ignored SIGPIPE inherited from the benchmark would survive
      // execve. The child resets both before exec.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      int in = open("/dev/null", O_RDONLY);
      int output = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      // Exit status 126 marks a failed setup step, and 127 a failed execve; either is what
      // WaitChild later reports.
      if (in < 0 || output < 0 || chdir(work.c_str()) != 0 || dup2(in, 0) < 0 ||
          dup2(output, 1) < 0 || dup2(output, 2) < 0) {
         _exit(126);
      }
      execve(program_.c_str(), argv.data(), envp.data());
      _exit(127);
   }
   return true;
}

bool BenchDaemon::Stop(int64_t timeoutMs)
{
   if (pid_ <= 0) {
      // Having no daemon running counts as a clean stop.
      return true;
   }
   kill(pid_, SIGTERM);
   int status = WaitChild(pid_, timeoutMs);
   if (status < 0) {
      kill(pid_, SIGKILL);
      WaitChild(pid_, 5000);
   }
   pid_ = -1;
   // True only when the daemon exited with status 0 within timeoutMs. A nonzero exit, a death by
   // signal, or a kill after the timeout gives false.
   return status == 0;
}

} // namespace Bench
