/*
 * err.cpp -- the process-wide cache of errno texts.
 *
 * Owns two append-only tables of 2048 buckets: errno -> text and text ->
 * errno. Entries are never removed, so a text pointer handed out once stays
 * valid for the life of the process and readers need no lock; writers add at
 * a bucket head with compare-and-swap, and a writer that loses a race for the
 * same key keeps the winner's entry and frees its own.
 */
#include "err.h"
#include "util.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const unsigned ERR_TABLE_BUCKETS = 2048;
const size_t ERR_STRERROR_BUFFER = 2048;

struct ErrEntry {
   ErrEntry *next;
   int number;
   const char *text; /* shared by the two tables; owned by the errno table's entry */
};

ErrEntry *errNumberTable[ERR_TABLE_BUCKETS];
ErrEntry *errTextTable[ERR_TABLE_BUCKETS];

unsigned ErrNumberBucket(int number)
{
   return (unsigned)number % ERR_TABLE_BUCKETS;
}

unsigned ErrTextBucket(const char *text)
{
   uint32_t hash = 2166136261u; /* FNV-1a */
   for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
      hash = (hash ^ *p) * 16777619u;
   }
   return hash % ERR_TABLE_BUCKETS;
}

ErrEntry *ErrFindNumber(ErrEntry *chain, int number)
{
   for (ErrEntry *e = chain; e != NULL; e = e->next) {
      if (e->number == number) {
         return e;
      }
   }
   return NULL;
}

ErrEntry *ErrFindText(ErrEntry *chain, const char *text)
{
   for (ErrEntry *e = chain; e != NULL; e = e->next) {
      if (strcmp(e->text, text) == 0) {
         return e;
      }
   }
   return NULL;
}

/*
 * Adds an entry at the head of a bucket unless the key is already there;
 * returns the entry that ends up in the table for that key.
 */
ErrEntry *ErrInsert(ErrEntry **bucket, ErrEntry *fresh, bool byText)
{
   ErrEntry *head = __atomic_load_n(bucket, __ATOMIC_ACQUIRE);
   for (;;) {
      ErrEntry *found =
          byText ? ErrFindText(head, fresh->text) : ErrFindNumber(head, fresh->number);
      if (found != NULL) {
         return found;
      }
      fresh->next = head;
      if (__atomic_compare_exchange_n(bucket, &head, fresh, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
         return fresh;
      }
   }
}

/* A cut message must not end inside a multi-byte character. */
void ErrCutIncompleteUtf8(char *text)
{
   size_t len = strlen(text);
   size_t lead = len;
   int continuation = 0;
   while (lead > 0 && continuation < 4 && ((unsigned char)text[lead - 1] & 0xC0) == 0x80) {
      lead--;
      continuation++;
   }
   if (lead == 0) {
      return;
   }
   unsigned char c = (unsigned char)text[lead - 1];
   size_t expected = 1;
   if ((c & 0xE0) == 0xC0) {
      expected = 2;
   } else if ((c & 0xF0) == 0xE0) {
      expected = 3;
   } else if ((c & 0xF8) == 0xF0) {
      expected = 4;
   }
   if (expected > 1 && (size_t)continuation + 1 < expected) {
      text[lead - 1] = '\0';
   }
}

} // namespace

const char *Err_ErrnoToString(int errorNumber)
{
   int savedErrno = errno;
   ErrEntry **bucket = &errNumberTable[ErrNumberBucket(errorNumber)];
   ErrEntry *entry = ErrFindNumber(__atomic_load_n(bucket, __ATOMIC_ACQUIRE), errorNumber);

   if (entry == NULL) {
      char buffer[ERR_STRERROR_BUFFER];
      const char *message = strerror_r(errorNumber, buffer, sizeof buffer);
      char *text = Util_CheckedStrdup(message);
      ErrCutIncompleteUtf8(text);

      ErrEntry *fresh = (ErrEntry *)Util_CheckedCalloc(1, sizeof *fresh);
      fresh->number = errorNumber;
      fresh->text = text;
      entry = ErrInsert(bucket, fresh, false);
      if (entry != fresh) {
         free(text);
         free(fresh);
      } else {
         ErrEntry *byText = (ErrEntry *)Util_CheckedCalloc(1, sizeof *byText);
         byText->number = errorNumber;
         byText->text = text;
         if (ErrInsert(&errTextTable[ErrTextBucket(text)], byText, true) != byText) {
            free(byText); /* another errno has the same text; the first one keeps it */
         }
      }
   }

   errno = savedErrno;
   return entry->text;
}

const char *Err_CurrentErrnoToString(void)
{
   return Err_ErrnoToString(errno);
}

int Err_TextToErrno(const char *text)
{
   if (text == NULL) {
      return -1;
   }
   int savedErrno = errno;
   ErrEntry *entry =
       ErrFindText(__atomic_load_n(&errTextTable[ErrTextBucket(text)], __ATOMIC_ACQUIRE), text);
   errno = savedErrno;
   return entry == NULL ? -1 : entry->number;
}
