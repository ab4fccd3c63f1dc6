/*
 * hashTable.cpp -- chained hash table with a fixed bucket count.
 *
 * Lock-free mode publishes a new entry only by compare-and-swap of its
 * bucket's head and swaps values by compare-and-swap, so readers always see
 * a whole chain. Bucket heads and values are therefore touched only through
 * atomic operations, in both modes; the cost is nil on x86 and it keeps the
 * two modes one code path.
 */
#include "hashTable.h"

#include "panic.h"
#include "util.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* One allocation of three words; the key is a string pointer or the integer itself. */
struct HashTableEntry {
   HashTableEntry *next;
   const void *key;
   void *value; /* owned by the table only when freeFn is set */
};

struct HashTable {
   uint32_t numBuckets; /* a power of two, at least 2 */
   int32_t numBits;     /* log2(numBuckets) */
   int32_t keyType;     /* HASH_KEY_* */
   bool atomic;
   bool copyKey;
   HashTableFreeEntryFn freeFn;
   HashTableEntry **buckets; /* owned; numBuckets chain heads */
   uint64_t numElements;
};

static inline uint32_t HashTableRotateLeft5(uint32_t h)
{
   return (h << 5) | (h >> 27);
}

static uint32_t HashTableComputeHash(const HashTable *ht, const void *key)
{
   uint32_t h = 0;

   switch (ht->keyType) {
   case HASH_KEY_STRING:
      for (const unsigned char *p = (const unsigned char *)key; *p != '\0'; p++) {
         h = HashTableRotateLeft5(h ^ *p);
      }
      break;
   case HASH_KEY_CASELESS_STRING: {
      int c;
      for (const unsigned char *p = (const unsigned char *)key; (c = tolower(*p)) != 0; p++) {
         h = HashTableRotateLeft5(h ^ (uint32_t)c);
      }
      break;
   }
   case HASH_KEY_INTEGER: {
      uint64_t k = (uint64_t)(uintptr_t)key;
      h = ((uint32_t)k ^ (uint32_t)(k >> 32)) * 48271u;
      break;
   }
   default:
      NOT_REACHED();
   }

   /* Fold the high bits into the index rather than dropping them. */
   uint32_t mask = ht->numBuckets - 1;
   while (h > mask) {
      h = (h >> ht->numBits) ^ (h & mask);
   }
   return h;
}

static bool HashTableEqualKeys(const HashTable *ht, const void *a, const void *b)
{
   switch (ht->keyType) {
   case HASH_KEY_STRING:
      return strcmp((const char *)a, (const char *)b) == 0;
   case HASH_KEY_CASELESS_STRING:
      return strcasecmp((const char *)a, (const char *)b) == 0;
   default:
      return a == b;
   }
}

static HashTableEntry *HashTableFindInChain(const HashTable *ht, HashTableEntry *entry,
                                            const void *key)
{
   for (; entry != NULL; entry = entry->next) {
      if (HashTableEqualKeys(ht, entry->key, key)) {
         return entry;
      }
   }
   return NULL;
}

static HashTableEntry *HashTableLookupEntry(const HashTable *ht, const void *key)
{
   uint32_t index = HashTableComputeHash(ht, key);
   return HashTableFindInChain(ht, __atomic_load_n(&ht->buckets[index], __ATOMIC_ACQUIRE), key);
}

/* Frees the entry and its key copy; the value is the caller's business. */
static void HashTableFreeEntry(const HashTable *ht, HashTableEntry *entry)
{
   if (ht->copyKey) {
      free((void *)entry->key);
   }
   free(entry);
}

/*
 * Answers the entry holding the key, inserting a new one for the given value
 * when absent (*inserted tells which). In atomic mode a lost race for the
 * bucket head only means searching the changed chain again; the entry is
 * prepared once however often that happens.
 */
static HashTableEntry *HashTableInsertEntry(HashTable *ht, const void *key, void *value,
                                            bool *inserted)
{
   HashTableEntry **head = &ht->buckets[HashTableComputeHash(ht, key)];
   HashTableEntry *entry = NULL;

   for (;;) {
      HashTableEntry *snapshot = __atomic_load_n(head, __ATOMIC_ACQUIRE);
      HashTableEntry *found = HashTableFindInChain(ht, snapshot, key);

      if (found != NULL) {
         if (entry != NULL) {
            HashTableFreeEntry(ht, entry);
         }
         *inserted = false;
         return found;
      }

      if (entry == NULL) {
         entry = (HashTableEntry *)Util_CheckedMalloc(sizeof *entry);
         entry->key = ht->copyKey ? Util_CheckedStrdup((const char *)key) : key;
         entry->value = value;
      }
      entry->next = snapshot;

      if (!ht->atomic) {
         __atomic_store_n(head, entry, __ATOMIC_RELEASE);
         ht->numElements++;
         break;
      }
      if (__atomic_compare_exchange_n(head, &snapshot, entry, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED)) {
         __atomic_fetch_add(&ht->numElements, 1, __ATOMIC_RELAXED);
         break;
      }
   }

   *inserted = true;
   return entry;
}

HashTable *HashTable_Alloc(uint32_t numBuckets, int keyTypeAndFlags, HashTableFreeEntryFn fn)
{
   /* One bucket would leave nothing to fold into: the index loop never ends. */
   if (numBuckets < 2 || (numBuckets & (numBuckets - 1)) != 0) {
      Panic("%s only takes powers of 2 \n", "HashTable_Alloc");
   }

   HashTable *ht = (HashTable *)Util_CheckedCalloc(1, sizeof *ht);
   ht->numBuckets = numBuckets;
   ht->numBits = __builtin_ctz(numBuckets);
   ht->keyType = keyTypeAndFlags & 0x7;
   ht->atomic = (keyTypeAndFlags & HASH_FLAG_ATOMIC) != 0;
   ht->copyKey = (keyTypeAndFlags & HASH_FLAG_COPY_KEY) != 0 &&
                 (ht->keyType == HASH_KEY_STRING || ht->keyType == HASH_KEY_CASELESS_STRING);
   ht->freeFn = fn;
   ht->buckets = (HashTableEntry **)Util_CheckedCalloc(numBuckets, sizeof *ht->buckets);
   return ht;
}

HashTable *HashTable_AllocLazy(HashTable **tableVar, uint32_t numBuckets, int keyTypeAndFlags,
                               HashTableFreeEntryFn fn)
{
   HashTable *existing = __atomic_load_n(tableVar, __ATOMIC_ACQUIRE);
   if (existing != NULL) {
      return existing;
   }

   HashTable *fresh = HashTable_Alloc(numBuckets, keyTypeAndFlags, fn);
   if (__atomic_compare_exchange_n(tableVar, &existing, fresh, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
      return fresh;
   }
   HashTable_Free(fresh);
   return existing;
}

void HashTable_Clear(HashTable *ht)
{
   ht->numElements = 0;
   for (uint32_t i = 0; i < ht->numBuckets; i++) {
      HashTableEntry *entry;
      /* Unlink before freeing so a free function never meets a dead entry. */
      while ((entry = ht->buckets[i]) != NULL) {
         ht->buckets[i] = entry->next;
         if (ht->freeFn != NULL) {
            ht->freeFn(entry->value);
         }
         HashTableFreeEntry(ht, entry);
      }
   }
}

void HashTable_Free(HashTable *ht)
{
   if (ht == NULL) {
      return;
   }
   HashTable_Clear(ht);
   free(ht->buckets);
   free(ht);
}

bool HashTable_Lookup(const HashTable *ht, const void *key, void **value)
{
   HashTableEntry *entry = HashTableLookupEntry(ht, key);
   if (entry == NULL) {
      return false;
   }
   if (value != NULL) {
      *value = __atomic_load_n(&entry->value, __ATOMIC_ACQUIRE);
   }
   return true;
}

bool HashTable_Insert(HashTable *ht, const void *key, void *value)
{
   bool inserted;
   HashTableInsertEntry(ht, key, value, &inserted);
   return inserted;
}

void *HashTable_LookupOrInsert(HashTable *ht, const void *key, void *value)
{
   bool inserted;
   HashTableEntry *entry = HashTableInsertEntry(ht, key, value, &inserted);
   return inserted ? value : __atomic_load_n(&entry->value, __ATOMIC_ACQUIRE);
}

bool HashTable_ReplaceIfEqual(HashTable *ht, const void *key, void *oldValue, void *newValue)
{
   HashTableEntry *entry = HashTableLookupEntry(ht, key);
   if (entry == NULL) {
      return false;
   }

   if (ht->atomic) {
      void *expected = oldValue;
      if (!__atomic_compare_exchange_n(&entry->value, &expected, newValue, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_RELAXED)) {
         return false;
      }
   } else {
      if (entry->value != oldValue) {
         return false;
      }
      __atomic_store_n(&entry->value, newValue, __ATOMIC_RELEASE);
   }

   /* Replacing a value by itself must not free what the table still holds. */
   if (ht->freeFn != NULL && oldValue != newValue) {
      ht->freeFn(oldValue);
   }
   return true;
}

bool HashTable_LookupAndDelete(HashTable *ht, const void *key, void **value)
{
   HashTableEntry **link = &ht->buckets[HashTableComputeHash(ht, key)];

   for (HashTableEntry *entry = *link; entry != NULL; link = &entry->next, entry = *link) {
      if (!HashTableEqualKeys(ht, entry->key, key)) {
         continue;
      }
      *link = entry->next;
      ht->numElements--;
      if (value != NULL) {
         *value = entry->value;
      } else if (ht->freeFn != NULL) {
         ht->freeFn(entry->value);
      }
      HashTableFreeEntry(ht, entry);
      return true;
   }
   return false;
}

bool HashTable_Delete(HashTable *ht, const void *key)
{
   return HashTable_LookupAndDelete(ht, key, NULL);
}

uint64_t HashTable_Count(const HashTable *ht)
{
   return __atomic_load_n(&ht->numElements, __ATOMIC_RELAXED);
}

int HashTable_ForEach(const HashTable *ht, HashTableForEachCallback cb, void *clientData)
{
   for (uint32_t i = 0; i < ht->numBuckets; i++) {
      for (HashTableEntry *entry = ht->buckets[i]; entry != NULL; entry = entry->next) {
         int result = cb(entry->key, entry->value, clientData);
         if (result != 0) {
            return result;
         }
      }
   }
   return 0;
}
