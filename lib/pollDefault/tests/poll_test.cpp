// The poll loop seen from its callers: timers, descriptors, the main-loop
// queue, cross-thread wake-ups and the limits.
#include "pollDefault.h"
#include "hostinfo.h"
#include "userlock.h"
#include "LogCapture.h"
#include "NoCoreDump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Converts the monotonic clock from nanoseconds to microseconds, so deadlines and firing times in
// these tests do not shift when the wall clock is changed.
int64_t NowUs()
{
   return (int64_t)(Hostinfo_MonotonicTimeNs() / 1000);
}

class PollTest : public ::testing::Test
{
protected:
   // Each test starts with a freshly initialized default poll implementation, and TearDown calls
   // Poll_Exit, so registrations left by one test do not reach the next.
   void SetUp() override { Poll_InitDefault(); }
   void TearDown() override { Poll_Exit(); }

   // Runs single passes of the main class until done() or the time is up.
   static bool RunUntil(const std::function<bool()> &done, int64_t maxUs = 5000000)
   {
      // The deadline is checked only between passes, and a pass waits at most 10000 us, so
      // RunUntil can overrun maxUs by about one pass before it returns false.
      int64_t deadline = NowUs() + maxUs;
      while (!done()) {
         if (NowUs() > deadline) {
            return false;
         }
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 10000);
      }
      return true;
   }
};

// Counts the loop's passes through a periodic main-loop entry.
struct PassCounter {
   // Each run of Tick adds one, so when Tick is registered as a periodic main-loop entry, this
   // value acts as a pass clock.
   int passes = 0;
   static void Tick(void *data) { static_cast<PassCounter *>(data)->passes++; }
};

// Records the order in which Outer and Inner run and the pass in which each ran. The caller must
// set counter before the loop runs either callback.
struct DeferredOrder {
   std::vector<std::string> events;
   PassCounter *counter;
   int outerPass = -1;
   int innerPass = -1;
   // volatile because Poll_Loop reads it through a pointer after each pass, while a callback sets
   // it.
   volatile bool exit = false;

   static void Inner(void *data)
   {
      auto *d = static_cast<DeferredOrder *>(data);
      d->events.push_back("inner");
      // Reading the pass clock here lets the test show that Inner ran in a later pass than Outer.
      d->innerPass = d->counter->passes;
      d->exit = true;
   }
   static void Outer(void *data)
   {
      auto *d = static_cast<DeferredOrder *>(data);
      d->events.push_back("outer begins");
      d->outerPass = d->counter->passes;
      // A zero-delay timer added while a callback is still running; the test expects it not to run
      // before this callback reaches its last line.
      EXPECT_EQ(POLL_SUCCESS, Poll_AddTimer(Inner, d, 0, false, nullptr));
      d->events.push_back("outer ends");
   }
};

TEST_F(PollTest, ZeroDelayTimerAddedInCallbackRunsInNextPassAfterCallbackReturns)
{
   PassCounter counter;
   DeferredOrder order;
   order.counter = &counter;
   // Registers a periodic main-loop entry that ticks on every pass, and it is removed at the end
   // with the same flags and data.
   ASSERT_EQ(POLL_SUCCESS, Poll_CallbackAdd(POLL_CS_MAIN, POLL_FLAG_PERIODIC, PassCounter::Tick,
                                            &counter, POLL_MAIN_LOOP, 0, nullptr));
   ASSERT_EQ(POLL_SUCCESS, Poll_AddTimer(DeferredOrder::Outer, &order, 0, false, nullptr));

   Poll_Loop(true, &order.exit, POLL_CLASS_MAIN);

   EXPECT_EQ((std::vector<std::string>{"outer begins", "outer ends", "inner"}), order.events);
   // A strictly greater pass count proves that Inner was deferred to a later pass and not run
   // inside the same pass as Outer.
   EXPECT_GT(order.innerPass, order.outerPass);
   EXPECT_TRUE(Poll_CallbackRemove(POLL_CS_MAIN, POLL_FLAG_PERIODIC, PassCounter::Tick, &counter,
                                   POLL_MAIN_LOOP));
}

struct PeriodicRecord {
   std::vector<int64_t> firedUs;
   // Must be set before the loop starts; Fire sets exit once exactly this many timestamps have
   // been taken.
   size_t wanted;
   volatile bool exit = false;
   static void Fire(void *data)
   {
      auto *r = static_cast<PeriodicRecord *>(data);
      r->firedUs.push_back(NowUs());
      if (r->firedUs.size() == r->wanted) {
         r->exit = true;
      }
   }
};

TEST_F(PollTest, PeriodicTimerNeverFiresMoreThanTwoMillisecondsEarlyAndKeepsItsPeriod)
{
   // With a 50000 us period and a 2000 us early window, the tenth firing may come no sooner than
   // 10 * 48000 = 480000 us after registration.
   const int64_t periodUs = 50000;
   const int64_t earlyUs = 2000;
   PeriodicRecord record;
   record.wanted = 10;

   int64_t registeredUs = NowUs();
   ASSERT_EQ(POLL_SUCCESS, Poll_AddTimer(PeriodicRecord::Fire, &record, periodUs, true, nullptr));
   Poll_Loop(true, &record.exit, POLL_CLASS_MAIN);
   // Removal passes periodic=true to match how the timer was added; a mismatched flag would not
   // find it.
   ASSERT_TRUE(Poll_RemoveTimer(PeriodicRecord::Fire, &record, true));

   // Each due time is at least the previous due time plus the period minus the early window,
   // so the k-th firing can never come before k * (period - 2 ms).
   for (size_t k = 1; k <= record.firedUs.size(); k++) {
      EXPECT_GE(record.firedUs[k - 1] - registeredUs, (int64_t)k * (periodUs - earlyUs))
          << "firing " << k;
   }
   // Every due time is counted from the moment the timer fired, so lateness does not pile up
   // beyond what scheduling adds; the bound is generous for a loaded machine.
   double averageUs = double(record.firedUs.back() - registeredUs) / record.firedUs.size();
   // The average interval must lie between 48000 us and 80000 us, which allows 30 ms of scheduling
   // delay per firing.
   EXPECT_GE(averageUs, periodUs - earlyUs);
   EXPECT_LE(averageUs, periodUs + 30000);
}

struct CrossThreadTimer {
   std::atomic<int64_t> firedUs{0};
   volatile bool exit = false;
   static void Fire(void *data)
   {
      auto *t = static_cast<CrossThreadTimer *>(data);
      t->firedUs = NowUs();
      t->exit = true;
   }
};

TEST_F(PollTest, TimerAddedFromAnotherThreadWakesLoopSleepingInPoll)
{
   const int64_t delayUs = 20000;
   CrossThreadTimer timer;
   // Atomic because the adder thread writes it, and the main thread reads it after join.
   std::atomic<int64_t> addedUs{0};

   int64_t startUs = NowUs();
   std::thread adder([&] {
      usleep(200000); // the loop, with nothing registered, now sleeps for up to a second
      addedUs = NowUs();
      // Added while the main thread is inside Poll_Loop; the return value is not checked here.
      Poll_AddTimer(CrossThreadTimer::Fire, &timer, delayUs, false, nullptr);
   });
   Poll_Loop(true, &timer.exit, POLL_CLASS_MAIN);
   adder.join();

   // Lateness is measured from the moment the timer was added plus its delay, not from the start
   // of the test.
   int64_t lateUs = timer.firedUs - (addedUs + delayUs);
   EXPECT_GE(lateUs, 0);
   // Without the wake-up the loop would sleep on to about a second after it started.
   EXPECT_LT(lateUs, 300000) << "loop ran " << (NowUs() - startUs) << " us";
}

TEST_F(PollTest, NotifyFromAnotherThreadEndsTheWaitOfAPass)
{
   std::thread notifier([] {
      usleep(100000);
      // Sent after about 100 ms, while the main thread's single pass is waiting with a 5 s
      // timeout.
      Poll_Notify(POLL_CS_MAIN);
   });
   int64_t startUs = NowUs();
   Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 5000000);
   int64_t tookUs = NowUs() - startUs;
   notifier.join();

   // The lower bound, with 10 ms of slack, shows that the pass waited until the notify. The upper
   // bound shows that it did not run to its 5 s timeout.
   EXPECT_GE(tookUs, 90000);
   EXPECT_LT(tookUs, 2000000);
}

void NeverRuns(void *)
{
   // Any call fails the test, so it serves as a callback whose timers must be removed before they
   // fire.
   ADD_FAILURE() << "callback ran";
}

TEST_F(PollTest, RemovingATimerMatchesItsPeriodicFlag)
{
   // Each case gives the periodic flag used to add, the flag used for the first removal, and
   // whether that removal should succeed; only matching flags remove.
   struct Case {
      bool addedPeriodic;
      bool removedPeriodic;
      bool removed;
   } cases[] = {
       {false, true, false},
       {true, false, false},
       {false, false, true},
       {true, true, true},
   };
   int data = 0;
   for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "added periodic " << c.addedPeriodic
                                      << ", removed periodic " << c.removedPeriodic);
      // A 60000000 us (60 s) delay keeps the timer from firing while the case runs.
      ASSERT_EQ(POLL_SUCCESS, Poll_AddTimer(NeverRuns, &data, 60000000, c.addedPeriodic, nullptr));
      EXPECT_EQ(c.removed, Poll_RemoveTimer(NeverRuns, &data, c.removedPeriodic));
      if (!c.removed) {
         // When the mismatched removal failed, the timer must still be there, so this removes it
         // with its own flag.
         EXPECT_TRUE(Poll_RemoveTimer(NeverRuns, &data, c.addedPeriodic));
      }
      // A second matching removal finds nothing, so the case leaves no timer behind.
      EXPECT_FALSE(Poll_RemoveTimer(NeverRuns, &data, c.addedPeriodic));
   }
}

TEST_F(PollTest, RemovingATimerMatchesItsClientData)
{
   int first = 0;
   int second = 0;
   ASSERT_EQ(POLL_SUCCESS, Poll_AddTimer(NeverRuns, &first, 60000000, false, nullptr));
   // Matching also needs the same client data, so this fails and the timer stays registered.
   EXPECT_FALSE(Poll_RemoveTimer(NeverRuns, &second, false));

   void *handedBack = nullptr;
   // The test expects the timer to be stored as a POLL_REALTIME entry flagged
   // POLL_FLAG_FROM_WRAPPER. RemoveFirst matches it by function alone and hands its client data
   // back through handedBack.
   EXPECT_TRUE(Poll_CallbackRemoveFirst(POLL_CS_MAIN, POLL_FLAG_FROM_WRAPPER, NeverRuns,
                                        POLL_REALTIME, &handedBack));
   EXPECT_EQ(&first, handedBack);
   // Already removed by RemoveFirst, so removing by function and data now finds nothing.
   EXPECT_FALSE(Poll_RemoveTimer(NeverRuns, &first, false));
}

void Ignore(void *) {}

TEST_F(PollTest, DescriptorBeyondTheLimitOfAClassIsRefused)
{
   // Registration never looks at the descriptor, so numbers far above any open fd do.
   const int base = 1000000;
   int fd = base;
   // Fills every slot of the class with a read entry; fd ends one past the last accepted number.
   for (; fd < base + POLL_MAX_DEVICES_PER_CLASS; fd++) {
      ASSERT_EQ(POLL_SUCCESS, Poll_CallbackAdd(POLL_CS_MAIN, POLL_FLAG_READ, Ignore, nullptr,
                                               POLL_DEVICE, fd, nullptr))
          << fd;
   }

   // Captures log output from here on, so the expected text is exactly the one message logged by
   // the refused add.
   PevoTest::LogCapture log;
   // One descriptor past the limit is refused with POLL_LIMIT_REACHED rather than added.
   EXPECT_EQ(POLL_LIMIT_REACHED, Poll_CallbackAdd(POLL_CS_MAIN, POLL_FLAG_READ, Ignore, nullptr,
                                                  POLL_DEVICE, fd, nullptr));
   EXPECT_EQ("POLL: reached limit of 4095 events in class 0\n", log.Text());

   // A descriptor already in the table takes no new slot.
   EXPECT_EQ(POLL_SUCCESS, Poll_CallbackAdd(POLL_CS_MAIN, POLL_FLAG_WRITE, Ignore, nullptr,
                                            POLL_DEVICE, base, nullptr));

   int removed = 0;
   // Removes read entries one at a time until none match. The count equals the limit, which shows
   // that the refused descriptor was never stored.
   while (Poll_CallbackRemove(POLL_CS_MAIN, POLL_FLAG_READ, Ignore, nullptr, POLL_DEVICE)) {
      removed++;
   }
   EXPECT_EQ(POLL_MAX_DEVICES_PER_CLASS, removed);
   // The write entry on base was separate from its read entry and is still present.
   EXPECT_TRUE(Poll_CallbackRemove(POLL_CS_MAIN, POLL_FLAG_WRITE, Ignore, nullptr, POLL_DEVICE));
}

TEST_F(PollTest, MainLoopQueueIsLimited)
{
   int i = 0;
   // Fills the main-loop queue with one-shot entries (flags 0).
   for (; i < POLL_MAX_MAIN_LOOP_ENTRIES; i++) {
      ASSERT_EQ(POLL_SUCCESS,
                Poll_CallbackAdd(POLL_CS_MAIN, 0, Ignore, nullptr, POLL_MAIN_LOOP, 0, nullptr));
   }
   EXPECT_EQ(POLL_LIMIT_REACHED,
             Poll_CallbackAdd(POLL_CS_MAIN, 0, Ignore, nullptr, POLL_MAIN_LOOP, 0, nullptr));
   // A pass with zero timeout runs these entries and drops them, which frees room for another add.
   Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 0); // one-shot entries leave the queue
   EXPECT_EQ(POLL_SUCCESS,
             Poll_CallbackAdd(POLL_CS_MAIN, 0, Ignore, nullptr, POLL_MAIN_LOOP, 0, nullptr));
}

TEST_F(PollTest, ExitFlagSetBeforeTheLoopStartsReturnsAtOnce)
{
   // Already true, so Poll_Loop is expected to log and return before running any pass.
   volatile bool exit = true;
   int data = 0;
   // A due zero-delay timer that would fail the test if any pass ran.
   ASSERT_EQ(POLL_SUCCESS, Poll_AddTimer(NeverRuns, &data, 0, false, nullptr));

   PevoTest::LogCapture log;
   Poll_Loop(true, &exit, POLL_CLASS_MAIN);
   EXPECT_EQ("Poll: Asked to return before even starting!\n", log.Text());
   // The timer survived because no pass ran, so it can still be removed.
   EXPECT_TRUE(Poll_RemoveTimer(NeverRuns, &data, false));
}

struct Order {
   std::vector<int> ran;
};
struct OrderEntry {
   Order *order;
   int id;
   static void Run(void *data)
   {
      auto *e = static_cast<OrderEntry *>(data);
      e->order->ran.push_back(e->id);
   }
};

TEST_F(PollTest, MainLoopEntriesWithoutKeyRunNewestFirstThenKeyedInArrivalOrder)
{
   Order order;
   // (id, key): keyed entries carry a weight; weight 0 means "as soon as possible".
   OrderEntry entries[] = {{&order, 1}, {&order, 2}, {&order, 3}, {&order, 4}, {&order, 5}};
   // Entries 2 and 4 have key 0 and run newest first (4, 2). Keyed entries 1, 3 and 5 then run in
   // the order they were added, not sorted by their keys 5, 1 and 7.
   int64_t keys[] = {5, 0, 1, 0, 7};
   for (int i = 0; i < 5; i++) {
      ASSERT_EQ(POLL_SUCCESS, Poll_CallbackAdd(POLL_CS_MAIN, 0, OrderEntry::Run, &entries[i],
                                               POLL_MAIN_LOOP, keys[i], nullptr));
   }
   Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 0);
   EXPECT_EQ((std::vector<int>{4, 2, 1, 3, 5}), order.ran);

   // One-shot entries ran once and are gone.
   Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 0);
   EXPECT_EQ(5u, order.ran.size());
}

struct DeviceRecord {
   int fires = 0;
   static void Fire(void *data) { static_cast<DeviceRecord *>(data)->fires++; }
};

TEST_F(PollTest, ReadableDescriptorFiresOneShotOnceAndPeriodicOnEveryPass)
{
   struct Case {
      bool periodic;
      // A one-shot device entry fires once; a periodic one fires on each of the three passes while
      // data waits.
      int firesAfterThreePasses;
   } cases[] = {{false, 1}, {true, 3}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.periodic ? "periodic" : "one-shot");
      int fds[2];
      ASSERT_EQ(0, pipe(fds));
      DeviceRecord record;
      ASSERT_EQ(POLL_SUCCESS, Poll_AddDevice(DeviceRecord::Fire, &record, fds[0], c.periodic));

      // Zero-timeout pass before any write; the read end is not yet readable.
      Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 0);
      EXPECT_EQ(0, record.fires) << "nothing to read yet";
      // The byte is never read, so the descriptor stays readable for every later pass.
      ASSERT_EQ(1, write(fds[1], "x", 1));
      for (int pass = 0; pass < 3; pass++) {
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 100000);
      }
      EXPECT_EQ(c.firesAfterThreePasses, record.fires);
      // The one-shot entry dropped itself after firing, so only the periodic case finds an entry
      // to remove.
      EXPECT_EQ(c.periodic, Poll_RemoveDevice(DeviceRecord::Fire, &record, c.periodic));
      close(fds[0]);
      close(fds[1]);
   }
}

TEST_F(PollTest, ClosedDescriptorIsDroppedWithItsEntries)
{
   struct Case {
      int extraFlags;
      bool logsInvalidFd;
   } cases[] = {{0, true}, {POLL_FLAG_QUIET_INVALID, false}};
   for (const Case &c : cases) {
      // Opened first: its own descriptors must not take the number about to be closed.
      PevoTest::LogCapture log;
      int fds[2];
      ASSERT_EQ(0, pipe(fds));
      // The write end is closed first; the read end is registered and then closed, so the loop is
      // left polling a number that is no longer open.
      close(fds[1]);
      DeviceRecord record;
      int flags = POLL_FLAG_PERIODIC | POLL_FLAG_READ | c.extraFlags;
      ASSERT_EQ(POLL_SUCCESS, Poll_CallbackAdd(POLL_CS_MAIN, flags, DeviceRecord::Fire, &record,
                                               POLL_DEVICE, fds[0], nullptr));
      close(fds[0]);

      // The loop is expected to report the invalid descriptor and drop its entries instead of
      // calling Fire.
      Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 0);
      std::string invalid =
          "POLL invalid fd " + std::to_string(fds[0]) + " events 0x1 revents 0x20";
      // POLL_FLAG_QUIET_INVALID suppresses only this first message; the message checked on the
      // next line appears in both cases.
      EXPECT_EQ(c.logsInvalidFd, log.Contains(invalid)) << log.Text();
      EXPECT_TRUE(log.Contains("for invalid fd " + std::to_string(fds[0]) + "\n")) << log.Text();
      EXPECT_EQ(0, record.fires);
      // The entry was dropped along with the descriptor, so removal finds nothing.
      EXPECT_FALSE(
          Poll_CallbackRemove(POLL_CS_MAIN, flags, DeviceRecord::Fire, &record, POLL_DEVICE));
   }
}

// Holds a lock on another thread until told to let go.
class LockHolder
{
public:
   // The constructor waits until the thread really holds the lock, so the test adds its timer
   // knowing the lock is busy.
   explicit LockHolder(MXUserRecLock *lock)
       : thread_([this, lock] {
            MXUser_AcquireRecLock(lock);
            {
               std::unique_lock<std::mutex> g(m_);
               held_ = true;
               cv_.notify_all();
               // Waiting on cv_ releases m_ while the lock stays held, which lets Release set the
               // flag.
               cv_.wait(g, [this] { return release_; });
            }
            MXUser_ReleaseRecLock(lock);
         })
   {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, [this] { return held_; });
   }
   // Must be called before destruction: it sets release_ under the mutex, wakes the thread and
   // joins it, because destroying a joinable std::thread calls std::terminate.
   void Release()
   {
      {
         std::lock_guard<std::mutex> g(m_);
         release_ = true;
      }
      cv_.notify_all();
      thread_.join();
   }

private:
   std::mutex m_;
   std::condition_variable cv_;
   bool held_ = false;
   bool release_ = false;
   std::thread thread_;
};

TEST_F(PollTest, TimerWhoseLockIsBusyWaitsUntilTheLockIsFree)
{
   // The holder thread owns this recursive lock, so the loop thread cannot acquire it even though
   // the lock is recursive.
   MXUserRecLock *lock = MXUser_CreateRecLock("testLock", 0);
   DeviceRecord record;
   LockHolder holder(lock);
   // The last argument ties the timer to the lock; the test expects the timer to run only once the
   // loop can take the lock.
   ASSERT_EQ(POLL_SUCCESS, Poll_AddTimer(DeviceRecord::Fire, &record, 0, false, lock));

   // Five passes of about 1 ms each while the lock is held; the timer must stay pending through
   // all of them.
   for (int pass = 0; pass < 5; pass++) {
      Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 1000);
   }
   EXPECT_EQ(0, record.fires);

   holder.Release();
   EXPECT_TRUE(RunUntil([&] { return record.fires == 1; }));
   // The timer fired once and, being one-shot, is already gone.
   EXPECT_FALSE(Poll_RemoveTimer(DeviceRecord::Fire, &record, false)) << "a one-shot timer";
   MXUser_DestroyRecLock(lock);
}

TEST_F(PollTest, PeriodicTimerShorterThanTheEarlyWindowFiresOncePerPass)
{
   DeviceRecord record;
   // A 500 us period is shorter than the 2 ms early window; the test expects at most one firing
   // per pass rather than a burst of catch-up firings.
   ASSERT_EQ(POLL_SUCCESS, Poll_AddTimer(DeviceRecord::Fire, &record, 500, true, nullptr));
   for (int pass = 0; pass < 3; pass++) {
      Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 100000);
   }
   EXPECT_GE(record.fires, 1);
   EXPECT_LE(record.fires, 3);
   EXPECT_TRUE(Poll_RemoveTimer(DeviceRecord::Fire, &record, true));
}

void AddCallbackOfUnknownKindWithoutCore()
{
   // Stops the death-test child from writing a core file when it aborts.
   PevoTest::NoCoreDump();
   // The test expects the value 4 to be refused as an unknown event kind by stopping the process.
   Poll_CallbackAdd(POLL_CS_MAIN, 0, Ignore, nullptr, (PollEventType)4, 0, nullptr);
}

TEST_F(PollTest, UnknownCallbackKindStopsTheProcess)
{
   // Runs the call in a death-test child and expects it to exit with code 255 and write text
   // matching "VERIFY".
   EXPECT_EXIT(AddCallbackOfUnknownKindWithoutCore(), testing::ExitedWithCode(255), "VERIFY");
}

} // namespace
