/*
 * Starts pevo-cli as a child process with its standard output and error on two pipes, and gathers
 * both with poll until the pipes close or a deadline passes. The constructor builds argv and the
 * environment, then forks and execs. ReadOutputUntil can read output while the program still runs,
 * and Wait drains the rest and reaps the child. The destructor kills and reaps a child that Wait
 * has not reaped. Output read by ReadOutputUntil stays in result_, so Wait returns it as well.
 */
#include "CliProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace PevoTest
{

namespace
{

// At end of file or on a read error the descriptor is closed and set to -1, which the callers'
// loops take as that stream being finished. On EINTR it returns true and leaves fd open, so the
// caller's loop polls again.
bool ReadSome(int &fd, std::string &into)
{
   char buf[65536];
   ssize_t n = read(fd, buf, sizeof buf);
   if (n < 0 && errno == EINTR) {
      return true;
   }
   if (n <= 0) {
      close(fd);
      fd = -1;
      return false;
   }
   into.append(buf, static_cast<size_t>(n));
   return true;
}

// Clamped to 0 because poll treats a negative timeout as "wait forever". With the clamp, a passed
// deadline makes poll return at once.
int MillisLeft(std::chrono::steady_clock::time_point deadline)
{
   auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
       deadline - std::chrono::steady_clock::now());
   return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

CliProcess::CliProcess(const std::vector<std::string> &args, const CliEnv &env)
{
   // Everything the child needs is prepared before fork: the test process has threads.
   std::vector<std::string> argStrings = {"pevo-cli"};
   // The strings are kept in vectors owned by the constructor, so the char pointers stay valid
   // until execve in the child.
   argStrings.insert(argStrings.end(), args.begin(), args.end());
   std::vector<char *> argv;
   for (std::string &a : argStrings) {
      argv.push_back(&a[0]);
   }
   argv.push_back(nullptr);

   std::vector<std::string> envStrings;
   for (char **e = environ; *e != nullptr; e++) {
      // 16 is the length of "KORVEL_DATA_DIR=". Inherited values are dropped, so the child sees
      // the variable only when setDataDir asks for it.
      if (strncmp(*e, "KORVEL_DATA_DIR=", 16) != 0) {
         envStrings.push_back(*e);
      }
   }
   if (env.setDataDir) {
      envStrings.push_back("KORVEL_DATA_DIR=" + env.dataDir);
   }
   std::vector<char *> envp;
   for (std::string &e : envStrings) {
      envp.push_back(&e[0]);
   }
   envp.push_back(nullptr);

   int outPipe[2];
   int errPipe[2];
   // With O_CLOEXEC the pipes do not pass into other programs; the dup2 copies in the child do not
   // carry the flag. If this fails, nothing is started and Wait returns the default result, status
   // -1.
   if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
      return;
   }
   const char *cwd = env.cwd.empty() ? nullptr : env.cwd.c_str();
   pid_ = fork();
   if (pid_ == 0) {
      dup2(outPipe[1], STDOUT_FILENO);
      dup2(errPipe[1], STDERR_FILENO);
      if (cwd != nullptr && chdir(cwd) != 0) {
         // Failures of chdir and execve both exit with 127, and Wait reports that as the exit
         // status.
         _exit(127);
      }
      execve(PEVO_CLI_PATH, argv.data(), envp.data());
      _exit(127);
   }
   // The parent closes its write ends so that read sees end of file once the child's copies are
   // gone.
   close(outPipe[1]);
   close(errPipe[1]);
   outFd_ = outPipe[0];
   errFd_ = errPipe[0];
}

CliProcess::~CliProcess()
{
   if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
   }
   for (int fd : {outFd_, errFd_}) {
      if (fd >= 0) {
         close(fd);
      }
   }
}

void CliProcess::Signal(int sig)
{
   if (pid_ > 0) {
      kill(pid_, sig);
   }
}

bool CliProcess::ReadOutputUntil(const std::string &text, std::chrono::milliseconds timeout)
{
   auto deadline = std::chrono::steady_clock::now() + timeout;
   while (result_.out.find(text) == std::string::npos) {
      if (outFd_ < 0) {
         return false;
      }
      struct pollfd p = {outFd_, POLLIN, 0};
      // A poll error such as EINTR (ready < 0) goes round the loop again with the time that
      // remains.
      int ready = poll(&p, 1, MillisLeft(deadline));
      if (ready == 0) {
         return false;
      }
      if (ready > 0) {
         ReadSome(outFd_, result_.out);
      }
   }
   return true;
}

CliResult CliProcess::Wait(std::chrono::milliseconds timeout)
{
   auto deadline = std::chrono::steady_clock::now() + timeout;
   while (outFd_ >= 0 || errFd_ >= 0) {
      struct pollfd p[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
      int ready = poll(p, 2, MillisLeft(deadline));
      if (ready == 0) {
         break;
      }
      if (ready < 0) {
         continue;
      }
      if (p[0].revents != 0) {
         ReadSome(outFd_, result_.out);
      }
      if (p[1].revents != 0) {
         ReadSome(errFd_, result_.err);
      }
   }
   if (pid_ > 0) {
      int status = 0;
      // Open pipes after the loop mean the deadline passed before the child closed its output.
      if (outFd_ >= 0 || errFd_ >= 0) {
         kill(pid_, SIGKILL); // still running at the deadline
         waitpid(pid_, &status, 0);
         result_.status = -1;
      } else if (waitpid(pid_, &status, 0) == pid_) {
         // A child killed by signal 9 reports 128 + 9 = 137.
         result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pid_ = -1;
   }
   return result_;
}

CliResult RunCli(const std::vector<std::string> &args, const CliEnv &env)
{
   CliProcess cli(args, env);
   return cli.Wait();
}

} // namespace PevoTest
