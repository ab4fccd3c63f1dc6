// The hash table seen from outside: its walking order pins the hash and the
// index folding, and its free function shows when values change hands.
#include "hashTable.h"

#include "NoCoreDump.h"
#include "RunTogether.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace
{

// Values handed to the free function, in order; the values are fake pointers.
std::vector<void *> gFreed;
// Appends each value handed to the table's free function, so tests can check which values the
// table gave up and in what order.
void RecordFree(void *value)
{
   gFreed.push_back(value);
}

// Turns a small integer into a pointer value that is only stored and compared, never dereferenced.
void *Val(uintptr_t n)
{
   return (void *)n;
}

class HashTableTest : public ::testing::Test
{
protected:
   // gFreed is global, so each test starts with it empty.
   void SetUp() override { gFreed.clear(); }
};

// Walk callback for string keys; returning 0 lets the walk go on to every entry.
int CollectStringKey(const void *key, void *, void *clientData)
{
   static_cast<std::vector<std::string> *>(clientData)->push_back((const char *)key);
   return 0;
}

int CollectIntegerKey(const void *key, void *, void *clientData)
{
   static_cast<std::vector<uint64_t> *>(clientData)->push_back((uint64_t)(uintptr_t)key);
   return 0;
}

} // namespace

/*
 * Expected walks worked out by hand from the hash: for "a" in 8 buckets,
 * h = rotl5(0x61) = 0xC20, folded by 3 bits: 0xC20 -> 0x184 -> 0x34 -> 0x2,
 * bucket 2. Buckets of the other keys are noted beside them.
 */
TEST_F(HashTableTest, WalkFollowsBucketIndexThenNewestFirst)
{
   struct Case {
      const char *what;
      int kind;
      uint32_t buckets;
      std::vector<std::string> inserted;
      std::vector<std::string> walk;
   };
   const Case cases[] = {
       {"exact strings, 8 buckets",
        HASH_KEY_STRING,
        8,
        // a:2 b:7 ab:6 ba:5 alpha:5 beta:3 gamma:7 delta:6 "":0
        {"a", "b", "ab", "ba", "alpha", "beta", "gamma", "delta", ""},
        {"", "a", "beta", "alpha", "ba", "delta", "ab", "gamma", "b"}},
       {"caseless strings hash the lower-case form, 4 buckets",
        HASH_KEY_CASELESS_STRING,
        4,
        // Key:0 OTHER:1 x:0 Zeta:3 pevo:3
        {"Key", "OTHER", "x", "Zeta", "pevo"},
        {"x", "Key", "OTHER", "pevo", "Zeta"}},
       {"folding keeps the high bits, 2048 buckets",
        HASH_KEY_STRING,
        2048,
        // logLock:1264 PATH:1327 HOME:101 TMPDIR:76 msgLock:1279; "grüße":1997
        // with its bytes taken as unsigned (signed bytes would give 389)
        {"logLock", "PATH", "HOME", "TMPDIR", "msgLock",
         "gr\xc3\xbc\xc3\x9f"
         "e"},
        {"TMPDIR", "HOME", "logLock", "msgLock", "PATH",
         "gr\xc3\xbc\xc3\x9f"
         "e"}},
       {"two buckets", HASH_KEY_STRING, 2, {"q", "r"}, {"r", "q"}},
   };

   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // No free function: every value is Val(1) and nothing needs recording.
      HashTable *ht = HashTable_Alloc(c.buckets, c.kind, NULL);
      for (const std::string &key : c.inserted) {
         // Every key within a case is distinct, so each insert has to report a new entry.
         ASSERT_TRUE(HashTable_Insert(ht, key.c_str(), Val(1)));
      }
      std::vector<std::string> walk;
      EXPECT_EQ(0, HashTable_ForEach(ht, CollectStringKey, &walk));
      // Buckets are walked in ascending index and each chain from its head; inserts push onto the
      // head, so keys sharing a bucket come out newest first, as "alpha" before "ba" in bucket 5.
      EXPECT_EQ(c.walk, walk);
      EXPECT_EQ(c.inserted.size(), HashTable_Count(ht));
      HashTable_Free(ht);
   }
}

TEST_F(HashTableTest, IntegerKeysFoldBothHalvesAndSwappedHalvesStayDistinct)
{
   // h = (low ^ high) * 48271; in 16 buckets: 0,1,2,64 -> 0, 0xffffffff -> 1,
   // both swapped-halves keys -> 3, 0xdeadbeef -> 5.
   const uint64_t inserted[] = {
       0, 1, 2, 0x100000002ull, 0x200000001ull, 0xffffffffull, 0xdeadbeefull, 64};
   // Key 1 hashes to 48271 = 0xBC8F; folding by 4 bits gives 0xBC8F -> 0xBC7 -> 0xBB -> 0, bucket
   // 0. Keys 0x100000002 and 0x200000001 both give low ^ high = 3, the same hash, yet stay two
   // entries because integer keys compare by their whole value.
   const std::vector<uint64_t> walk = {
       64, 2, 1, 0, 0xffffffffull, 0x200000001ull, 0x100000002ull, 0xdeadbeefull};

   HashTable *ht = HashTable_Alloc(16, HASH_KEY_INTEGER, NULL);
   for (uint64_t key : inserted) {
      ASSERT_TRUE(HashTable_Insert(ht, HASH_INT_KEY(key), Val(key + 1000)));
   }
   std::vector<uint64_t> seen;
   HashTable_ForEach(ht, CollectIntegerKey, &seen);
   // Within bucket 0 the four keys come back in reverse insertion order: 64, 2, 1, 0.
   EXPECT_EQ(walk, seen);

   for (uint64_t key : inserted) {
      void *value = NULL;
      EXPECT_TRUE(HashTable_Lookup(ht, HASH_INT_KEY(key), &value)) << key;
      EXPECT_EQ(Val(key + 1000), value) << key;
   }
   // 3 was never inserted; a NULL value pointer is allowed when only presence is asked.
   EXPECT_FALSE(HashTable_Lookup(ht, HASH_INT_KEY(3), NULL));
   HashTable_Free(ht);
}

TEST_F(HashTableTest, SecondInsertOfAKeyKeepsTheFirstValueAndTakesNothing)
{
   HashTable *ht = HashTable_Alloc(64, HASH_KEY_STRING, RecordFree);
   EXPECT_TRUE(HashTable_Insert(ht, "k", Val(1)));
   // The duplicate is refused, and Val(2) is neither stored nor passed to the free function.
   EXPECT_FALSE(HashTable_Insert(ht, "k", Val(2)));

   void *value = NULL;
   EXPECT_TRUE(HashTable_Lookup(ht, "k", &value));
   EXPECT_EQ(Val(1), value);
   EXPECT_EQ(1u, HashTable_Count(ht));
   EXPECT_TRUE(gFreed.empty());

   HashTable_Free(ht);
   // Freeing the table releases the stored value exactly once.
   EXPECT_EQ(std::vector<void *>{Val(1)}, gFreed);
}

TEST_F(HashTableTest, CaselessKeysDifferingInCaseAreOneKeyKeepingTheFirstForm)
{
   HashTable *caseless = HashTable_Alloc(512, HASH_KEY_CASELESS_STRING, NULL);
   HashTable *exact = HashTable_Alloc(512, HASH_KEY_STRING, NULL);
   for (HashTable *ht : {caseless, exact}) {
      EXPECT_TRUE(HashTable_Insert(ht, "Log.FileName", Val(1)));
   }

   // Caseless tables hash and compare the lower-case form, so this is the same key.
   EXPECT_FALSE(HashTable_Insert(caseless, "LOG.FILENAME", Val(2)));
   void *value = NULL;
   EXPECT_TRUE(HashTable_Lookup(caseless, "log.filename", &value));
   EXPECT_EQ(Val(1), value);
   std::vector<std::string> keys;
   HashTable_ForEach(caseless, CollectStringKey, &keys);
   // The stored key keeps the spelling of the first insert.
   EXPECT_EQ(std::vector<std::string>{"Log.FileName"}, keys);

   EXPECT_FALSE(HashTable_Lookup(exact, "log.filename", NULL));
   // The exact table treats the upper-case spelling as a new key.
   EXPECT_TRUE(HashTable_Insert(exact, "LOG.FILENAME", Val(2)));
   EXPECT_EQ(2u, HashTable_Count(exact));

   HashTable_Free(caseless);
   HashTable_Free(exact);
}

TEST_F(HashTableTest, LookupOrInsertAnswersTheStoredValueOrExactlyTheOfferedOne)
{
   HashTable *ht = HashTable_Alloc(64, HASH_KEY_INTEGER, RecordFree);
   EXPECT_EQ(Val(10), HashTable_LookupOrInsert(ht, HASH_INT_KEY(7), Val(10)));
   EXPECT_EQ(1u, HashTable_Count(ht));

   // The offered Val(20) is answered with the stored Val(10) and is not freed, so it stays the
   // caller's.
   EXPECT_EQ(Val(10), HashTable_LookupOrInsert(ht, HASH_INT_KEY(7), Val(20)));
   EXPECT_EQ(1u, HashTable_Count(ht));
   void *value = NULL;
   EXPECT_TRUE(HashTable_Lookup(ht, HASH_INT_KEY(7), &value));
   EXPECT_EQ(Val(10), value);
   EXPECT_TRUE(gFreed.empty());
   HashTable_Free(ht);
}

TEST_F(HashTableTest, ReplaceIfEqualSwapsOnlyTheExpectedValue)
{
   struct Case {
      const char *what;
      const char *key;
      uintptr_t expected, replacement;
      bool result;
      uintptr_t stored;
      std::vector<void *> freed;
   };
   const Case cases[] = {
       {"absent key", "other", 1, 2, false, 1, {}},
       {"wrong expected value", "k", 5, 2, false, 1, {}},
       {"expected value", "k", 1, 2, true, 2, {Val(1)}},
       // Freeing the value that stays stored would leave the table a dangling value.
       {"value replaced by itself", "k", 1, 1, true, 1, {}},
   };

   // Each case runs in both modes: compare-and-swap with the atomic flag, a plain compare and
   // store without it.
   for (int flags : {0, HASH_FLAG_ATOMIC}) {
      for (const Case &c : cases) {
         SCOPED_TRACE(std::string(c.what) + (flags ? " (atomic)" : ""));
         gFreed.clear();
         HashTable *ht = HashTable_Alloc(8, HASH_KEY_STRING | flags, RecordFree);
         HashTable_Insert(ht, "k", Val(1));

         EXPECT_EQ(c.result,
                   HashTable_ReplaceIfEqual(ht, c.key, Val(c.expected), Val(c.replacement)));
         // Only a successful swap to a different value frees the old one.
         EXPECT_EQ(c.freed, gFreed);
         void *value = NULL;
         HashTable_Lookup(ht, "k", &value);
         EXPECT_EQ(Val(c.stored), value);
         // A failed replace of an absent key must not insert it.
         EXPECT_FALSE(HashTable_Lookup(ht, "other", NULL));

         // Cleared so values freed by HashTable_Free do not spill into the next case's check.
         gFreed.clear();
         HashTable_Free(ht);
      }
   }
}

TEST_F(HashTableTest, DeleteFreesTheValueButLookupAndDeleteHandsItOut)
{
   // Copied keys: the table's copy must go with the entry either way (the
   // leak checker sees it otherwise), and the caller's buffer is not kept.
   HashTable *ht = HashTable_Alloc(4, HASH_KEY_STRING | HASH_FLAG_COPY_KEY, RecordFree);
   char key[8];
   for (uintptr_t i = 0; i < 3; i++) {
      snprintf(key, sizeof key, "key%u", (unsigned)i);
      // The same buffer is reused for all three keys, so the entries have to hold copies.
      HashTable_Insert(ht, key, Val(i + 1));
   }
   // Overwriting the buffer after the inserts shows the table kept its own copies: key2 is still
   // found.
   snprintf(key, sizeof key, "gone");
   EXPECT_TRUE(HashTable_Lookup(ht, "key2", NULL));

   void *value = NULL;
   EXPECT_TRUE(HashTable_LookupAndDelete(ht, "key0", &value));
   // Handed out to the caller, and therefore not freed.
   EXPECT_EQ(Val(1), value);
   EXPECT_TRUE(gFreed.empty());
   EXPECT_EQ(2u, HashTable_Count(ht));

   EXPECT_TRUE(HashTable_Delete(ht, "key1"));
   // Delete passes the value to the free function instead.
   EXPECT_EQ(std::vector<void *>{Val(2)}, gFreed);
   EXPECT_EQ(1u, HashTable_Count(ht));

   EXPECT_FALSE(HashTable_Delete(ht, "key1"));
   // Failed deletes change nothing and do not call the free function again.
   EXPECT_FALSE(HashTable_LookupAndDelete(ht, "key0", &value));
   EXPECT_FALSE(HashTable_Lookup(ht, "key0", NULL));
   EXPECT_TRUE(HashTable_Lookup(ht, "key2", NULL));
   EXPECT_EQ(1u, gFreed.size());
   HashTable_Free(ht);
}

TEST_F(HashTableTest, DeleteUnlinksFromTheMiddleOfAChain)
{
   // "q" and "r" share the one used bucket of a two-bucket table.
   HashTable *ht = HashTable_Alloc(2, HASH_KEY_STRING, NULL);
   for (const char *key : {"q", "r", "a"}) {
      HashTable_Insert(ht, key, Val(1));
   }
   std::vector<std::string> before;
   HashTable_ForEach(ht, CollectStringKey, &before);
   ASSERT_EQ(3u, before.size());

   // By the fold, "q" and "r" land in bucket 0 and "a" in bucket 1, so the walk is r, q, a;
   // deleting before[1] removes "q" through r's next link rather than through the bucket head.
   EXPECT_TRUE(HashTable_Delete(ht, before[1].c_str()));
   std::vector<std::string> after;
   HashTable_ForEach(ht, CollectStringKey, &after);
   EXPECT_EQ((std::vector<std::string>{before[0], before[2]}), after);
   HashTable_Free(ht);
}

TEST_F(HashTableTest, ForEachStopsAtTheFirstNonzeroResult)
{
   HashTable *ht = HashTable_Alloc(8, HASH_KEY_INTEGER, NULL);
   for (uintptr_t i = 0; i < 5; i++) {
      HashTable_Insert(ht, HASH_INT_KEY(i), Val(i));
   }
   int calls = 0;
   auto thirdSaysSeven = [](const void *, void *, void *clientData) {
      int *n = static_cast<int *>(clientData);
      // Returns 7 on the third call only; ForEach has to stop there and pass the 7 through.
      return ++*n == 3 ? 7 : 0;
   };
   EXPECT_EQ(7, HashTable_ForEach(ht, thirdSaysSeven, &calls));
   EXPECT_EQ(3, calls);
   HashTable_Free(ht);
}

TEST_F(HashTableTest, ClearFreesEveryValueAndLeavesAUsableTable)
{
   // Freeing NULL is allowed and does nothing.
   HashTable_Free(NULL);

   // Two buckets force the four keys into chains, so Clear has to unlink whole chains.
   HashTable *ht = HashTable_Alloc(2, HASH_KEY_INTEGER, RecordFree);
   for (uintptr_t i = 1; i <= 4; i++) {
      HashTable_Insert(ht, HASH_INT_KEY(i), Val(i));
   }
   HashTable_Clear(ht);
   EXPECT_EQ(0u, HashTable_Count(ht));
   EXPECT_EQ(4u, gFreed.size());
   EXPECT_FALSE(HashTable_Lookup(ht, HASH_INT_KEY(1), NULL));
   int calls = 0;
   auto count = [](const void *, void *, void *n) {
      ++*static_cast<int *>(n);
      return 0;
   };
   EXPECT_EQ(0, HashTable_ForEach(ht, count, &calls));
   EXPECT_EQ(0, calls);

   // Clear leaves the buckets and settings in place, so the table takes new entries.
   EXPECT_TRUE(HashTable_Insert(ht, HASH_INT_KEY(1), Val(9)));
   EXPECT_EQ(1u, HashTable_Count(ht));
   HashTable_Free(ht);
   // The new value is freed with the table.
   EXPECT_EQ(Val(9), gFreed.back());
}

TEST_F(HashTableTest, BucketCountMustBeAPowerOfTwo)
{
   // The threadsafe style re-runs the test binary for each death check instead of forking the
   // current process.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // 0 and 1 fail the at-least-2 check, 48 and 3 are not powers of two; each has to end the
   // process with the panic text.
   for (uint32_t bad : {48u, 0u, 1u, 3u}) {
      SCOPED_TRACE(bad);
      EXPECT_EXIT(
          {
             PevoTest::NoCoreDump();
             HashTable_Alloc(bad, HASH_KEY_STRING, NULL);
          },
          ::testing::ExitedWithCode(255), "HashTable_Alloc only takes powers of 2 \n");
   }
   for (uint32_t good : {2u, 64u, 2048u}) {
      HashTable *ht = HashTable_Alloc(good, HASH_KEY_STRING, NULL);
      EXPECT_NE(nullptr, ht);
      HashTable_Free(ht);
   }
}

TEST_F(HashTableTest, RacingLazyAllocationsAllGetTheOneSurvivingTable)
{
   // A loser that did not free its table shows up in the leak checker.
   const int threads = 8;
   for (int round = 0; round < 50; round++) {
      HashTable *shared = NULL;
      HashTable *got[threads];
      PevoTest::RunTogether(threads, [&](int i) {
         // Every thread races to publish into the same variable; a loser frees its own table and
         // returns the winner.
         got[i] = HashTable_AllocLazy(&shared, 128, HASH_KEY_STRING | HASH_FLAG_ATOMIC, NULL);
      });
      ASSERT_NE(nullptr, shared);
      for (HashTable *t : got) {
         ASSERT_EQ(shared, t);
      }
      // Once the variable holds a table, AllocLazy returns it even with other flags, without
      // making another.
      EXPECT_EQ(shared, HashTable_AllocLazy(&shared, 128, HASH_KEY_STRING, NULL));
      HashTable_Free(shared);
   }
}

TEST_F(HashTableTest, ConcurrentInsertsIntoAnAtomicTableKeepOneEntryPerKey)
{
   // Two buckets make nearly every publication contend for a chain head.
   const int threads = 8, keys = 300;
   HashTable *ht =
       HashTable_Alloc(2, HASH_KEY_STRING | HASH_FLAG_ATOMIC | HASH_FLAG_COPY_KEY, NULL);
   // answers[t][k] holds what thread t was given back for key k.
   std::vector<std::vector<void *>> answers(threads, std::vector<void *>(keys));

   PevoTest::RunTogether(threads, [&](int t) {
      char key[16];
      for (int k = 0; k < keys; k++) {
         snprintf(key, sizeof key, "k%d", k);
         // The value encodes the offering thread as t * 300 + k + 1, so thread 2's offer for k5 is
         // 606; the +1 keeps every value non-null.
         answers[t][k] = HashTable_LookupOrInsert(ht, key, Val(t * keys + k + 1));
      }
   });

   EXPECT_EQ((uint64_t)keys, HashTable_Count(ht));
   for (int k = 0; k < keys; k++) {
      char key[16];
      snprintf(key, sizeof key, "k%d", k);
      void *stored = NULL;
      ASSERT_TRUE(HashTable_Lookup(ht, key, &stored));
      for (int t = 0; t < threads; t++) {
         // Every thread, winner or loser, must have been answered with the one stored value.
         ASSERT_EQ(stored, answers[t][k]) << key << " thread " << t;
      }
      // Decoding 606: (606 - 1) / 300 = 2 is the owner and (606 - 1) % 300 = 5 the key.
      uintptr_t owner = ((uintptr_t)stored - 1) / keys;
      EXPECT_EQ((uintptr_t)k, ((uintptr_t)stored - 1) % keys);
      EXPECT_LT(owner, (uintptr_t)threads);
   }
   int walked = 0;
   auto count = [](const void *, void *, void *n) {
      ++*static_cast<int *>(n);
      return 0;
   };
   HashTable_ForEach(ht, count, &walked);
   // The walk sees exactly one entry per key, so no duplicate was published into a chain.
   EXPECT_EQ(keys, walked);
   HashTable_Free(ht);
}
