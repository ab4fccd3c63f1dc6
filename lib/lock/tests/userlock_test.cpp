// The named locks: nesting by the owner, exclusion of everyone else, shared
// references, singleton publication and the fatal description of misuse.
#include "../userlockInt.h"

#include "LogToStderr.h"
#include "NoCoreDump.h"
#include "RunTogether.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Nesting depth of a lock: 2 after two acquires by one owner, 0 when free.
int32_t Count(const MXRecLock &lock)
{
   return lock.count.load();
}

// Tries the lock from a fresh thread, where the caller's ownership gives no nesting, and releases
// at once on success so the lock is left as found; the join makes got safe to read.
bool TryFromAnotherThread(MXUserRecLock *lock)
{
   bool got = false;
   std::thread([&] {
      got = MXUser_TryAcquireRecLock(lock);
      if (got) {
         MXUser_ReleaseRecLock(lock);
      }
   }).join();
   return got;
}

} // namespace

TEST(UserLock, OwnerNestsAnExclusiveLockAndOthersWaitForTheLastRelease)
{
   MXUserExclLock *lock = MXUser_CreateExclLock("nested", 0x10);
   MXUser_AcquireExclLock(lock);
   MXUser_AcquireExclLock(lock); // would deadlock on a plain mutex
   // Two acquires by the owner nest into a count of 2.
   EXPECT_EQ(2, Count(lock->recursiveLock));

   MXUser_ReleaseExclLock(lock);
   EXPECT_EQ(1, Count(lock->recursiveLock));

   std::atomic<bool> otherGotIt{false};
   std::thread other([&] {
      MXUser_AcquireExclLock(lock);
      otherGotIt = true;
      MXUser_ReleaseExclLock(lock);
   });
   // Only ever a false pass if the other thread is slow, never a false failure.
   std::this_thread::sleep_for(std::chrono::milliseconds(100));
   EXPECT_FALSE(otherGotIt);

   // The last release lets the waiting thread in.
   MXUser_ReleaseExclLock(lock);
   other.join();
   EXPECT_TRUE(otherGotIt);
   EXPECT_EQ(0, Count(lock->recursiveLock));
   // After the final release the owner field is back to no owner.
   EXPECT_TRUE(pthread_equal(MXUSER_NO_OWNER, lock->recursiveLock.owner.load()));
   MXUser_DestroyExclLock(lock);
}

TEST(UserLock, TryAcquireFailsForOthersAndNestsForTheHolder)
{
   MXUserRecLock *lock = MXUser_CreateRecLock("try", 0x20);
   EXPECT_TRUE(TryFromAnotherThread(lock));

   MXUser_AcquireRecLock(lock);
   EXPECT_FALSE(TryFromAnotherThread(lock));
   // The holder's try succeeds and nests instead of failing.
   EXPECT_TRUE(MXUser_TryAcquireRecLock(lock));
   EXPECT_EQ(2, Count(lock->recursiveLock));

   MXUser_ReleaseRecLock(lock);
   // One release of two leaves the lock still held.
   EXPECT_FALSE(TryFromAnotherThread(lock));
   MXUser_ReleaseRecLock(lock);
   EXPECT_TRUE(TryFromAnotherThread(lock));
   MXUser_DestroyRecLock(lock);
}

TEST(UserLock, BothKindsExcludeOtherThreads)
{
   // Unprotected read-modify-write of the total: lost updates show a lock that lets two in.
   const int threads = 4, rounds = 20000;
   MXUserExclLock *excl = MXUser_CreateExclLock("excl", 0);
   MXUserRecLock *rec = MXUser_CreateRecLock("rec", 0);
   long exclTotal = 0, recTotal = 0;

   PevoTest::RunTogether(threads, [&](int) {
      for (int i = 0; i < rounds; i++) {
         MXUser_AcquireExclLock(excl);
         exclTotal = exclTotal + 1;
         MXUser_ReleaseExclLock(excl);

         MXUser_AcquireRecLock(rec);
         // Taken twice per round, so nesting is shown not to weaken exclusion.
         MXUser_AcquireRecLock(rec);
         recTotal = recTotal + 1;
         MXUser_ReleaseRecLock(rec);
         MXUser_ReleaseRecLock(rec);
      }
   });
   // Any lost update would mean two threads were inside at once.
   EXPECT_EQ(threads * rounds, exclTotal);
   EXPECT_EQ(threads * rounds, recTotal);
   MXUser_DestroyExclLock(excl);
   MXUser_DestroyRecLock(rec);
}

TEST(UserLock, RacingSingletonCreationsShareOneLock)
{
   // The losers' locks must be destroyed: the leak checker reports them otherwise.
   const int threads = 8;
   for (int round = 0; round < 50; round++) {
      MXUserRecLock *recVar = NULL;
      MXUserExclLock *exclVar = NULL;
      MXUserRecLock *rec[threads];
      MXUserExclLock *excl[threads];
      PevoTest::RunTogether(threads, [&](int i) {
         // All threads publish into recVar and exclVar; each has to get the same lock back.
         rec[i] = MXUser_CreateSingletonRecLock(&recVar, "sslStateLock", 0xf0007085);
         excl[i] = MXUser_CreateSingletonExclLock(&exclVar, "getSafeTmpDirLock", 0xf0007086);
      });
      ASSERT_NE(nullptr, recVar);
      ASSERT_NE(nullptr, exclVar);
      for (int i = 0; i < threads; i++) {
         ASSERT_EQ(recVar, rec[i]);
         ASSERT_EQ(exclVar, excl[i]);
      }
      EXPECT_STREQ("sslStateLock", recVar->header.name);
      // Losers add no reference to the winner: exactly one reference remains.
      EXPECT_EQ(1u, recVar->refCount.load());
      EXPECT_STREQ("getSafeTmpDirLock", exclVar->header.name);
      MXUser_DestroyRecLock(recVar);
      MXUser_DestroyExclLock(exclVar);
   }
}

TEST(UserLock, SingletonInTheVariableIsAnsweredWithoutCreatingAnother)
{
   MXUserRecLock *var = NULL;
   MXUserRecLock *first = MXUser_CreateSingletonRecLock(&var, "msgLock", 0xfeffffff);
   EXPECT_EQ(first, MXUser_CreateSingletonRecLock(&var, "msgLock", 0xfeffffff));

   // No lock was made in between, or it would have taken a serial number.
   MXUserExclLock *next = MXUser_CreateExclLock("next", 0);
   // Serial numbers rise by one per created lock, so next directly follows first.
   EXPECT_EQ(first->header.serialNumber + 1, next->header.serialNumber);
   MXUser_DestroyExclLock(next);
   MXUser_DestroyRecLock(first);
}

TEST(UserLock, SharedRecursiveLockLivesUntilTheLastReferenceGoes)
{
   // Destroying NULL is allowed for both kinds.
   MXUser_DestroyRecLock(NULL);
   MXUser_DestroyExclLock(NULL);

   MXUserRecLock *lock = MXUser_CreateRecLock("shared", 0);
   EXPECT_EQ(1u, lock->refCount.load());
   // A second reference; Destroy now drops one reference instead of freeing.
   MXUser_IncRefRecLock(lock);
   EXPECT_EQ(2u, lock->refCount.load());

   // Held while a reference remains: only the reference goes.
   MXUser_AcquireRecLock(lock);
   // With two references Destroy only drops one, even while the lock is held.
   MXUser_DestroyRecLock(lock);
   EXPECT_EQ(1u, lock->refCount.load());
   MXUser_ReleaseRecLock(lock);

   // Still a working lock (a freed one would trip the address checker).
   EXPECT_TRUE(TryFromAnotherThread(lock));
   MXUser_DestroyRecLock(lock);
}

TEST(UserLock, UnnamedLocksAreNamedAfterTheirCreatorsCodeAddress)
{
   std::vector<std::string> names;
   for (int i = 0; i < 2; i++) {
      // The same call site on each loop turn, so both names must match.
      MXUserExclLock *lock = MXUser_CreateExclLock(NULL, 0);
      names.push_back(lock->header.name);
      MXUser_DestroyExclLock(lock);
   }
   // A different call site, so a different address in the name.
   MXUserExclLock *elsewhere = MXUser_CreateExclLock(NULL, 0);
   names.push_back(elsewhere->header.name);
   MXUser_DestroyExclLock(elsewhere);
   MXUserRecLock *rec = MXUser_CreateRecLock(NULL, 0);
   names.push_back(rec->header.name);
   MXUser_DestroyRecLock(rec);

   // The library prints %p as bare upper-case hex.
   EXPECT_THAT(names[0], ::testing::MatchesRegex("X-[0-9A-F]+"));
   // Recursive locks take an R- prefix, exclusive ones X-.
   EXPECT_THAT(names[3], ::testing::MatchesRegex("R-[0-9A-F]+"));
   EXPECT_EQ(names[0], names[1]) << "one call site, one name";
   EXPECT_NE(names[0], names[2]) << "another call site, another name";
}

TEST(UserLock, LocksCarryRankSignatureAndIncreasingSerialNumbers)
{
   MXUserExclLock *a = MXUser_CreateExclLock("a", 0xff000000);
   MXUserRecLock *b = MXUser_CreateRecLock("b", 0xff000002);
   MXUserExclLock *c = MXUser_CreateExclLock("c", 0xf0007050);

   EXPECT_GT(a->header.serialNumber, 0u);
   EXPECT_LT(a->header.serialNumber, b->header.serialNumber);
   EXPECT_LT(b->header.serialNumber, c->header.serialNumber);

   EXPECT_EQ(0xff000000u, a->header.rank);
   EXPECT_EQ(0xff000002u, b->header.rank);
   // The top four bits of the signature mark the kind: 4 for exclusive, 2 for recursive.
   EXPECT_EQ(4u, a->header.signature >> 28);
   EXPECT_EQ(2u, b->header.signature >> 28);
   // One process-wide seed, never 0.
   EXPECT_NE(0u, a->header.signature & 0x0FFFFFFF);
   EXPECT_EQ(a->header.signature & 0x0FFFFFFF, b->header.signature & 0x0FFFFFFF);
   // Same kind and same seed give identical signatures.
   EXPECT_EQ(a->header.signature, c->header.signature);

   MXUser_DestroyExclLock(a);
   MXUser_DestroyRecLock(b);
   MXUser_DestroyExclLock(c);
}

namespace
{

// Acquired twice, so the dump has to show lock count 2 before the panic.
void DestroyHeldExclusive()
{
   MXUserExclLock *lock = MXUser_CreateExclLock("victimLock", 0xf0007086);
   MXUser_AcquireExclLock(lock);
   MXUser_AcquireExclLock(lock);
   MXUser_DestroyExclLock(lock);
}

// The extra reference makes the first Destroy only drop it; the second reaches reference count 0
// while the lock is held and panics, so the dump shows reference count 0 and lock count 1.
void DestroyHeldRecursive()
{
   MXUserRecLock *lock = MXUser_CreateRecLock("logLock", 0xff000002);
   MXUser_IncRefRecLock(lock);
   MXUser_AcquireRecLock(lock);
   MXUser_DestroyRecLock(lock); // a reference remains: nothing happens
   MXUser_DestroyRecLock(lock);
}

// Nobody holds the new lock, so the release is by a non-owner and the dump shows lock count 0.
void ReleaseUnheldExclusive()
{
   MXUser_ReleaseExclLock(MXUser_CreateExclLock("idle", 1));
}

// The helper thread acquires and exits still holding the lock, so the main thread's release is by
// a non-owner.
void ReleaseRecursiveHeldByAnother()
{
   MXUserRecLock *lock = MXUser_CreateRecLock("busy", 2);
   std::thread([&] { MXUser_AcquireRecLock(lock); }).join();
   MXUser_ReleaseRecLock(lock);
}

// Regex fragments for dump lines whose values change from run to run.
#define SERIAL "\tserial number [1-9][0-9]*\n"
#define OWNER "\taddress of owner data [0-9A-F]+\n"

} // namespace

TEST(UserLockDeathTest, MisuseDescribesTheLockAndPanics)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case {
      const char *what;
      void (*misuse)();
      const char *output; // the lock's description, then the panic text
   };
   const Case cases[] = {
       {"destroy of a held exclusive lock", DestroyHeldExclusive,
        "MXUserDumpExclLock: Exclusive lock @ [0-9A-F]+\n"
        "\tsignature 0x4[0-9A-F]{7}\n\tname victimLock\n\trank 0xF0007086\n" SERIAL
        "\tlock count 2\n" OWNER "MXUser_DestroyExclLock: Destroy of an acquired exclusive lock\n"},
       {"destroy of a held recursive lock by its last reference", DestroyHeldRecursive,
        "MXUserDumpRecLock: Recursive lock @ [0-9A-F]+\n"
        "\tsignature 0x2[0-9A-F]{7}\n\tname logLock\n\trank 0xFF000002\n" SERIAL
        "\treference count 0\n\tlock count 1\n" OWNER
        "MXUserCondDestroyRecLock: Destroy of an acquired recursive lock\n"},
       {"release of an exclusive lock nobody holds", ReleaseUnheldExclusive,
        "\tname idle\n\trank 0x1\n" SERIAL "\tlock count 0\n" OWNER
        "MXUser_ReleaseExclLock: Non-owner release of an exclusive lock\n"},
       {"release of a recursive lock another thread holds", ReleaseRecursiveHeldByAnother,
        "\tname busy\n\trank 0x2\n" SERIAL "\treference count 1\n\tlock count 1\n" OWNER
        "MXUser_ReleaseRecLock: Non-owner release of a recursive lock\n"},
   };

   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // gtest searches stderr for the regex rather than matching all of it, so the last two cases
      // may start at the name line; in the child, NoCoreDump stops a core file from the panic and
      // LogToStderr sends the dump where the regex is checked, and exit status 255 is expected.
      EXPECT_EXIT(
          {
             PevoTest::NoCoreDump();
             PevoTest::LogToStderr();
             c.misuse();
          },
          ::testing::ExitedWithCode(255), c.output);
   }
}
