/*
 * err.cpp -- the process-wide cache of errno texts.
 *
 * Owns two lock-free hash tables created on first use: errno -> text and
 * text -> errno. Entries are never removed, so a text pointer handed out once
 * stays valid for the life of the process; a thread that loses a race to
 * insert the same errno keeps the winner's text and frees its own.
 */
#include "err.h"
#include "hashTable.h"
#include "util.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const uint32_t ERR_TABLE_BUCKETS = 2048;
const size_t ERR_STRERROR_BUFFER = 2048;

HashTable *errNumberTable; /* errno -> text; owns the texts */
HashTable *errTextTable;   /* text -> errno, keyed by the text's content */

HashTable *ErrNumberTable(void)
{
   return HashTable_AllocLazy(&errNumberTable, ERR_TABLE_BUCKETS,
                              HASH_KEY_INTEGER | HASH_FLAG_ATOMIC, NULL);
}

HashTable *ErrTextTable(void)
{
   return HashTable_AllocLazy(&errTextTable, ERR_TABLE_BUCKETS,
                              HASH_KEY_STRING | HASH_FLAG_ATOMIC, NULL);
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
   HashTable *numbers = ErrNumberTable();
   void *found;
   const char *text;

   if (HashTable_Lookup(numbers, HASH_INT_KEY(errorNumber), &found)) {
      text = (const char *)found;
   } else {
      char buffer[ERR_STRERROR_BUFFER];
      char *fresh = Util_CheckedStrdup(strerror_r(errorNumber, buffer, sizeof buffer));
      ErrCutIncompleteUtf8(fresh);

      text = (const char *)HashTable_LookupOrInsert(numbers, HASH_INT_KEY(errorNumber), fresh);
      if (text != fresh) {
         free(fresh); /* another thread inserted this errno first */
      } else {
         /* Texts are never freed, so the text itself can be the key. When another errno
          * has the same text, the first one keeps it. */
         HashTable_LookupOrInsert(ErrTextTable(), text, (void *)(intptr_t)errorNumber);
      }
   }

   errno = savedErrno;
   return text;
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
   void *number;
   bool found = HashTable_Lookup(ErrTextTable(), text, &number);
   errno = savedErrno;
   return found ? (int)(intptr_t)number : -1;
}
