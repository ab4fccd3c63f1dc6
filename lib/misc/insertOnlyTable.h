/*
 * insertOnlyTable.h -- a lock-free table from names to values that only grows.
 *
 * The process-wide caches of the library (environment values, encoding names)
 * are read and filled from any thread, including a child right after fork, so
 * they take no lock: a new entry is pushed onto its bucket by compare-and-swap
 * and entries are never removed. Keys are copied.
 */
#ifndef PEVO_INSERT_ONLY_TABLE_H
#define PEVO_INSERT_ONLY_TABLE_H

#include <atomic>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "util.h"

template <typename Value> class InsertOnlyTable
{
public:
   constexpr explicit InsertOnlyTable(bool ignoreCase) : ignoreCase_(ignoreCase), buckets_{} {}
   InsertOnlyTable(const InsertOnlyTable &) = delete;
   InsertOnlyTable &operator=(const InsertOnlyTable &) = delete;

   /* True with *value set when the key is present. */
   bool Lookup(const char *key, Value *value) const
   {
      const Entry *entry = Find(buckets_[Bucket(key)].load(), key);
      if (entry == nullptr) {
         return false;
      }
      *value = entry->value;
      return true;
   }

   /*
    * Adds key -> value unless the key is present. Returns true when this call
    * added it; otherwise *existing (when given) is the value already there.
    */
   bool Insert(const char *key, Value value, Value *existing)
   {
      std::atomic<Entry *> &bucket = buckets_[Bucket(key)];
      Entry *entry = nullptr;
      Entry *head = bucket.load();
      for (;;) {
         const Entry *found = Find(head, key);
         if (found != nullptr) {
            if (entry != nullptr) {
               free(entry->key);
               delete entry;
            }
            if (existing != nullptr) {
               *existing = found->value;
            }
            return false;
         }
         if (entry == nullptr) {
            entry = new Entry{Util_CheckedStrdup(key), value, nullptr};
         }
         entry->next = head;
         if (bucket.compare_exchange_weak(head, entry)) {
            return true;
         }
      }
   }

private:
   struct Entry {
      char *key;
      Value value;
      Entry *next;
   };
   static const unsigned BUCKETS = 128;

   unsigned Bucket(const char *key) const
   {
      uint32_t hash = 2166136261u;
      for (const unsigned char *p = (const unsigned char *)key; *p != '\0'; p++) {
         unsigned char c = *p;
         if (ignoreCase_ && c >= 'A' && c <= 'Z') {
            c = (unsigned char)(c - 'A' + 'a');
         }
         hash = (hash ^ c) * 16777619u;
      }
      return hash % BUCKETS;
   }

   const Entry *Find(const Entry *entry, const char *key) const
   {
      for (; entry != nullptr; entry = entry->next) {
         if ((ignoreCase_ ? strcasecmp(entry->key, key) : strcmp(entry->key, key)) == 0) {
            return entry;
         }
      }
      return nullptr;
   }

   const bool ignoreCase_;
   std::atomic<Entry *> buckets_[BUCKETS];
};

#endif
