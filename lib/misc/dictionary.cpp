/*
 * dictionary.cpp -- the typed key/value store that carries module settings.
 *
 * Entries live in a list in creation order and are found through a
 * case-insensitive hash index whose keys are the entries' own key copies.
 * The dictionary owns every entry, key and string value.
 */
#include "dictionary.h"
#include "hashTable.h"
#include "str.h"
#include "util.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

// Bucket count passed to HashTable_Alloc for the key index.
#define DICTIONARY_BUCKETS 512

// The type tags which union member is valid; only stringValue owns heap memory, so only string
// entries need their value freed.
typedef struct DictionaryEntry {
   struct DictionaryEntry *next;
   struct DictionaryEntry *prev;
   char *key;
   DictionaryType type;
   union {
      char *stringValue;
      bool boolValue;
      int32_t intValue;
      double doubleValue;
      int triStateValue;
      int64_t int64Value;
   } value;
} DictionaryEntry;

// head and tail are the ends of the creation-order list; count only grows, since entries are
// removed only by Dictionary_Free.
struct Dictionary {
   DictionaryEntry *head;
   DictionaryEntry *tail;
   HashTable *index;
   uint32_t count;
};

/* Settings may hold secrets: overwrite before freeing, keeping errno. */
static void DictionaryWipeAndFree(void *p, size_t size)
{
   if (p != NULL) {
      int savedErrno = errno;
      explicit_bzero(p, size);
      free(p);
      errno = savedErrno;
   }
}

static void DictionaryFreeString(char *s)
{
   // A string slot may hold NULL, which owns nothing.
   if (s != NULL) {
      DictionaryWipeAndFree(s, strlen(s));
   }
}

/* A longer key is cut after its last whole UTF-8 character. */
static void DictionaryFormatKey(char key[DICTIONARY_KEY_SIZE], const char *format, va_list args)
{
   Str_Vsnprintf(key, DICTIONARY_KEY_SIZE, format, args);
}

Dictionary *Dictionary_Create(void)
{
   Dictionary *dict = (Dictionary *)Util_CheckedCalloc(1, sizeof *dict);
   // A caseless key type makes keys differing only in letter case find the same entry.
   dict->index = HashTable_Alloc(DICTIONARY_BUCKETS, HASH_KEY_CASELESS_STRING, NULL);
   return dict;
}

void Dictionary_Free(Dictionary *dict)
{
   if (dict == NULL) {
      return;
   }
   // Walks from the head, wiping and freeing each key, string value and entry; the index goes
   // last.
   while (dict->head != NULL) {
      DictionaryEntry *entry = dict->head;
      dict->head = entry->next;
      DictionaryFreeString(entry->key);
      if (entry->type == DICT_TYPE_STRING) {
         DictionaryFreeString(entry->value.stringValue);
      }
      DictionaryWipeAndFree(entry, sizeof *entry);
   }
   HashTable_Free(dict->index);
   DictionaryWipeAndFree(dict, sizeof *dict);
}

static DictionaryEntry *DictionaryFind(Dictionary *dict, const char *key)
{
   // HashTable_Lookup writes the entry pointer into value; an absent key gives NULL.
   void *value = NULL;
   return HashTable_Lookup(dict->index, key, &value) ? (DictionaryEntry *)value : NULL;
}

// Appends at the tail without checking for an existing key, so callers look the key up first.
static DictionaryEntry *DictionaryAddEntry(Dictionary *dict, const char *key, DictionaryType type)
{
   DictionaryEntry *entry = (DictionaryEntry *)Util_CheckedCalloc(1, sizeof *entry);
   entry->key = Util_CheckedStrdup(key);
   entry->type = type;
   entry->prev = dict->tail;
   if (dict->tail != NULL) {
      dict->tail->next = entry;
   } else {
      dict->head = entry;
   }
   dict->tail = entry;
   // The index is keyed by the entry's own copy, so the caller's key buffer may go away after this
   // call.
   HashTable_Insert(dict->index, entry->key, entry);
   dict->count++;
   return entry;
}

/* Stores value (pointing at a value of type) into entry, taking the new type. */
static void DictionaryStore(DictionaryEntry *entry, DictionaryType type, const void *value)
{
   // A string equal to the stored one, by pointer or by text, keeps the existing copy; otherwise
   // the old string is freed before the new one is duplicated.
   if (type == DICT_TYPE_STRING) {
      const char *s = *(const char *const *)value;
      const char *old = entry->type == DICT_TYPE_STRING ? entry->value.stringValue : NULL;
      bool same = entry->type == DICT_TYPE_STRING &&
                  (old == s || (old != NULL && s != NULL && strcmp(old, s) == 0));
      if (!same) {
         if (entry->type == DICT_TYPE_STRING) {
            DictionaryFreeString(entry->value.stringValue);
         }
         entry->value.stringValue = Util_CheckedStrdup(s);
      }
   } else {
      // Switching away from a string frees it first, since writing another union member would lose
      // the pointer.
      if (entry->type == DICT_TYPE_STRING) {
         DictionaryFreeString(entry->value.stringValue);
         entry->value.stringValue = NULL;
      }
      switch (type) {
      case DICT_TYPE_BOOL:
         entry->value.boolValue = *(const bool *)value;
         break;
      case DICT_TYPE_INT32:
         entry->value.intValue = *(const int32_t *)value;
         break;
      case DICT_TYPE_DOUBLE:
         entry->value.doubleValue = *(const double *)value;
         break;
      case DICT_TYPE_TRISTATE:
         entry->value.triStateValue = *(const int *)value;
         break;
      case DICT_TYPE_INT64:
         entry->value.int64Value = *(const int64_t *)value;
         break;
      // An unknown type leaves the union as it was, yet the entry still takes that type below.
      default:
         break;
      }
   }
   entry->type = type;
}

static void DictionarySet(Dictionary *dict, DictionaryType type, const void *value,
                          const char *keyFormat, va_list args)
{
   char key[DICTIONARY_KEY_SIZE];
   DictionaryFormatKey(key, keyFormat, args);
   DictionaryEntry *entry = DictionaryFind(dict, key);
   // A new string entry starts with NULL, so DictionaryStore finds nothing to free.
   if (entry == NULL) {
      entry = DictionaryAddEntry(dict, key, type);
      if (type == DICT_TYPE_STRING) {
         entry->value.stringValue = NULL;
      }
   }
   DictionaryStore(entry, type, value);
}

/* Defaults that are answered without being stored. */
static bool DictionaryIsTrivialDefault(DictionaryType type, const void *def)
{
   // Any bool default, a 0 or -1 int and a NULL string are trivial; double, tristate and int64
   // defaults are always stored.
   switch (type) {
   case DICT_TYPE_STRING:
      return *(const char *const *)def == NULL;
   case DICT_TYPE_BOOL:
      return true;
   case DICT_TYPE_INT32:
      return *(const int32_t *)def == 0 || *(const int32_t *)def == -1;
   default:
      return false;
   }
}

// The pointer is into the entry, so it stays valid for as long as the entry exists; an unknown
// type gives NULL.
static const void *DictionaryValueOf(const DictionaryEntry *entry)
{
   switch (entry->type) {
   case DICT_TYPE_STRING:
      return &entry->value.stringValue;
   case DICT_TYPE_BOOL:
      return &entry->value.boolValue;
   case DICT_TYPE_INT32:
      return &entry->value.intValue;
   case DICT_TYPE_DOUBLE:
      return &entry->value.doubleValue;
   case DICT_TYPE_TRISTATE:
      return &entry->value.triStateValue;
   case DICT_TYPE_INT64:
      return &entry->value.int64Value;
   }
   return NULL;
}

const void *Dictionary_Lookup(Dictionary *dict, const void *defaultValue, DictionaryType type,
                              const char *key)
{
   DictionaryEntry *entry = DictionaryFind(dict, key);
   if (entry != NULL) {
      // An entry of another type is left untouched and the caller's default answers.
      return entry->type == type ? DictionaryValueOf(entry) : defaultValue;
   }
   if (DictionaryIsTrivialDefault(type, defaultValue)) {
      return defaultValue;
   }
   // A missing key with a non-trivial default gets an entry holding that default:
   // Dictionary_GetInt with default 5 creates an int entry of 5, while default 0 creates none.
   entry = DictionaryAddEntry(dict, key, type);
   DictionaryStore(entry, type, defaultValue);
   return DictionaryValueOf(entry);
}

void Dictionary_SetString(Dictionary *dict, const char *value, const char *keyFormat, ...)
{
   va_list args;
   va_start(args, keyFormat);
   // The address of the pointer is passed, matching how DictionaryStore reads a string value.
   DictionarySet(dict, DICT_TYPE_STRING, &value, keyFormat, args);
   va_end(args);
}

void Dictionary_SetBool(Dictionary *dict, bool value, const char *keyFormat, ...)
{
   va_list args;
   va_start(args, keyFormat);
   DictionarySet(dict, DICT_TYPE_BOOL, &value, keyFormat, args);
   va_end(args);
}

void Dictionary_SetInt(Dictionary *dict, int32_t value, const char *keyFormat, ...)
{
   va_list args;
   va_start(args, keyFormat);
   DictionarySet(dict, DICT_TYPE_INT32, &value, keyFormat, args);
   va_end(args);
}

char *Dictionary_GetString(Dictionary *dict, const char *defaultValue, const char *keyFormat, ...)
{
   char key[DICTIONARY_KEY_SIZE];
   va_list args;
   va_start(args, keyFormat);
   DictionaryFormatKey(key, keyFormat, args);
   va_end(args);
   // The lookup may return &defaultValue, a parameter of this function, so it is read before
   // returning.
   const char *value =
       *(const char *const *)Dictionary_Lookup(dict, &defaultValue, DICT_TYPE_STRING, key);
   // The copy keeps the caller's result apart from the entry, whose string a later set frees.
   return Util_CheckedStrdup(value);
}

bool Dictionary_GetBool(Dictionary *dict, bool defaultValue, const char *keyFormat, ...)
{
   char key[DICTIONARY_KEY_SIZE];
   va_list args;
   va_start(args, keyFormat);
   DictionaryFormatKey(key, keyFormat, args);
   va_end(args);
   // A bool lookup never stores an entry, so a missing key always answers the default.
   return *(const bool *)Dictionary_Lookup(dict, &defaultValue, DICT_TYPE_BOOL, key);
}

int32_t Dictionary_GetInt(Dictionary *dict, int32_t defaultValue, const char *keyFormat, ...)
{
   char key[DICTIONARY_KEY_SIZE];
   va_list args;
   va_start(args, keyFormat);
   DictionaryFormatKey(key, keyFormat, args);
   va_end(args);
   return *(const int32_t *)Dictionary_Lookup(dict, &defaultValue, DICT_TYPE_INT32, key);
}
