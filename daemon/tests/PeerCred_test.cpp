// The credentials text of a peer: the ids, then the peer and its ancestors from /proc,
// walked from real processes forked for each case.
#include "PeerCred.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using Pevo::PeerCredImpl;

namespace
{

std::string Ids(uid_t uid, gid_t gid, pid_t pid)
{
   return "Uid=" + std::to_string(uid) + ",Gid=" + std::to_string(gid) +
          ",Pid=" + std::to_string(pid);
}

/*
 * A chain of `depth` processes below the test, each the parent of the next,
 * named by `names` (one per level) and pausing until killed. The pids come
 * back outermost first.
 */
class ProcessChain
{
public:
   ProcessChain(const std::vector<std::string> &names)
   {
      int report[2];
      if (pipe(report) != 0) {
         return;
      }
      pid_t first = fork();
      if (first == 0) {
         close(report[0]);
         for (size_t level = 0;; level++) {
            prctl(PR_SET_NAME, names[level].c_str());
            pid_t self = getpid();
            if (write(report[1], &self, sizeof self) != sizeof self) {
               _exit(1);
            }
            if (level + 1 == names.size() || fork() != 0) {
               break;
            }
         }
         close(report[1]);
         for (;;) {
            pause();
         }
      }
      close(report[1]);
      pid_t pid;
      while (read(report[0], &pid, sizeof pid) == sizeof pid) {
         pids.push_back(pid);
         if (pids.size() == names.size()) {
            break;
         }
      }
      close(report[0]);
   }
   ~ProcessChain()
   {
      for (pid_t pid : pids) {
         kill(pid, SIGKILL);
      }
      if (!pids.empty()) {
         waitpid(pids[0], nullptr, 0);
      }
   }

   std::vector<pid_t> pids;
};

TEST(PeerCredTest, APeerWithoutProcessInformationGivesOnlyItsIds)
{
   EXPECT_EQ("Uid=5,Gid=6,Pid=0", PeerCredImpl(0, 5, 6).ToString());
}

TEST(PeerCredTest, APeerThatHasGoneGivesOnlyItsIds)
{
   pid_t child = fork();
   if (child == 0) {
      _exit(0);
   }
   ASSERT_GT(child, 0);
   waitpid(child, nullptr, 0);
   EXPECT_EQ(Ids(0, 0, child), PeerCredImpl(child, 0, 0).ToString());
}

TEST(PeerCredTest, TheWalkNamesThePeerAndAtMostFourAncestors)
{
   ProcessChain chain({"peer-1", "peer-2", "peer-3", "peer-4", "peer-5", "peer-6"});
   ASSERT_EQ(6u, chain.pids.size());
   pid_t peer = chain.pids[5];
   std::string expected = Ids(7, 8, peer);
   for (int level = 5; level >= 1; level--) {
      expected += ",Comm=(peer-" + std::to_string(level + 1) +
                  "),PPid=" + std::to_string(chain.pids[level - 1]);
   }
   EXPECT_EQ(expected, PeerCredImpl(peer, 7, 8).ToString());
}

TEST(PeerCredTest, ACommandNameWithABlankEndsTheWalk)
{
   ProcessChain chain({"a b"});
   ASSERT_EQ(1u, chain.pids.size());
   EXPECT_EQ(Ids(0, 0, chain.pids[0]), PeerCredImpl(chain.pids[0], 0, 0).ToString());
}

TEST(PeerCredTest, AChildOfInitEndsWithInitAndItsParentZero)
{
   // An orphan is adopted by init, unless a subreaper adopts it first.
   int report[2];
   ASSERT_EQ(0, pipe(report));
   pid_t middle = fork();
   if (middle == 0) {
      pid_t parent = getpid();
      if (fork() == 0) {
         prctl(PR_SET_NAME, "orphan");
         while (getppid() == parent) {
            usleep(10000); // until the middle process has gone and someone adopted us
         }
         pid_t ids[2] = {getpid(), getppid()};
         if (write(report[1], ids, sizeof ids) != sizeof ids) {
            _exit(1);
         }
         for (;;) {
            pause();
         }
      }
      _exit(0);
   }
   close(report[1]);
   waitpid(middle, nullptr, 0);
   pid_t ids[2] = {0, 0};
   ASSERT_EQ(static_cast<ssize_t>(sizeof ids), read(report[0], ids, sizeof ids));
   close(report[0]);
   std::string text = PeerCredImpl(ids[0], 0, 0).ToString();
   kill(ids[0], SIGKILL);
   if (ids[1] != 1) {
      GTEST_SKIP() << "the orphan went to subreaper " << ids[1] << ", not init";
   }
   std::string first = Ids(0, 0, ids[0]) + ",Comm=(orphan),PPid=1,Comm=(";
   EXPECT_EQ(first, text.substr(0, first.size())) << text;
   EXPECT_EQ(",PPid=0", text.substr(text.size() - 7)) << text;
}

} // namespace
