/*
 * Lays out a sandbox tree under a temporary root, then forks and execs the pevo-sandbox program
 * with a filtered environment and redirected standard streams, and tracks its exit. The
 * constructor builds the layout, so any Start comes after it; a second Start after a successful
 * fork throws, because pid_ is never reset. Reap is the one place that learns the exit status.
 * WaitForText, Wait, Stop and the destructor all go through it, and exited_ stops later calls from
 * waiting on a child that was already collected.
 */
#include "SandboxDaemon.h"
#include "LogCapture.h"
#include "NoCoreDump.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char **environ;

namespace PevoTest
{

namespace
{

#ifndef PEVO_SANDBOX_PROGRAM
#error "PEVO_SANDBOX_PROGRAM must name build/bin/pevo-sandbox"
#endif

const char kStdoutName[] = "/daemon.stdout";
const char kStderrName[] = "/daemon.stderr";

// Each prefix ending before a later '/' is made first, and their results are ignored; the search
// starts at index 1 to skip the leading slash. So "/a/b/c" makes "/a", then "/a/b", then "/a/b/c".
// Only the last mkdir decides, and an existing directory counts as success.
bool MakeDirs(const std::string &path)
{
   for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
      mkdir(path.substr(0, at).c_str(), 0755);
   }
   return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool StartsWith(const std::string &text, const std::string &prefix)
{
   // A text shorter than the prefix compares unequal, so it never matches.
   return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

SandboxDaemon::SandboxDaemon()
{
   // Each step runs only if all earlier ones succeeded. On a failure the throw still destroys the
   // dir_ member, which removes whatever was made.
   bool made = MakeDirs(SandboxDir() + "/proc/sys/kernel") &&
               WriteFile(SandboxPath("/proc/sys/kernel/core_pattern"), "core\n") &&
               MakeDirs(SandboxPath("/var/core")) &&
               InstallScript("/usr/bin/vesterm", "exit 0\n") && MakeConfigDir(ConfigDir()) &&
               MakeDirs(DataDir()) && MakeDirs(WorkDir()) && MakeDirs(Root() + "/tmp");
   if (!made) {
      throw std::runtime_error("cannot lay out the sandbox daemon's directories");
   }
}

SandboxDaemon::~SandboxDaemon()
{
   // Only a started child that has not been reaped is killed; the blocking Reap collects it so no
   // zombie remains.
   if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      Reap(true);
   }
}

std::string SandboxDaemon::SandboxPath(const std::string &absolutePath) const
{
   return SandboxDir() + absolutePath;
}

bool SandboxDaemon::MakeConfigDir(const std::string &dir, const std::string &configJson)
{
   return MakeDirs(dir) && WriteFile(dir + "/config.json", configJson) &&
          WriteFile(dir + "/profiles.json", "{}") && MakeDirs(dir + "/svcCfgfiles") &&
          MakeDirs(dir + "/jarvoServerInstanceCfgfiles");
}

bool SandboxDaemon::WriteConfig(const std::string &configJson)
{
   // Written aside and renamed, so that a reload never reads half a file.
   std::string path = ConfigDir() + "/config.json";
   return WriteFile(path + ".new", configJson) &&
          rename((path + ".new").c_str(), path.c_str()) == 0;
}

bool SandboxDaemon::InstallScript(const std::string &absolutePath, const std::string &body)
{
   std::string path = SandboxPath(absolutePath);
   // The parent is the path up to its last slash, so "/usr/bin/vesterm" makes SandboxDir() +
   // "/usr/bin" before the script is written.
   return MakeDirs(path.substr(0, path.rfind('/'))) && WriteFile(path, "#!/bin/sh\n" + body) &&
          chmod(path.c_str(), 0755) == 0;
}

void SandboxDaemon::Start(const std::vector<std::string> &args)
{
   if (pid_ > 0) {
      throw std::logic_error("the sandbox daemon was already started");
   }
   std::vector<std::string> env;
   // Inherited KORVEL_*, PEVO_SANDBOX_DIR and TMPDIR entries are dropped so the daemon sees the
   // sandbox's values. SetEnv entries are appended after them without removing an inherited entry
   // of the same name.
   for (char **entry = environ; *entry != nullptr; entry++) {
      std::string variable = *entry;
      if (!StartsWith(variable, "KORVEL_") && !StartsWith(variable, "PEVO_SANDBOX_DIR=") &&
          !StartsWith(variable, "TMPDIR=")) {
         env.push_back(variable);
      }
   }
   env.push_back("PEVO_SANDBOX_DIR=" + SandboxDir());
   env.push_back("TMPDIR=" + Root() + "/tmp");
   for (const auto &variable : env_) {
      env.push_back(variable.first + "=" + variable.second);
   }

   // Everything the child needs is built before fork: it only makes system calls.
   std::vector<std::string> argStrings{"pevo-sandbox"};
   argStrings.insert(argStrings.end(), args.begin(), args.end());
   // argv and envp point into the buffers of argStrings and env, so those vectors must stay
   // unchanged until execve.
   std::vector<char *> argv;
   for (std::string &arg : argStrings) {
      argv.push_back(&arg[0]);
   }
   argv.push_back(nullptr);
   std::vector<char *> envp;
   for (std::string &variable : env) {
      envp.push_back(&variable[0]);
   }
   envp.push_back(nullptr);
   std::string work = WorkDir();
   std::string outPath = Root() + kStdoutName;
   std::string errPath = Root() + kStderrName;
   // Signal masks survive fork and exec, so the child clears the one it inherits from the test
   // process.
   sigset_t none;
   sigemptyset(&none);

   pid_ = fork();
   if (pid_ < 0) {
      throw std::runtime_error("fork failed");
   }
   if (pid_ == 0) {
      // The child gets SIGKILL when the thread that forked it ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      NoCoreDump();
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // An ignored SIGPIPE would stay ignored across exec; handled signals are reset anyway.
      signal(SIGPIPE, SIG_DFL);
      int in = open("/dev/null", O_RDONLY);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Status 126 means setting up the child failed and 127 means execve failed, so Wait can tell
      // these from the daemon's own exit codes.
      if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0 || dup2(in, 0) < 0 ||
          dup2(out, 1) < 0 || dup2(err, 2) < 0) {
         _exit(126);
      }
      execve(PEVO_SANDBOX_PROGRAM, argv.data(), envp.data());
      _exit(127);
   }
}

void SandboxDaemon::Start()
{
   Start({"-c", ConfigDir(), "-d", DataDir()});
}

bool SandboxDaemon::Signal(int signal)
{
   // False when not started, already reaped, or when kill fails.
   return pid_ > 0 && !exited_ && kill(pid_, signal) == 0;
}

bool SandboxDaemon::Reap(bool block)
{
   if (exited_) {
      return true;
   }
   if (pid_ <= 0) {
      return false;
   }
   int status = 0;
   pid_t got;
   do {
      // Retries when a signal interrupts the wait. With WNOHANG a running child gives 0, which
      // fails the pid check below.
      got = waitpid(pid_, &status, block ? 0 : WNOHANG);
   } while (got < 0 && errno == EINTR);
   if (got != pid_) {
      return false;
   }
   exited_ = true;
   // A normal exit gives its code; a signal gives 128 plus its number, for example 137 for SIGKILL
   // (9).
   status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
   return true;
}

bool SandboxDaemon::WaitForText(const std::string &path, const std::string &text, int count,
                                std::chrono::milliseconds timeout)
{
   auto deadline = std::chrono::steady_clock::now() + timeout;
   for (;;) {
      // The exit is checked first, so a file read after it is the daemon's last word.
      bool ended = Reap(false);
      // A file that does not exist yet reads as empty. The loop polls every 20 ms.
      if (CountOf(ReadFile(path), text) >= count) {
         return true;
      }
      if (ended || std::chrono::steady_clock::now() >= deadline) {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
}

std::string SandboxDaemon::Log() const
{
   return ReadFile(LogPath());
}

std::string SandboxDaemon::Stdout() const
{
   return ReadFile(Root() + kStdoutName);
}

std::string SandboxDaemon::Stderr() const
{
   return ReadFile(Root() + kStderrName);
}

int SandboxDaemon::Wait(std::chrono::milliseconds timeout)
{
   auto deadline = std::chrono::steady_clock::now() + timeout;
   while (!Reap(false)) {
      // Never started (or fork failed): -1 without waiting.
      if (pid_ <= 0) {
         return -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
         // After a timeout the child is killed and reaped, and -1 is returned even though status_
         // now holds 137.
         kill(pid_, SIGKILL);
         Reap(true);
         return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   return status_;
}

int SandboxDaemon::Stop()
{
   // Signal's result is ignored, so a daemon that has already exited still yields its status
   // through Wait.
   Signal(SIGTERM);
   return Wait();
}

} // namespace PevoTest
