/*
 * Runs a test body in a child process and brings the text it reports back through a pipe.
 * ForkAndCollect reads the pipe until every write end is closed, then reaps the child. RunInChild
 * re-executes the program on the current test, passing the pipe descriptor and a call number in
 * the environment, and in that re-run only the call with the matching number runs its body.
 */
#include "ForkedChild.h"
#include "NoCoreDump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PevoTest
{

// Set in the child: the descriptor to report on and which call of the test to run.
static const char CHILD_FD_VARIABLE[] = "PEVO_TEST_CHILD_FD";
static const char CHILD_CALL_VARIABLE[] = "PEVO_TEST_CHILD_CALL";

static std::string CurrentTestName()
{
   const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
   return std::string(info->test_suite_name()) + "." + info->name();
}

static void WriteAll(int fd, const std::string &text)
{
   const char *p = text.data();
   size_t left = text.size();
   while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n <= 0) {
         return;
      }
      p += n;
      left -= (size_t)n;
   }
}

// Forks a child that runs child(fd) and exits 0; returns what it wrote to fd,
// plus a line when it did not exit normally.
static std::string ForkAndCollect(const std::function<void(int fd)> &child)
{
   int fds[2];
   if (pipe(fds) != 0) {
      return "pipe failed\n";
   }
   pid_t pid = fork();
   if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return "fork failed\n";
   }
   if (pid == 0) {
      close(fds[0]);
      child(fds[1]);
      _exit(0);
   }

   close(fds[1]);
   std::string report;
   char buf[4096];
   ssize_t n;
   while ((n = read(fds[0], buf, sizeof buf)) > 0) {
      report.append(buf, (size_t)n);
   }
   close(fds[0]);
   int status = 0;
   waitpid(pid, &status, 0);
   if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      report += "child ended abnormally, status " + std::to_string(status) + "\n";
   }
   return report;
}

std::string RunInChild(const std::function<std::string()> &body)
{
   // Calls are numbered from 1 per test, so parent and re-run child give a call the same number as
   // long as the test reaches its calls in the same order.
   static std::string callsOfTest;
   static int calls = 0;
   std::string test = CurrentTestName();
   if (test != callsOfTest) {
      callsOfTest = test;
      calls = 0;
   }
   int call = ++calls;

   const char *childFd = getenv(CHILD_FD_VARIABLE);
   if (childFd != NULL) {
      // This is the child: run only the call it was started for.
      if (atoi(getenv(CHILD_CALL_VARIABLE)) != call) {
         // Earlier calls in the child return "" so the test runs on to the call that was asked
         // for, and code between calls runs in the child too.
         return "";
      }
      NoCoreDump();
      WriteAll(atoi(childFd), body());
      // Ends the child right after reporting, so later calls and the rest of the test never run
      // there.
      _exit(0);
   }

   return ForkAndCollect([&](int fd) {
      setenv(CHILD_FD_VARIABLE, std::to_string(fd).c_str(), 1);
      setenv(CHILD_CALL_VARIABLE, std::to_string(call).c_str(), 1);
      int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) {
         dup2(devNull, STDOUT_FILENO);
      }
      std::string filter = "--gtest_filter=" + test;
      char *args[] = {(char *)"child", (char *)filter.c_str(), NULL};
      // The pipe from pipe() has no close-on-exec, so its write end stays open across execv under
      // the number set above; standard output goes to /dev/null.
      execv("/proc/self/exe", args);
      // Reached only when execv fails, and status 127 makes the parent add its abnormal-end line.
      _exit(127);
   });
}

std::string RunForked(const std::function<std::string()> &body)
{
   return ForkAndCollect([&](int fd) {
      NoCoreDump();
      WriteAll(fd, body());
   });
}

std::string RunForkedKeepingCoreLimit(const std::function<std::string()> &body)
{
   return ForkAndCollect([&](int fd) { WriteAll(fd, body()); });
}

} // namespace PevoTest
