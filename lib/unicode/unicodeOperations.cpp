/*
 * String operations that count in code points: substring, search, comparison
 * with simple case folding, joining and replacing a range. They work on UTF-32
 * copies of their arguments; invalid UTF-8 stops the program, because every
 * string that reaches them was validated or converted on its way in.
 */
#include "unicode.h"

#include "codeset.h"
#include "dynbuf.h"
#include "panic.h"
#include "str.h"
#include "unicodeInt.h"
#include "util.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

uint32_t *UnicodeUtf8ToUtf32(const char *str, size_t *count)
{
   size_t left = strlen(str);
   // Every code point takes at least one byte, so strlen + 1 slots hold all of them plus the
   // closing 0; for example "aé" is 3 bytes and gets 4 slots for its 2 code points.
   uint32_t *codePoints = (uint32_t *)Util_CheckedMalloc((left + 1) * sizeof *codePoints);
   const unsigned char *p = (const unsigned char *)str;
   size_t n = 0;
   while (left > 0) {
      // The decoder reads at most left bytes, so a multi-byte sequence cut short at the end of the
      // string gives 0 instead of a read past the terminator.
      int length = UnicodeUtf8Decode(p, left, &codePoints[n]);
      if (length == 0) {
         // Null is the only failure result, and *count is left untouched in that case.
         free(codePoints);
         return NULL;
      }
      p += length;
      left -= (size_t)length;
      n++;
   }
   // The closing 0 is written but not counted, so an empty string gives count 0 and an array
   // holding only the 0.
   codePoints[n] = 0;
   *count = n;
   return codePoints;
}

char *UnicodeUtf32ToUtf8(const uint32_t *codePoints, size_t count)
{
   // Four bytes is the longest encoding of one code point, so count * 4 + 1 bytes always fit; 2
   // code points get 9 bytes.
   char *str = (char *)Util_CheckedMalloc(count * 4 + 1);
   unsigned char *out = (unsigned char *)str;
   for (size_t i = 0; i < count; i++) {
      uint32_t c = codePoints[i];
      // For U+00E9 the second branch runs: 0xC0 | (0xE9 >> 6) is 0xC3 and 0x80 | (0xE9 & 0x3F) is
      // 0xA9.
      if (c < 0x80) {
         *out++ = (unsigned char)c;
      } else if (c < 0x800) {
         *out++ = (unsigned char)(0xC0 | (c >> 6));
         *out++ = (unsigned char)(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
         *out++ = (unsigned char)(0xE0 | (c >> 12));
         *out++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
         *out++ = (unsigned char)(0x80 | (c & 0x3F));
      } else if (c <= 0x10FFFF) {
         *out++ = (unsigned char)(0xF0 | (c >> 18));
         *out++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
         *out++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
         *out++ = (unsigned char)(0x80 | (c & 0x3F));
      } else {
         // Values from 0x110000 to 0x13FFFF, which UnicodeUtf8Decode lets through from an F4 lead,
         // end here with null.
         free(str);
         return NULL;
      }
   }
   *out = '\0';
   return str;
}

static uint32_t *UnicodeGetUtf32(const char *str, size_t *count, const char *operation)
{
   uint32_t *codePoints = UnicodeUtf8ToUtf32(str, count);
   if (codePoints == NULL) {
      // Panic stops the program, so callers of this helper never see null and need no check of
      // their own.
      Panic("%s: invalid UTF8 string @ %p\n", operation, str);
   }
   return codePoints;
}

/* Start clamped into the string; a negative or too long length reaches the end. */
static void UnicodeClampRange(size_t count, UnicodeIndex *start, UnicodeIndex *length)
{
   // With count 5, start 7 and length 2, start becomes 5 and length becomes 0; with start 1 and
   // length -1, length becomes 4.
   if (*start < 0) {
      *start = 0;
   } else if ((size_t)*start > count) {
      *start = (UnicodeIndex)count;
   }
   // This subtraction cannot wrap, because start now lies between 0 and count.
   size_t rest = count - (size_t)*start;
   if (*length < 0 || (size_t)*length > rest) {
      *length = (UnicodeIndex)rest;
   }
}

char *Unicode_Substr(const char *str, UnicodeIndex start, UnicodeIndex length)
{
   size_t count;
   uint32_t *codePoints = UnicodeGetUtf32(str, &count, "Unicode_Substr");
   UnicodeClampRange(count, &start, &length);
   // After clamping, the range lies inside the array, so out-of-range arguments give a shorter or
   // empty string instead of an error.
   char *result = UnicodeUtf32ToUtf8(codePoints + start, (size_t)length);
   free(codePoints);
   // Only code points above 0x10FFFF that the decoder accepted can make the conversion back fail.
   if (result == NULL) {
      Panic("%s: invalid UTF8 string @ %p\n", "Unicode_Substr", str);
   }
   return result;
}

static UnicodeIndex UnicodeFind(bool last, const char *operation, const char *str,
                                UnicodeIndex strStart, UnicodeIndex strLength,
                                const char *strToFind, UnicodeIndex findStart,
                                UnicodeIndex findLength)
{
   size_t count;
   size_t findCount;
   uint32_t *haystack = UnicodeGetUtf32(str, &count, operation);
   uint32_t *needle = UnicodeGetUtf32(strToFind, &findCount, operation);
   UnicodeClampRange(count, &strStart, &strLength);
   UnicodeClampRange(findCount, &findStart, &findLength);

   // The result stays -1 when the needle range is longer than the haystack range or does not occur
   // in it.
   UnicodeIndex found = -1;
   if (findLength == 0) {
      // An empty needle matches at the clamped haystack start, in both search directions.
      found = strStart;
   } else if (findLength <= strLength) {
      // With strLength 5 and findLength 2 there are 4 positions: a forward search tries strStart +
      // 0 to strStart + 3, and a backward search tries them in the opposite order.
      UnicodeIndex positions = strLength - findLength + 1;
      for (UnicodeIndex k = 0; k < positions; k++) {
         UnicodeIndex at = last ? strStart + positions - 1 - k : strStart + k;
         // Code points are compared exactly, with no case folding, and the index returned counts
         // from the start of the whole string.
         if (memcmp(haystack + at, needle + findStart, (size_t)findLength * sizeof *needle) == 0) {
            found = at;
            break;
         }
      }
   }
   free(haystack);
   free(needle);
   return found;
}

UnicodeIndex Unicode_FindSubstrInRange(const char *str, UnicodeIndex strStart,
                                       UnicodeIndex strLength, const char *strToFind,
                                       UnicodeIndex strToFindStart, UnicodeIndex strToFindLength)
{
   return UnicodeFind(false, "Unicode_FindSubstrInRange", str, strStart, strLength, strToFind,
                      strToFindStart, strToFindLength);
}

UnicodeIndex Unicode_FindLastSubstrInRange(const char *str, UnicodeIndex strStart,
                                           UnicodeIndex strLength, const char *strToFind,
                                           UnicodeIndex strToFindStart,
                                           UnicodeIndex strToFindLength)
{
   return UnicodeFind(true, "Unicode_FindLastSubstrInRange", str, strStart, strLength, strToFind,
                      strToFindStart, strToFindLength);
}

/* The value compared at a difference: a whole surrogate pair counts as its code point. */
static uint32_t UnicodeCompareValue(const uint16_t *units, size_t i, size_t count, uint16_t unit)
{
   // Raw 16-bit units would sort a surrogate (0xD800 to 0xDFFF) below units from 0xE000, which is
   // not code point order. Combining the pair restores that order: D83D DE00 gives 0x10000 + (0x3D
   // << 10) + 0x200 = 0x1F600.
   if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
       units[i + 1] <= 0xDFFF) {
      return 0x10000 + ((uint32_t)(unit - 0xD800) << 10) + (uint32_t)(units[i + 1] - 0xDC00);
   }
   return unit;
}

int Unicode_CompareRange(const char *str1, UnicodeIndex str1Start, UnicodeIndex str1Length,
                         const char *str2, UnicodeIndex str2Start, UnicodeIndex str2Length,
                         bool ignoreCase)
{
   char *sub1 = NULL;
   char *sub2 = NULL;
   // Start 0 with a negative length stands for the whole string, so only that case skips the
   // substring copy.
   if (str1Start != 0 || str1Length >= 0) {
      sub1 = Unicode_Substr(str1, str1Start, str1Length);
      str1 = sub1;
   }
   if (str2Start != 0 || str2Length >= 0) {
      sub2 = Unicode_Substr(str2, str2Start, str2Length);
      str2 = sub2;
   }

   char *utf16[2] = {NULL, NULL};
   size_t bytes[2];
   int result = -1;
   // If either conversion fails, the loop does not run and -1 comes back, the same value as "less
   // than".
   if (CodeSet_Utf8ToUtf16le(str1, strlen(str1), &utf16[0], &bytes[0]) &&
       CodeSet_Utf8ToUtf16le(str2, strlen(str2), &utf16[1], &bytes[1])) {
      /* Both arrays end in NUL units, so the shorter string compares as smaller. */
      const uint16_t *a = (const uint16_t *)utf16[0];
      const uint16_t *b = (const uint16_t *)utf16[1];
      // These unit counts bound the lookahead in UnicodeCompareValue, so a lead surrogate in the
      // last unit is compared on its own.
      size_t countA = bytes[0] / 2;
      size_t countB = bytes[1] / 2;
      for (size_t i = 0;; i++) {
         // Folding maps each 16-bit unit on its own through the page table, and the values
         // compared after a difference are the folded units.
         uint16_t unitA = ignoreCase ? UnicodeFoldUnit(a[i]) : a[i];
         uint16_t unitB = ignoreCase ? UnicodeFoldUnit(b[i]) : b[i];
         if (unitA != unitB) {
            uint32_t valueA = UnicodeCompareValue(a, i, countA, unitA);
            uint32_t valueB = UnicodeCompareValue(b, i, countB, unitB);
            result = valueA < valueB ? -1 : 1;
            break;
         }
         // Equal units of 0 mean that both strings ended at the same point.
         if (unitA == 0) {
            result = 0;
            break;
         }
      }
   }

   free(utf16[0]);
   free(utf16[1]);
   free(sub1);
   free(sub2);
   return result;
}

char *Unicode_Join(const char *first, ...)
{
   // A null first argument returns null before any variable argument is read.
   if (first == NULL) {
      return NULL;
   }
   DynBuf db;
   DynBuf_Init(&db);
   va_list args;
   va_start(args, first);
   // The argument list must end with a null pointer; each part is appended as raw bytes.
   for (const char *part = first; part != NULL; part = va_arg(args, const char *)) {
      if (!DynBuf_Append(&db, part, strlen(part))) {
         MEM_ALLOC_FAILED();
      }
   }
   va_end(args);
   return DynBuf_DetachString(&db);
}

char *Unicode_ReplaceRange(const char *destination, UnicodeIndex destinationStart,
                           UnicodeIndex destinationLength, const char *source,
                           UnicodeIndex sourceStart, UnicodeIndex sourceLength)
{
   // Clamping against the destination's length in code points makes start + length below point at
   // the first code point after the replaced range.
   UnicodeIndex count = Unicode_LengthInCodePoints(destination);
   if (count < 0) {
      Panic("%s: invalid UTF8 string @ %p\n", "Unicode_Substr", destination);
   }
   UnicodeClampRange((size_t)count, &destinationStart, &destinationLength);

   // With destination "hello", start 1 and length 10, the length is clamped to 4, so head is "h"
   // and tail is empty.
   char *head = Unicode_Substr(destination, 0, destinationStart);
   char *middle = Unicode_Substr(source, sourceStart, sourceLength);
   // A length of -1 takes everything to the end of the string.
   char *tail = Unicode_Substr(destination, destinationStart + destinationLength, -1);
   char *result = Unicode_Join(head, middle, tail, NULL);
   free(head);
   free(middle);
   free(tail);
   return result;
}

char *Unicode_Format(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   char *result = Str_Vasprintf(NULL, format, args);
   va_end(args);
   return result;
}

bool StrUtil_StrToUint(uint32_t *out, const char **str)
{
   char *end;
   errno = 0;
   // On success *str moves past the digits, so "42abc" gives 42 and leaves *str at "abc"; on
   // failure neither *out nor *str changes.
   unsigned long value = strtoul(*str, &end, 10);
   // The value is refused when no digits were read, when strtoul overflowed, or when it does not
   // fit in 32 bits.
   if (end == *str || errno == ERANGE || value > UINT32_MAX) {
      return false;
   }
   *out = (uint32_t)value;
   *str = end;
   return true;
}

bool StrUtil_StartsWith(const char *s, const char *prefix)
{
   // An empty prefix matches every string.
   return strncmp(s, prefix, strlen(prefix)) == 0;
}
