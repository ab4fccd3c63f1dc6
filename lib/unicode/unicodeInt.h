/*
 * unicodeInt.h -- what the unicode and codeset files share among themselves
 * (and with their tests): the lenient UTF-8 decoder, the UTF-32 helpers, the
 * case-folding table and the initialisation with wide vectors.
 */
#ifndef PEVO_UNICODE_INT_H
#define PEVO_UNICODE_INT_H

#include <stddef.h>
#include <stdint.h>

#include "unicode.h"

/*
 * Decodes one UTF-8 sequence of at most `available` bytes: its length (1 to 4)
 * and code point, or 0 when it is invalid. Surrogates and values up to 0x13FFFF
 * (an F4 lead) pass: callers that care check them.
 */
int UnicodeUtf8Decode(const unsigned char *bytes, size_t available, uint32_t *codePoint);

/* The whole string as code points ending in 0, or null when a sequence is invalid. */
uint32_t *UnicodeUtf8ToUtf32(const char *str, size_t *count);
/* Back to UTF-8; null when a value is above 0x10FFFF. */
char *UnicodeUtf32ToUtf8(const uint32_t *codePoints, size_t count);

/* Simple case folding of 16-bit units: 256 pages, null where nothing folds. */
extern const uint16_t *const UnicodeFoldingPages[256];
static inline uint16_t UnicodeFoldUnit(uint16_t unit)
{
   const uint16_t *page = UnicodeFoldingPages[unit >> 8];
   return page == NULL ? unit : page[unit & 0xFF];
}

/*
 * Initialisation behind Unicode_Init. wideArgv and wideEnvp (UTF-16LE, either
 * may be null) take the place of argv and envp as the source of the conversion.
 */
void UnicodeInitInternal(int argc, const char *icuDataDir, const uint16_t *const *wideArgv,
                         const uint16_t *const *wideEnvp, char ***argv, char ***envp);

/* True while conversions run through ICU (false once CodeSet_Init chose iconv). */
bool CodeSetUsesIcu(void);

#endif
