/*
 * hashTable.h -- the library's one associative container.
 *
 * A chained table with a fixed power-of-two bucket count (it never grows).
 * Keys are C strings (exact or caseless) or pointer-sized integers; values are
 * opaque words, owned by the table only when a free function is given. In
 * atomic mode lookups, insertions and ReplaceIfEqual may run on several
 * threads at once; deletion, clearing, freeing and walking never may.
 */
#ifndef PEVO_HASHTABLE_H
#define PEVO_HASHTABLE_H

#include <stdbool.h>
#include <stdint.h>

/* Low three bits of the kind-and-flags argument: the key kind. */
#define HASH_KEY_STRING 0
#define HASH_KEY_CASELESS_STRING 1
#define HASH_KEY_INTEGER 2

/* Flags combined with the key kind. */
#define HASH_FLAG_ATOMIC 0x08   /* lock-free lookup and insertion */
#define HASH_FLAG_COPY_KEY 0x10 /* keep a heap copy of every string key */

/* An integer key travels as a pointer-sized word. */
#define HASH_INT_KEY(i) ((const void *)(uintptr_t)(i))

typedef struct HashTable HashTable;

/* Disposes of a value the table owns (called on replace, delete and clear). */
typedef void (*HashTableFreeEntryFn)(void *value);
/* One step of HashTable_ForEach; a nonzero result stops the walk. */
typedef int (*HashTableForEachCallback)(const void *key, void *value, void *clientData);

/* Panics with "HashTable_Alloc only takes powers of 2" for a bad bucket count. */
HashTable *HashTable_Alloc(uint32_t numBuckets, int keyTypeAndFlags, HashTableFreeEntryFn fn);
/* The table in *tableVar, created and published by compare-and-swap when empty. */
HashTable *HashTable_AllocLazy(HashTable **tableVar, uint32_t numBuckets, int keyTypeAndFlags,
                               HashTableFreeEntryFn fn);
void HashTable_Free(HashTable *table); /* NULL accepted */
void HashTable_Clear(HashTable *table);

bool HashTable_Lookup(const HashTable *table, const void *key, void **value);
/* False when the key is present: nothing changes and the value is not taken. */
bool HashTable_Insert(HashTable *table, const void *key, void *value);
/* The stored value, or the given one after inserting it. */
void *HashTable_LookupOrInsert(HashTable *table, const void *key, void *value);
bool HashTable_ReplaceIfEqual(HashTable *table, const void *key, void *oldValue, void *newValue);
/* With an out pointer the caller takes the value; without one it is freed. */
bool HashTable_LookupAndDelete(HashTable *table, const void *key, void **value);
bool HashTable_Delete(HashTable *table, const void *key);

uint64_t HashTable_Count(const HashTable *table);
/* Buckets in index order, each chain newest first; returns the first nonzero result. */
int HashTable_ForEach(const HashTable *table, HashTableForEachCallback cb, void *clientData);

#endif
