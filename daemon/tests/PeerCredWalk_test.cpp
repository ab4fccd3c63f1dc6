// The peer walk's reading of stat lines: the parser reads a line exactly as sscanf
// "%d %63s %c %d" does (a table of the lines that matter, then random lines built from the
// characters that matter), and the stat files it keeps open never give an older process's text:
// not after a rename, not after the process has gone, not when its pid goes to another process.
#include "PeerCred.h"

#include <gtest/gtest.h>

#include <linux/sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

using Pevo::ParseProcessStatLine;
using Pevo::PeerCredImpl;
using Pevo::ProcessStatLine;

namespace
{

// What sscanf makes of the line: the four fields, or false when fewer convert.
bool Scanf(const std::string &line, ProcessStatLine &out)
{
   char command[64];
   if (sscanf(line.c_str(), "%d %63s %c %d", &out.pid, command, &out.state, &out.parent) < 4) {
      return false;
   }
   out.command = command;
   return true;
}

void ExpectSameAsScanf(const std::string &line)
{
   ProcessStatLine expected, parsed;
   bool scanned = Scanf(line, expected);
   ASSERT_EQ(scanned, ParseProcessStatLine(line.c_str(), parsed)) << "line: [" << line << "]";
   if (scanned) {
      EXPECT_EQ(expected.pid, parsed.pid) << line;
      EXPECT_EQ(expected.command, parsed.command) << line;
      EXPECT_EQ(expected.state, parsed.state) << line;
      EXPECT_EQ(expected.parent, parsed.parent) << line;
   }
}

TEST(ProcessStatLineTest, ParsesLikeScanf)
{
   const char *const lines[] = {
       "1234 (bash) S 1200 1234 1234 34816 1234 4194560 20",
       "1 (systemd) S 0 1 1 0 -1 4194560 79263 3",
       "77 (sleep) R 1\n",
       "5 (a b) S 1 5 5",                         // a blank in the name: the state is "b)"
       "42 (kworker/u16:3-events_unbound) I 2 0", // a long kernel thread name
       "42 (x) Z",                                // cut before the parent
       "42 (x) Z ",                               // only blanks after the state
       "42 (x) ",                                 // cut before the state
       "42",                                      // only the pid
       "",                                        // nothing at all
       "   \t\n",                                 // only white space
       "abc (x) S 1",                             // no pid
       "-7 (x) S -3",                             // signs
       "+7 (x) S +3",
       "- (x) S 1", // a sign without digits
       "7 (x) S -",
       "7\t(x)\tS\t9",                 // tabs between the fields
       "7 (x) S 99999999999999999999", // a parent past long: saturated, then cut to int
       "7 (x) S 4294967297",           // past int but within long: cut to int
       "7 (x) S -99999999999999999999",
       "99999999999 (x) S 1",
       "12 (0123456789012345678901234567890123456789012345678901234567890123) S 1",
       "12 (ü-name) S 3", // bytes past 127 are not white space
       "12 (x)\vS\f4\r",
   };
   for (const char *line : lines) {
      ExpectSameAsScanf(line);
   }
}

TEST(ProcessStatLineTest, RandomLinesParseLikeScanf)
{
   // Lines built from runs of what the parser tells apart: white space, signs and digits
   // (up to past the range of long), names, and single characters.
   const std::string spaces = " \t\n\v\f\r";
   const std::string letters = "()abSZ-+\xc3\xbc";
   std::mt19937 random(20240611);
   auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
   for (int i = 0; i < 20000; i++) {
      std::string line;
      for (size_t pieces = below(9); pieces > 0; pieces--) {
         switch (below(4)) {
         case 0:
            for (size_t n = below(3); n > 0; n--) {
               line += spaces[below(spaces.size())];
            }
            break;
         case 1:
            line += below(4) == 0 ? (below(2) == 0 ? "-" : "+") : "";
            for (size_t n = below(22); n > 0; n--) {
               line += static_cast<char>('0' + below(10));
            }
            break;
         case 2:
            for (size_t n = below(70); n > 0; n--) {
               line += letters[below(letters.size())];
            }
            break;
         default:
            line += letters[below(letters.size())];
            break;
         }
      }
      ExpectSameAsScanf(line);
      if (HasFatalFailure()) {
         return;
      }
   }
}

/*
 * A child of the test named `name` that renames itself to `renamed` when told
 * to, and otherwise waits until it is killed. `pid`, when not 0, is the pid it
 * must have (clone3 with set_tid); the child then does not exist when that
 * cannot be done.
 */
class NamedChild
{
public:
   NamedChild(const char *name, const char *renamed, pid_t pid = 0)
   {
      int toChild[2], fromChild[2];
      if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
         return;
      }
      if (pid == 0) {
         pid_ = fork();
      } else {
         struct clone_args args = {};
         args.exit_signal = SIGCHLD;
         args.set_tid = reinterpret_cast<uintptr_t>(&pid);
         args.set_tid_size = 1;
         pid_ = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
      }
      if (pid_ == 0) {
         prctl(PR_SET_NAME, name);
         char ready = 'r';
         if (write(fromChild[1], &ready, 1) != 1 || read(toChild[0], &ready, 1) != 1) {
            _exit(1);
         }
         prctl(PR_SET_NAME, renamed);
         if (write(fromChild[1], &ready, 1) != 1) {
            _exit(1);
         }
         for (;;) {
            pause();
         }
      }
      close(toChild[0]);
      close(fromChild[1]);
      command_ = toChild[1];
      answer_ = fromChild[0];
      char ready;
      if (pid_ > 0 && read(answer_, &ready, 1) != 1) {
         End();
      }
   }
   ~NamedChild()
   {
      End();
      close(command_);
      close(answer_);
   }

   pid_t Pid() const { return pid_; }
   bool Rename()
   {
      char go = 'g';
      return write(command_, &go, 1) == 1 && read(answer_, &go, 1) == 1;
   }
   void End()
   {
      if (pid_ > 0) {
         kill(pid_, SIGKILL);
         waitpid(pid_, nullptr, 0);
         pid_ = -1;
      }
   }

private:
   pid_t pid_ = -1;
   int command_ = -1;
   int answer_ = -1;
};

// The first entry of the walk: the peer itself.
std::string FirstEntry(pid_t pid)
{
   std::string text = PeerCredImpl(pid, 0, 0).ToString();
   size_t start = text.find(",Comm=");
   size_t end = text.find(",Comm=", start + 1);
   return start == std::string::npos ? std::string() : text.substr(start, end - start);
}

std::string Entry(const std::string &name)
{
   return ",Comm=(" + name + "),PPid=" + std::to_string(getpid());
}

TEST(PeerCredTest, AWalkAfterTheProcessRenamedItselfShowsTheNewName)
{
   NamedChild child("first-name", "second-name");
   ASSERT_GT(child.Pid(), 0);
   EXPECT_EQ(Entry("first-name"), FirstEntry(child.Pid()));
   ASSERT_TRUE(child.Rename());
   EXPECT_EQ(Entry("second-name"), FirstEntry(child.Pid()));
}

TEST(PeerCredTest, AWalkAfterTheProcessHasGoneGivesOnlyItsIds)
{
   NamedChild child("short-lived", "short-lived");
   ASSERT_GT(child.Pid(), 0);
   pid_t pid = child.Pid();
   EXPECT_EQ(Entry("short-lived"), FirstEntry(pid));
   child.End();
   EXPECT_EQ("Uid=0,Gid=0,Pid=" + std::to_string(pid), PeerCredImpl(pid, 0, 0).ToString());
}

TEST(PeerCredTest, AWalkOfAPidGivenToANewProcessShowsTheNewProcess)
{
   pid_t pid;
   {
      NamedChild first("old-owner", "old-owner");
      ASSERT_GT(first.Pid(), 0);
      pid = first.Pid();
      EXPECT_EQ(Entry("old-owner"), FirstEntry(pid));
   }
   // Only a process with CAP_SYS_ADMIN over its pid namespace may choose a pid.
   NamedChild second("new-owner", "new-owner", pid);
   if (second.Pid() != pid) {
      GTEST_SKIP() << "cannot create a process with pid " << pid << " here";
   }
   EXPECT_EQ(Entry("new-owner"), FirstEntry(pid));
}

} // namespace
