/*
 * codeset.h -- conversion of byte strings between named encodings.
 *
 * Converts with ICU when its data file is found at initialisation and with the
 * C library's iconv (plus built-in UTF-8 and UTF-16LE converters) otherwise. Also
 * decides the process's current codeset once. Results handed out as strings end
 * in four NUL bytes (enough for any encoding); lengths exclude them.
 */
#ifndef PEVO_CODESET_H
#define PEVO_CODESET_H

#include <stdbool.h>
#include <stddef.h>

#include "dynbuf.h"

/* What a conversion does with input it cannot convert. */
enum {
   CODESET_STRICT = 0, /* the conversion fails */
   CODESET_SUBSTITUTE =
       1,            /* replaced: U+FFFD towards Unicode, the target's own substitute from it */
   CODESET_SKIP = 2, /* dropped */
};

/*
 * Looks for ICU's data file in icuDataDir (null: the built-in location). Found:
 * ICU converts; not found: iconv does. Always succeeds.
 */
bool CodeSet_Init(const char *icuDataDir);
/* The codeset of file names and the environment, decided on first use (module-owned). */
const char *CodeSet_GetCurrentCodeSet(void);

bool CodeSet_Convert(const char *codeIn, const char *bufIn, size_t sizeIn, const char *codeOut,
                     int flags, char **bufOut, size_t *sizeOut);
/* Appends the converted bytes to db. */
bool CodeSet_ConvertDb(const char *codeIn, const char *bufIn, size_t sizeIn, const char *codeOut,
                       int flags, DynBuf *db);

/* Strict conversions between UTF-8 and UTF-16LE. */
bool CodeSet_Utf8ToUtf16le(const char *bufIn, size_t sizeIn, char **bufOut, size_t *sizeOut);
bool CodeSet_Utf16leToUtf8(const char *bufIn, size_t sizeIn, char **bufOut, size_t *sizeOut);
bool CodeSet_Utf16leToUtf8Db(const char *bufIn, size_t sizeIn, DynBuf *db);

/* True when the bytes are valid in the encoding; sizes of 2^31 or more are fatal. */
bool CodeSet_IsValid(const char *buf, size_t size, const char *code);

#endif
