// Sleeping and the calling thread's identity.
#include "util.h"

#include "hostinfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <string>

TEST(Usleep, SleepsAtLeastTheTime)
{
   // Util_Usleep rechecks the monotonic clock after each usleep and sleeps again for the rest. So
   // the elapsed time must reach the request even when usleep rounds down.
   for (long usec : {1L, 1000L, 20000L, 150000L}) {
      uint64_t start = Hostinfo_MonotonicTimeNs();
      Util_Usleep(usec);
      EXPECT_GE(Hostinfo_MonotonicTimeNs() - start, (uint64_t)usec * 1000) << usec;
   }
}

namespace
{
void IgnoreSignal(int) {}
} // namespace

TEST(Usleep, EarlyWakeUpsDoNotShortenTheSleep)
{
   struct sigaction wake = {}, previous;
   wake.sa_handler = IgnoreSignal; // no SA_RESTART: each signal ends usleep early
   sigaction(SIGUSR1, &wake, &previous);

   // The waker signals this thread, the one inside Util_Usleep, every 5 ms. Across 200 ms that
   // interrupts usleep about 40 times.
   pthread_t sleeper = pthread_self();
   std::atomic<bool> done(false);
   std::thread waker([&] {
      while (!done.load()) {
         pthread_kill(sleeper, SIGUSR1);
         usleep(5000);
      }
   });
   const long usec = 200000;
   uint64_t start = Hostinfo_MonotonicTimeNs();
   Util_Usleep(usec);
   uint64_t elapsed = Hostinfo_MonotonicTimeNs() - start;
   // done is set only after elapsed has been taken, so the interruptions last through the whole
   // sleep.
   done = true;
   waker.join();
   // The old SIGUSR1 action comes back only after the waker has joined, so no signal from it meets
   // that action.
   sigaction(SIGUSR1, &previous, nullptr);

   EXPECT_GE(elapsed, (uint64_t)usec * 1000);
}

TEST(ThreadIdentity, IdIsTheKernelThreadIdOfEachThread)
{
   pid_t mainId = Util_GetThreadId();
   // Util_GetThreadId fills a per-thread record from gettid() and returns the cached value on
   // later calls.
   EXPECT_EQ(gettid(), mainId);
   pid_t otherId = 0, otherKernelId = -1;
   std::thread other([&] {
      otherId = Util_GetThreadId();
      otherKernelId = gettid();
   });
   other.join();
   EXPECT_EQ(otherKernelId, otherId);
   EXPECT_NE(mainId, otherId);
}

TEST(ThreadIdentity, DefaultNameIsHostAndThreadId)
{
   EXPECT_EQ("host-" + std::to_string(gettid()), Util_GetDefaultThreadName());
   std::string otherName, otherExpected;
   std::thread other([&] {
      otherName = Util_GetDefaultThreadName();
      otherExpected = "host-" + std::to_string(gettid());
   });
   other.join();
   EXPECT_EQ(otherExpected, otherName);
}

TEST(ThreadIdentity, ForkedChildAnswersItsOwnIdAndName)
{
   pid_t parentId = Util_GetThreadId();
   std::string parentName = Util_GetDefaultThreadName(); // both cached before the fork

   pid_t child = fork();
   ASSERT_NE(-1, child);
   if (child == 0) {
      // The child inherits the record holding the parent's pid. Util_GetThreadId must see the new
      // pid, refill tid and clear the cached name.
      std::string expected = "host-" + std::to_string(gettid());
      int fault = 0;
      if (Util_GetThreadId() == parentId) {
         fault |= 1;
      }
      if (Util_GetThreadId() != gettid()) {
         fault |= 2;
      }
      if (expected != Util_GetDefaultThreadName()) {
         fault |= 4;
      }
      // _exit skips the test framework's exit work in the child; each bit of the exit status names
      // the check that failed.
      _exit(fault);
   }
   int status = 0;
   ASSERT_EQ(child, waitpid(child, &status, 0));
   ASSERT_TRUE(WIFEXITED(status));
   EXPECT_EQ(0, WEXITSTATUS(status)) << "1: parent's id, 2: not gettid, 4: stale name";
   // The parent's cached id and name must be unchanged by anything the child did.
   EXPECT_EQ(parentId, Util_GetThreadId());
   EXPECT_EQ(parentName, Util_GetDefaultThreadName());
}

TEST(ThreadIdentity, NoThreadIsMarked)
{
   // markCount is never raised, so no thread reports as marked.
   EXPECT_FALSE(Util_IsThreadMarked());
   EXPECT_TRUE(pthread_equal(pthread_self(), Util_ThreadSelf()));
}
