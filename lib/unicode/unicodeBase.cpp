/*
 * Conversion of buffers into and out of UTF-8, validation, measurement and
 * escaping. Conversions into UTF-8 substitute what they cannot read: a caller
 * always gets a string, and only a buffer that even substitution cannot read
 * stops the program.
 */
#include "unicode.h"

#include "codeset.h"
#include "dynbuf.h"
#include "panic.h"
#include "unicodeInt.h"
#include "util.h"

#include <stdlib.h>
#include <string.h>

// Decodes one UTF-8 sequence from at most available bytes, storing the code point and returning
// its length, 1 to 4. It returns 0 on empty input, a lead of 80 to C1 or F5 to FF, a short buffer,
// a non-continuation byte or an overlong form. Surrogates and values up to F4 BF BF BF pass, which
// is why Unicode_LengthInCodePoints counts strings that Unicode_IsValidUtf8 refuses.
int UnicodeUtf8Decode(const unsigned char *bytes, size_t available, uint32_t *codePoint)
{
   if (available == 0) {
      return 0;
   }
   unsigned char lead = bytes[0];
   if (lead < 0x80) {
      *codePoint = lead;
      return 1;
   }

   // Each lead range fixes three things: the sequence length, the data bits the lead carries, and
   // the smallest value that length may encode.
   int length;
   uint32_t value;
   uint32_t minimum;
   if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
      minimum = 0x80;
   } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      minimum = 0x800;
   } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      minimum = 0x10000;
   } else {
      return 0;
   }
   if (available < (size_t)length) {
      return 0;
   }
   // For C3 A9, value starts at 0x03 and the continuation adds 0x29 after a six-bit shift, giving
   // 0xE9. That is at least 0x80, so length 2 is returned.
   for (int i = 1; i < length; i++) {
      if ((bytes[i] & 0xC0) != 0x80) {
         return 0;
      }
      value = (value << 6) | (bytes[i] & 0x3F);
   }
   // E0 80 AF builds 0x2F, below the 0x800 minimum for three bytes, so the overlong slash is
   // refused.
   if (value < minimum) {
      return 0;
   }
   *codePoint = value;
   return length;
}

/*
 * The strict validator: a byte-class table and a state machine of nine states
 * (0 accept, 1 reject) that accepts exactly RFC 3629 UTF-8. The states after a
 * lead byte remember which continuation ranges are allowed next, which is how
 * overlong forms, surrogates and values above U+10FFFF are refused.
 */
enum {
   UTF8_ACCEPT = 0,
   UTF8_REJECT = 1,
};

// clang-format off
static const uint8_t utf8ByteClass[256] = {
   /* 00-7F: one byte */
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   /* 80-8F, 90-9F, A0-BF: continuation bytes in three ranges */
   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
   7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
   /* C0-C1 never appear; C2-DF lead two bytes */
   8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
   /* E0, E1-EC, ED, EE-EF lead three; F0, F1-F3, F4 lead four; F5-FF never appear */
   10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

/* Rows are states, columns byte classes (12 used, padded to 16). */
static const uint8_t utf8Transitions[9][16] = {
   /* class:                  0  1  2  3  4  5  6  7  8  9 10 11 */
   /* 0: start */            {0, 1, 2, 3, 5, 8, 7, 1, 1, 1, 4, 6, 1, 1, 1, 1},
   /* 1: rejected */         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
   /* 2: one more byte */    {1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1},
   /* 3: two more bytes */   {1, 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1},
   /* 4: after E0, A0-BF */  {1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1},
   /* 5: after ED, 80-9F */  {1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1},
   /* 6: after F0, 90-BF */  {1, 1, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1},
   /* 7: three more bytes */ {1, 3, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1},
   /* 8: after F4, 80-8F */  {1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};
// clang-format on

bool Unicode_IsValidUtf8WithLength(const char *bytes, size_t length)
{
   // Each byte moves the machine according to its class. The result is true only if the walk ends
   // back in the start state, so a buffer cut inside a sequence fails even though no single byte
   // is bad.
   unsigned state = UTF8_ACCEPT;
   for (size_t i = 0; i < length; i++) {
      state = utf8Transitions[state][utf8ByteClass[(unsigned char)bytes[i]]];
      // The reject state leads only to itself, so returning at once gives the same answer as
      // reading on.
      if (state == UTF8_REJECT) {
         return false;
      }
   }
   return state == UTF8_ACCEPT;
}

bool Unicode_IsValidUtf8(const char *str)
{
   // strlen stops at the first NUL, so an embedded NUL ends the check there.
   return Unicode_IsValidUtf8WithLength(str, strlen(str));
}

// Measures a terminated buffer by the width of its units. UTF-16 and UTF-32 forms count units up
// to the first zero unit and return bytes without the terminator. Every other encoding uses
// strlen. ENCODING_DEFAULT is resolved first.
size_t Unicode_LengthInBytes(const void *buffer, StringEncoding encoding)
{
   switch (Unicode_ResolveEncoding(encoding)) {
   case ENCODING_UTF16LE:
   case ENCODING_UTF16BE:
   case ENCODING_UTF16: {
      const uint16_t *units = (const uint16_t *)buffer;
      size_t n = 0;
      while (units[n] != 0) {
         n++;
      }
      return n * 2;
   }
   case ENCODING_UTF32LE:
   case ENCODING_UTF32BE:
   case ENCODING_UTF32: {
      const uint32_t *units = (const uint32_t *)buffer;
      size_t n = 0;
      while (units[n] != 0) {
         n++;
      }
      return n * 4;
   }
   default:
      return strlen((const char *)buffer);
   }
}

UnicodeIndex Unicode_LengthInCodePoints(const char *str)
{
   const unsigned char *p = (const unsigned char *)str;
   size_t left = strlen(str);
   UnicodeIndex count = 0;
   while (left > 0) {
      uint32_t codePoint;
      int length = UnicodeUtf8Decode(p, left, &codePoint);
      if (length == 0) {
         return -1;
      }
      p += length;
      left -= (size_t)length;
      count++;
   }
   return count;
}

// A negative length measures the buffer by its encoding; any other length is used as given. Bytes
// are handled one at a time, so a multi-byte character is escaped byte by byte.
char *Unicode_EscapeBuffer(const void *buffer, ssize_t lengthInBytes, StringEncoding encoding)
{
   static const char hexDigits[] = "0123456789ABCDEF";
   size_t length =
       lengthInBytes < 0 ? Unicode_LengthInBytes(buffer, encoding) : (size_t)lengthInBytes;
   const unsigned char *bytes = (const unsigned char *)buffer;
   DynBuf db;
   DynBuf_Init(&db);
   for (size_t i = 0; i < length; i++) {
      unsigned char c = bytes[i];
      bool ok;
      // The backslash is escaped too, so a literal "\x" in the input cannot be confused with an
      // escape in the output.
      if (c < 0x20 || c == '\\' || c >= 0x7F) {
         // c >> 4 and c & 0xF pick the two hex digits, so 0xC3 gives the four characters \xC3.
         char escaped[4] = {'\\', 'x', hexDigits[c >> 4], hexDigits[c & 0xF]};
         ok = DynBuf_Append(&db, escaped, sizeof escaped);
      } else {
         ok = DynBuf_Append(&db, &c, 1);
      }
      // On a failed append the partial buffer is freed and NULL returned. The panic message in
      // Unicode_AllocWithLength allows for that NULL.
      if (!ok) {
         DynBuf_Destroy(&db);
         return NULL;
      }
   }
   // The NUL is appended to the buffer itself, so the detached memory is a C string.
   if (!DynBuf_Append(&db, "", 1)) {
      DynBuf_Destroy(&db);
      return NULL;
   }
   return (char *)DynBuf_Detach(&db);
}

// Returns a new UTF-8 string for a buffer in any encoding, or null for a null buffer. Only a
// length of -1 measures the buffer by its encoding.
char *Unicode_AllocWithLength(const void *buffer, ssize_t lengthInBytes, StringEncoding encoding)
{
   if (buffer == NULL) {
      return NULL;
   }
   encoding = Unicode_ResolveEncoding(encoding);
   size_t length =
       lengthInBytes == -1 ? Unicode_LengthInBytes(buffer, encoding) : (size_t)lengthInBytes;

   /* Valid UTF-8 converts to itself: spare the converter the common case. */
   if (encoding == ENCODING_UTF8 && Unicode_IsValidUtf8WithLength((const char *)buffer, length)) {
      return Util_CheckedStrndup((const char *)buffer, length);
   }

   const char *name = Unicode_EncodingEnumToName(encoding);
   char *result = NULL;
   // CODESET_SUBSTITUTE lets the converter replace unreadable input, so a failure here means it
   // could not handle the encoding at all. The program then stops with the bytes escaped and the
   // encoding named.
   if (!CodeSet_Convert(name, (const char *)buffer, length, "UTF-8", CODESET_SUBSTITUTE, &result,
                        NULL)) {
      char *escaped = Unicode_EscapeBuffer(buffer, (ssize_t)length, encoding);
      Panic("%s: Couldn't convert invalid buffer [%s] from %s to Unicode.\n", __FUNCTION__,
            escaped != NULL ? escaped : "(couldn't escape bytes)", name);
   }
   return result;
}

char *Unicode_Alloc(const void *buffer, StringEncoding encoding)
{
   return Unicode_AllocWithLength(buffer, -1, encoding);
}

// The result has count entries, each made by Unicode_Alloc, so null source entries stay null. A
// negative count stops at the first null and includes it.
char **Unicode_AllocList(char **srcList, ssize_t count, StringEncoding encoding)
{
   if (srcList == NULL) {
      return NULL;
   }
   if (count < 0) {
      count = 0;
      while (srcList[count] != NULL) {
         count++;
      }
      count++;
   }
   char **list = (char **)Util_CheckedCalloc((size_t)count, sizeof *list);
   for (ssize_t i = 0; i < count; i++) {
      list[i] = Unicode_Alloc(srcList[i], encoding);
   }
   return list;
}

char *Unicode_Duplicate(const char *str)
{
   return Util_CheckedStrdup(str);
}

// Converts UTF-8 into the target encoding, returning a new terminated buffer or null; a negative
// length means strlen. This direction does not substitute: a character the target lacks gives
// null.
void *Unicode_GetAllocBytesWithLength(const char *str, StringEncoding encoding,
                                      ssize_t lengthInBytes, size_t *retLength)
{
   if (str == NULL) {
      return NULL;
   }
   encoding = Unicode_ResolveEncoding(encoding);
   size_t length = lengthInBytes < 0 ? strlen(str) : (size_t)lengthInBytes;
   char *result = NULL;

   switch (encoding) {
   case ENCODING_US_ASCII:
      // One byte of 0x80 or more marks a non-ASCII character, so the whole conversion fails.
      for (size_t i = 0; i < length; i++) {
         if ((unsigned char)str[i] >= 0x80) {
            return NULL;
         }
      }
      /* The bytes are the same. */
      [[fallthrough]];
   // retLength, when given, receives the byte count without the terminator.
   case ENCODING_UTF8:
      result = (char *)Util_CheckedMalloc(length + 1);
      memcpy(result, str, length);
      result[length] = '\0';
      if (retLength != NULL) {
         *retLength = length;
      }
      return result;
   case ENCODING_UTF16LE:
      // A failure of the UTF-16LE helper stops the program through NOT_IMPLEMENTED instead of
      // returning null.
      if (!CodeSet_Utf8ToUtf16le(str, length, &result, retLength)) {
         NOT_IMPLEMENTED();
      }
      return result;
   default:
      if (!CodeSet_Convert("UTF-8", str, length, Unicode_EncodingEnumToName(encoding),
                           CODESET_STRICT, &result, retLength)) {
         return NULL;
      }
      return result;
   }
}

// A length of -1 makes the callee measure the string with strlen.
void *Unicode_GetAllocBytes(const char *str, StringEncoding encoding)
{
   if (str == NULL) {
      return NULL;
   }
   return Unicode_GetAllocBytesWithLength(str, encoding, -1, NULL);
}

// Null counts as valid. UTF-8 goes to the strict validator and US-ASCII to a byte check. Any other
// encoding is passed by name to CodeSet_IsValid, with a negative length measured by unit width.
bool Unicode_IsBufferValid(const void *buffer, ssize_t lengthInBytes, StringEncoding encoding)
{
   if (buffer == NULL) {
      return true;
   }
   encoding = Unicode_ResolveEncoding(encoding);
   const char *bytes = (const char *)buffer;

   switch (encoding) {
   case ENCODING_UTF8:
      return lengthInBytes < 0 ? Unicode_IsValidUtf8(bytes)
                               : Unicode_IsValidUtf8WithLength(bytes, (size_t)lengthInBytes);
   case ENCODING_US_ASCII: {
      size_t length = lengthInBytes < 0 ? strlen(bytes) : (size_t)lengthInBytes;
      for (size_t i = 0; i < length; i++) {
         if ((unsigned char)bytes[i] >= 0x80) {
            return false;
         }
      }
      return true;
   }
   default: {
      size_t length =
          lengthInBytes < 0 ? Unicode_LengthInBytes(buffer, encoding) : (size_t)lengthInBytes;
      return CodeSet_IsValid(bytes, length, Unicode_EncodingEnumToName(encoding));
   }
   }
}
