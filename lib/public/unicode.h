/*
 * unicode.h -- NUL-terminated UTF-8 strings and the encodings around them.
 *
 * Every string of the library is UTF-8. Conversions into UTF-8 never fail (they
 * substitute, and stop the program when even that fails); conversions out of
 * UTF-8 return null on failure. String operations count code points and stop
 * the program on invalid UTF-8. Every returned string is new; the caller frees it.
 */
#ifndef PEVO_UNICODE_H
#define PEVO_UNICODE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* An encoding: a row value of the encoding table, or one of the two markers. */
typedef int32_t StringEncoding;
enum {
   ENCODING_UNKNOWN = -2, /* no usable encoding */
   ENCODING_DEFAULT = -1, /* the current encoding, resolved before use */
   ENCODING_UTF8 = 0,
   ENCODING_UTF16LE = 1,
   ENCODING_UTF16BE = 2,
   ENCODING_UTF16 = 3,
   ENCODING_UTF32LE = 4,
   ENCODING_UTF32BE = 5,
   ENCODING_UTF32 = 6,
   ENCODING_US_ASCII = 7,
   ENCODING_LAST = 323,
};

/* Positions and lengths in code points; a negative length reaches the end. */
typedef ssize_t UnicodeIndex;

/* Encoding names. */
StringEncoding Unicode_EncodingNameToEnum(const char *name);
const char *Unicode_EncodingEnumToName(StringEncoding encoding); /* unknown values are fatal */
StringEncoding Unicode_ResolveEncoding(StringEncoding encoding);
StringEncoding Unicode_GetCurrentEncoding(void);
bool Unicode_IsEncodingValid(StringEncoding encoding);

/* Into UTF-8; a length of -1 means "up to a NUL unit of the encoding". */
char *Unicode_AllocWithLength(const void *buffer, ssize_t lengthInBytes, StringEncoding encoding);
char *Unicode_Alloc(const void *buffer, StringEncoding encoding);
/* A negative count takes the elements up to and including the terminating null. */
char **Unicode_AllocList(char **srcList, ssize_t count, StringEncoding encoding);
char *Unicode_Duplicate(const char *str);

/* Out of UTF-8: null on failure, except UTF-16LE, where failure is fatal. */
void *Unicode_GetAllocBytesWithLength(const char *str, StringEncoding encoding,
                                      ssize_t lengthInBytes, size_t *retLength);
void *Unicode_GetAllocBytes(const char *str, StringEncoding encoding);

/* Validation and measurement. */
bool Unicode_IsBufferValid(const void *buffer, ssize_t lengthInBytes, StringEncoding encoding);
size_t Unicode_LengthInBytes(const void *buffer, StringEncoding encoding);
UnicodeIndex Unicode_LengthInCodePoints(const char *str); /* -1 when invalid */
bool Unicode_IsValidUtf8(const char *str);                /* RFC 3629, strictly */
bool Unicode_IsValidUtf8WithLength(const char *bytes, size_t length);
/* Bytes 0x00-0x1F, '\' and 0x7F-0xFF become "\xHH"; null when memory runs out. */
char *Unicode_EscapeBuffer(const void *buffer, ssize_t lengthInBytes, StringEncoding encoding);

/* String operations, in code points. */
char *Unicode_Substr(const char *str, UnicodeIndex start, UnicodeIndex length);
UnicodeIndex Unicode_FindSubstrInRange(const char *str, UnicodeIndex strStart,
                                       UnicodeIndex strLength, const char *strToFind,
                                       UnicodeIndex strToFindStart, UnicodeIndex strToFindLength);
UnicodeIndex Unicode_FindLastSubstrInRange(const char *str, UnicodeIndex strStart,
                                           UnicodeIndex strLength, const char *strToFind,
                                           UnicodeIndex strToFindStart,
                                           UnicodeIndex strToFindLength);
/* -1, 0 or 1; ignoring case uses simple case folding (no Straße == STRASSE). */
int Unicode_CompareRange(const char *str1, UnicodeIndex str1Start, UnicodeIndex str1Length,
                         const char *str2, UnicodeIndex str2Start, UnicodeIndex str2Length,
                         bool ignoreCase);
/* Concatenates the arguments up to the first null. */
char *Unicode_Join(const char *first, ...) __attribute__((sentinel));
char *Unicode_ReplaceRange(const char *destination, UnicodeIndex destinationStart,
                           UnicodeIndex destinationLength, const char *source,
                           UnicodeIndex sourceStart, UnicodeIndex sourceLength);
char *Unicode_Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Base-10 unsigned 32-bit number at *str; on success *str moves past it. */
bool StrUtil_StrToUint(uint32_t *out, const char **str);
bool StrUtil_StartsWith(const char *s, const char *prefix);

/*
 * Once per process, before any conversion: initialises the codeset layer and
 * replaces *argv and *envp (either may be null) by UTF-8 copies that live for the
 * rest of the process. Later calls do nothing.
 */
void Unicode_Init(int argc, char ***argv, char ***envp);

#endif
