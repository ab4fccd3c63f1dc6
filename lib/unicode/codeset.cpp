/*
 * Codeset conversion. ICU converts when its data file was found at
 * initialisation; otherwise iconv does, with built-in UTF-8 and UTF-16LE
 * converters so that the unicode layer's own conversions never depend on the
 * C library's tables. The current codeset is decided once and published by
 * compare-and-swap.
 */
#include "codeset.h"

#include "panic.h"
#include "str.h"
#include "unicodeInt.h"

#include <atomic>
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/udata.h>
#include <unicode/putil.h>

// With no directory given, CodeSet_Init looks for the data file in this directory joined with
// CODESET_ICU_SUBDIR.
#define CODESET_ICU_DEFAULT_DIR "/etc/korvel"
#define CODESET_ICU_SUBDIR "/icu"
/* ICU's common data file; ICU here embeds its data, so the file is a marker only. */
#define CODESET_ICU_DATA_FILE U_ICUDATA_NAME ".dat"

// Size, in UTF-16 units, of the stack pivot that ICU converts through. It bounds only how much
// text sits between the two converters at once, not the input length.
static const size_t CODESET_PIVOT_UNITS = 1024;
/* Enough NUL bytes to terminate a string in any encoding. */
static const char codeSetTerminator[4] = {0, 0, 0, 0};

// Chooses iconv when true. It starts false, so every conversion goes through ICU until
// CodeSet_Init has looked for the data file.
static std::atomic<bool> codeSetDontUseIcu{false};
// The current codeset name, computed on first use. Once published by compare-and-swap it is never
// freed or replaced.
static std::atomic<char *> codeSetCurrent{nullptr};

// Any non-directory entry at the data file's path selects ICU, and its absence selects iconv. The
// result is always true, and calling it again decides the mode again.
bool CodeSet_Init(const char *icuDataDir)
{
   char *path;
   if (icuDataDir != NULL) {
      path = Str_SafeAsprintf(NULL, "%s/%s", icuDataDir, CODESET_ICU_DATA_FILE);
   } else {
      path = Str_SafeAsprintf(NULL, "%s%s/%s", CODESET_ICU_DEFAULT_DIR, CODESET_ICU_SUBDIR,
                              CODESET_ICU_DATA_FILE);
   }

   struct stat st;
   // A directory with the data file's name does not count, so ICU is not chosen for it.
   if (stat(path, &st) == 0 && !S_ISDIR(st.st_mode)) {
      u_setDataDirectory(path);
      codeSetDontUseIcu = false;
   } else {
      codeSetDontUseIcu = true;
   }
   free(path);
   return true;
}

// Reports the mode chosen by the last CodeSet_Init, or ICU if it has not run.
bool CodeSetUsesIcu(void)
{
   return !codeSetDontUseIcu;
}

/* The codeset named by the environment of GLib-style programs, else UTF-8, else the locale's. */
static char *CodeSetComputeCurrent(void)
{
   // Only the first comma-separated entry is used: "ISO-8859-1,UTF-8" yields "ISO-8859-1", while
   // "@locale" or "@locale,UTF-8" defers to the locale. An empty value is handled as if unset.
   const char *filenameEncoding = getenv("G_FILENAME_ENCODING");
   if (filenameEncoding != NULL && *filenameEncoding != '\0') {
      size_t length = strcspn(filenameEncoding, ",");
      if (!(length == strlen("@locale") && strncmp(filenameEncoding, "@locale", length) == 0)) {
         char *name = (char *)malloc(length + 1);
         VERIFY(name != NULL);
         memcpy(name, filenameEncoding, length);
         name[length] = '\0';
         return name;
      }
   } else if (getenv("G_BROKEN_FILENAMES") == NULL) {
      // Reached when G_FILENAME_ENCODING is unset or empty and G_BROKEN_FILENAMES is unset. The
      // answer is then UTF-8 without consulting the locale.
      return strdup("UTF-8");
   }

   // Takes LC_CTYPE as the environment sets it, falling back to the C locale when that cannot be
   // loaded. The name is copied because nl_langinfo_l's result belongs to the locale freed next.
   locale_t locale = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
   if (locale == (locale_t)0) {
      locale = newlocale(LC_CTYPE_MASK, "C", (locale_t)0);
   }
   VERIFY(locale != (locale_t)0);
   char *name = strdup(nl_langinfo_l(CODESET, locale));
   freelocale(locale);
   return name;
}

// Every caller gets the same string, which must not be freed.
const char *CodeSet_GetCurrentCodeSet(void)
{
   char *current = codeSetCurrent.load();
   if (current == NULL) {
      char *mine = CodeSetComputeCurrent();
      VERIFY(mine != NULL);
      // When two threads race, the loser's compare_exchange_strong loads the winner's pointer into
      // current. The loser frees its own copy and returns the published one, and later environment
      // changes are never seen.
      if (codeSetCurrent.compare_exchange_strong(current, mine)) {
         current = mine;
      } else {
         free(mine);
      }
   }
   return current;
}

/* ICU: one pass through a pivot, resumed where it stopped whenever the output is full. */
static bool CodeSetIcuConvert(const char *codeIn, const char *bufIn, size_t sizeIn,
                              const char *codeOut, int flags, DynBuf *db)
{
   // Null or empty input succeeds without touching db, so CodeSetFinishString turns it into an
   // empty, terminated string.
   if (bufIn == NULL || sizeIn == 0) {
      return true;
   }

   UConverterToUCallback toUnicode;
   UConverterFromUCallback fromUnicode;
   // flags must be exactly one of the three modes; combinations or other values reach
   // NOT_IMPLEMENTED.
   switch (flags) {
   case CODESET_STRICT:
      toUnicode = UCNV_TO_U_CALLBACK_STOP;
      fromUnicode = UCNV_FROM_U_CALLBACK_STOP;
      break;
   case CODESET_SUBSTITUTE:
      toUnicode = UCNV_TO_U_CALLBACK_SUBSTITUTE;
      fromUnicode = UCNV_FROM_U_CALLBACK_SUBSTITUTE;
      break;
   case CODESET_SKIP:
      toUnicode = UCNV_TO_U_CALLBACK_SKIP;
      fromUnicode = UCNV_FROM_U_CALLBACK_SKIP;
      break;
   default:
      NOT_IMPLEMENTED();
   }

   bool ok = false;
   UErrorCode status = U_ZERO_ERROR;
   UConverter *source = ucnv_open(codeIn, &status);
   UConverter *target = NULL;
   // Each later ICU call does nothing once status holds an error. One check after the chain
   // therefore catches a failure anywhere in it, such as an unknown codeset name.
   if (U_SUCCESS(status)) {
      target = ucnv_open(codeOut, &status);
   }
   if (U_SUCCESS(status)) {
      ucnv_setToUCallBack(source, toUnicode, NULL, NULL, NULL, &status);
      ucnv_setFromUCallBack(target, fromUnicode, NULL, NULL, NULL, &status);
   }

   // Keeps the sum below from wrapping; input too large for it fails with ok still false.
   if (U_SUCCESS(status) && sizeIn <= SIZE_MAX - 4 - DynBuf_GetSize(db)) {
      UChar pivot[CODESET_PIVOT_UNITS];
      UChar *pivotSource = pivot;
      UChar *pivotTarget = pivot;
      const char *read = bufIn;
      // First guess: what db already holds, plus one output byte per input byte, plus four more.
      // The loop doubles the allocation whenever the output needs more room.
      size_t wanted = DynBuf_GetSize(db) + sizeIn + 4;

      for (;;) {
         if (DynBuf_GetAllocatedSize(db) < wanted && !DynBuf_Grow(db, wanted)) {
            break;
         }
         // Both pointers are taken after growing, since DynBuf_Grow may move the data. Writing
         // starts after the existing content, so the conversion appends.
         char *write = DynBuf_Get(db) + DynBuf_GetSize(db);
         char *const start = DynBuf_Get(db);
         status = U_ZERO_ERROR;
         // read, pivotSource and pivotTarget survive between rounds and reset is false, so after
         // an overflow the next call resumes where this one stopped. flush is true because the
         // whole input is given at once.
         ucnv_convertEx(target, source, &write, start + DynBuf_GetAllocatedSize(db), &read,
                        bufIn + sizeIn, pivot, &pivotSource, &pivotTarget,
                        pivot + CODESET_PIVOT_UNITS, false, true, &status);
         // write has advanced past everything converted so far, even when the call stopped on
         // overflow or an error, so partial output is counted.
         DynBuf_SetSize(db, (size_t)(write - start));
         if (U_SUCCESS(status)) {
            ok = true;
            break;
         }
         if (status != U_BUFFER_OVERFLOW_ERROR) {
            break;
         }
         // Example: 64 KiB of ASCII to UTF-16LE first gets room for 65540 bytes and overflows
         // once. It then asks for twice the allocated size, at least 131080 bytes, which holds the
         // 131072-byte result.
         wanted = 2 * DynBuf_GetAllocatedSize(db);
      }
   }

   // ucnv_close ignores a null converter, which covers either open having failed.
   ucnv_close(source);
   ucnv_close(target);
   return ok;
}

/*
 * What a lenient iconv conversion writes for input it cannot read: U+FFFD in
 * the target, or '?' where the target has no such character. The first
 * conversion is thrown away so that a byte-order mark does not count.
 */
static void CodeSetIconvSubstitute(const char *codeOut, DynBuf *substitute)
{
   // Tried in order: the UTF-8 bytes of U+FFFD, then a question mark.
   static const char *const candidates[] = {"\xEF\xBF\xBD", "?"};
   for (const char *candidate : candidates) {
      iconv_t cd = iconv_open(codeOut, "UTF-8");
      if (cd == (iconv_t)-1) {
         return;
      }
      char out[16];
      size_t written = 0;
      bool ok = true;
      // The same descriptor converts the candidate twice and only the second output is kept.
      // Anything emitted only on the first conversion, such as a byte-order mark, is left out.
      for (int round = 0; round < 2 && ok; round++) {
         char *in = (char *)candidate;
         size_t inLeft = strlen(candidate);
         char *outPtr = out;
         size_t outLeft = sizeof out;
         // A candidate counts only if both rounds consume all of it; otherwise the next candidate
         // is tried.
         ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != (size_t)-1 && inLeft == 0;
         written = sizeof out - outLeft;
      }
      iconv_close(cd);
      // If neither candidate converts, substitute stays empty, and substituted bad bytes are then
      // simply dropped.
      if (ok) {
         DynBuf_Append(substitute, out, written);
         return;
      }
   }
}

/*
 * iconv: convert into the buffer's free space, growing it when it is full. Input
 * that cannot be read is replaced (CODESET_SUBSTITUTE) or dropped
 * (CODESET_SKIP) byte by byte, as ICU does, rather than ending the result early
 * while reporting success.
 */
static bool CodeSetIconvConvert(const char *codeIn, const char *bufIn, size_t sizeIn,
                                const char *codeOut, int flags, DynBuf *db)
{
   iconv_t cd = (iconv_t)-1;
   const char *openedOut = codeOut;
   char *translit = NULL;
   // Lenient modes first try the //TRANSLIT form of the target and fall back to the plain name
   // when iconv rejects it. openedOut records the name actually opened, so the substitute is
   // computed for that same target.
   if (flags != CODESET_STRICT) {
      translit = Str_SafeAsprintf(NULL, "%s//TRANSLIT", codeOut);
      cd = iconv_open(translit, codeIn);
      openedOut = translit;
   }
   if (cd == (iconv_t)-1) {
      cd = iconv_open(codeOut, codeIn);
      openedOut = codeOut;
   }
   if (cd == (iconv_t)-1) {
      free(translit);
      return false;
   }

   DynBuf substitute;
   DynBuf_Init(&substitute);
   // The substitute is worked out on the first bad byte only and reused for each later one.
   bool substituteKnown = false;
   char *in = (char *)bufIn;
   // Null input is treated as empty, which still runs the flush round and succeeds.
   size_t inLeft = bufIn == NULL ? 0 : sizeIn;
   bool flushing = false;
   bool ok = false;
   // True at first so that the first round makes room; after that only an E2BIG sets it.
   bool grow = true;

   for (;;) {
      /*
       * More room only when iconv ran out of it: growing on every round would
       * double the buffer once per bad byte in a lenient conversion.
       */
      if ((grow || DynBuf_GetAllocatedSize(db) - DynBuf_GetSize(db) < 4) &&
          !DynBuf_Grow(db, DynBuf_GetSize(db) + 4)) {
         break;
      }
      size_t room = DynBuf_GetAllocatedSize(db) - DynBuf_GetSize(db);
      char *out = DynBuf_Get(db) + DynBuf_GetSize(db);
      size_t outLeft = room;
      // With flushing set, iconv gets null input and writes only what returns a stateful target to
      // its initial shift state.
      size_t result = flushing ? iconv(cd, NULL, NULL, &out, &outLeft)
                               : iconv(cd, &in, &inLeft, &out, &outLeft);
      // errno is read at once, before the DynBuf calls can overwrite it.
      int error = errno;
      // iconv advances out past all it converted even when it stops with an error, so partial
      // output is kept.
      DynBuf_SetSize(db, DynBuf_GetSize(db) + (room - outLeft));
      grow = result == (size_t)-1 && error == E2BIG;

      // Success of the main pass switches to one flush round; success of the flush ends the loop
      // with ok true.
      if (result != (size_t)-1) {
         if (flushing) {
            ok = true;
            break;
         }
         /* Stateful targets need their closing shift sequence. */
         flushing = true;
         continue;
      }
      // A round that wrote anything, or ran out of room, is simply retried from where in now
      // points. A bad byte is thus met again on a round that writes nothing, and only then handled
      // below.
      if (room != outLeft || error == E2BIG) {
         continue;
      }
      // No progress was made here. A failing flush, any bad input in strict mode, or an error
      // other than invalid (EILSEQ) or incomplete (EINVAL) input ends with ok false.
      if (flushing || flags == CODESET_STRICT || (error != EILSEQ && error != EINVAL)) {
         break;
      }
      if (flags == CODESET_SUBSTITUTE) {
         if (!substituteKnown) {
            CodeSetIconvSubstitute(openedOut, &substitute);
            substituteKnown = true;
         }
         if (!DynBuf_Append(db, DynBuf_Get(&substitute), DynBuf_GetSize(&substitute))) {
            break;
         }
      }
      // Steps over exactly one byte and resumes after it. Input "a\xFF" "b" to UTF-8 becomes "a",
      // U+FFFD, "b" with substitution and "ab" when skipping; an incomplete sequence at the end
      // goes byte by byte the same way.
      in++;
      inLeft--;
   }

   DynBuf_Destroy(&substitute);
   free(translit);
   // A failing close turns even a finished conversion into failure.
   if (iconv_close(cd) != 0) {
      ok = false;
   }
   return ok;
}

bool CodeSet_ConvertDb(const char *codeIn, const char *bufIn, size_t sizeIn, const char *codeOut,
                       int flags, DynBuf *db)
{
   // The mode chosen by CodeSet_Init picks the backend; both append to db rather than replacing
   // its content.
   if (codeSetDontUseIcu) {
      return CodeSetIconvConvert(codeIn, bufIn, sizeIn, codeOut, flags, db);
   }
   return CodeSetIcuConvert(codeIn, bufIn, sizeIn, codeOut, flags, db);
}

/* Turns a fresh buffer into a result string, or frees it after a failure. */
static bool CodeSetFinishString(bool ok, DynBuf *db, char **bufOut, size_t *sizeOut)
{
   // Four NUL bytes terminate the result in any codeset, UTF-16 and UTF-32 included. The reported
   // size excludes them, and on failure *bufOut and *sizeOut are left unchanged.
   if (ok && DynBuf_Append(db, codeSetTerminator, sizeof codeSetTerminator) && DynBuf_Shrink(db)) {
      if (sizeOut != NULL) {
         *sizeOut = DynBuf_GetSize(db) - sizeof codeSetTerminator;
      }
      *bufOut = (char *)DynBuf_Detach(db);
      return true;
   }
   DynBuf_Destroy(db);
   return false;
}

// On success *bufOut is a detached heap buffer that the caller frees.
bool CodeSet_Convert(const char *codeIn, const char *bufIn, size_t sizeIn, const char *codeOut,
                     int flags, char **bufOut, size_t *sizeOut)
{
   DynBuf db;
   DynBuf_Init(&db);
   bool ok = CodeSet_ConvertDb(codeIn, bufIn, sizeIn, codeOut, flags, &db);
   return CodeSetFinishString(ok, &db, bufOut, sizeOut);
}

// The branches follow the UTF-8 length bands. U+20AC falls in the third and gives E2 82 AC;
// nothing here checks for values above 0x10FFFF.
static bool CodeSetAppendUtf8(DynBuf *db, uint32_t codePoint)
{
   unsigned char out[4];
   size_t length;
   if (codePoint < 0x80) {
      out[0] = (unsigned char)codePoint;
      length = 1;
   } else if (codePoint < 0x800) {
      out[0] = (unsigned char)(0xC0 | (codePoint >> 6));
      out[1] = (unsigned char)(0x80 | (codePoint & 0x3F));
      length = 2;
   } else if (codePoint < 0x10000) {
      out[0] = (unsigned char)(0xE0 | (codePoint >> 12));
      out[1] = (unsigned char)(0x80 | ((codePoint >> 6) & 0x3F));
      out[2] = (unsigned char)(0x80 | (codePoint & 0x3F));
      length = 3;
   } else {
      out[0] = (unsigned char)(0xF0 | (codePoint >> 18));
      out[1] = (unsigned char)(0x80 | ((codePoint >> 12) & 0x3F));
      out[2] = (unsigned char)(0x80 | ((codePoint >> 6) & 0x3F));
      out[3] = (unsigned char)(0x80 | (codePoint & 0x3F));
      length = 4;
   }
   return DynBuf_Append(db, out, length);
}

/* Built-in UTF-16LE to UTF-8: lone or reversed surrogates fail. */
static bool CodeSetOldUtf16leToUtf8Db(const char *bufIn, size_t sizeIn, DynBuf *db)
{
   // A trailing half unit cannot be decoded, so odd sizes fail before anything is written.
   if (sizeIn % 2 != 0) {
      return false;
   }
   const unsigned char *in = (const unsigned char *)bufIn;
   size_t units = sizeIn / 2;
   for (size_t i = 0; i < units; i++) {
      // Each unit is little-endian: low byte first.
      uint32_t unit = in[2 * i] | (uint32_t)in[2 * i + 1] << 8;
      uint32_t codePoint = unit;
      if (unit >= 0xD800 && unit <= 0xDFFF) {
         // A low surrogate first, or a high surrogate in the last unit, fails, and so does a high
         // surrogate followed by anything but a low one.
         if (unit > 0xDBFF || i + 1 == units) {
            return false;
         }
         uint32_t low = in[2 * (i + 1)] | (uint32_t)in[2 * (i + 1) + 1] << 8;
         if (low < 0xDC00 || low > 0xDFFF) {
            return false;
         }
         // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
         codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
         i++;
      }
      if (!CodeSetAppendUtf8(db, codePoint)) {
         return false;
      }
   }
   return true;
}

/* Built-in UTF-8 to UTF-16LE: invalid sequences, surrogates and values above 0x10FFFF fail. */
static bool CodeSetOldUtf8ToUtf16leDb(const char *bufIn, size_t sizeIn, DynBuf *db)
{
   const unsigned char *in = (const unsigned char *)bufIn;
   size_t i = 0;
   while (i < sizeIn) {
      uint32_t codePoint;
      // A zero length from UnicodeUtf8Decode means an invalid or truncated sequence. Surrogates
      // and values above 0x10FFFF are rejected even when decoded.
      int length = UnicodeUtf8Decode(in + i, sizeIn - i, &codePoint);
      if (length == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
         return false;
      }
      i += (size_t)length;

      unsigned char out[4];
      size_t outLength = 2;
      if (codePoint < 0x10000) {
         out[0] = (unsigned char)(codePoint & 0xFF);
         out[1] = (unsigned char)(codePoint >> 8);
      } else {
         // Example: U+1F600 less 0x10000 is 0xF600, giving high 0xD83D and low 0xDE00, written as
         // bytes 3D D8 00 DE.
         uint32_t high = 0xD800 + ((codePoint - 0x10000) >> 10);
         uint32_t low = 0xDC00 + ((codePoint - 0x10000) & 0x3FF);
         out[0] = (unsigned char)(high & 0xFF);
         out[1] = (unsigned char)(high >> 8);
         out[2] = (unsigned char)(low & 0xFF);
         out[3] = (unsigned char)(low >> 8);
         outLength = 4;
      }
      if (!DynBuf_Append(db, out, outLength)) {
         return false;
      }
   }
   return true;
}

bool CodeSet_Utf8ToUtf16le(const char *bufIn, size_t sizeIn, char **bufOut, size_t *sizeOut)
{
   // ICU mode uses the generic strict converter; otherwise the built-in one runs, so iconv's
   // tables are not involved.
   if (!codeSetDontUseIcu) {
      return CodeSet_Convert("UTF-8", bufIn, sizeIn, "UTF-16LE", CODESET_STRICT, bufOut, sizeOut);
   }
   DynBuf db;
   DynBuf_Init(&db);
   bool ok = CodeSetOldUtf8ToUtf16leDb(bufIn, sizeIn, &db);
   return CodeSetFinishString(ok, &db, bufOut, sizeOut);
}

bool CodeSet_Utf16leToUtf8Db(const char *bufIn, size_t sizeIn, DynBuf *db)
{
   // Appends to db in either mode.
   if (!codeSetDontUseIcu) {
      return CodeSet_ConvertDb("UTF-16LE", bufIn, sizeIn, "UTF-8", CODESET_STRICT, db);
   }
   return CodeSetOldUtf16leToUtf8Db(bufIn, sizeIn, db);
}

bool CodeSet_Utf16leToUtf8(const char *bufIn, size_t sizeIn, char **bufOut, size_t *sizeOut)
{
   DynBuf db;
   DynBuf_Init(&db);
   bool ok = CodeSet_Utf16leToUtf8Db(bufIn, sizeIn, &db);
   return CodeSetFinishString(ok, &db, bufOut, sizeOut);
}

bool CodeSet_IsValid(const char *buf, size_t size, const char *code)
{
   // The size is handed to ICU as an int32_t, so 2 GiB or more stops the process here in either
   // mode.
   VERIFY(size < 0x80000000u);
   if (size == 0) {
      return true;
   }

   // iconv mode validates by converting strictly to UTF-8 and discarding the output. An unknown
   // codeset just yields false there, while ICU mode stops at the VERIFY below.
   if (codeSetDontUseIcu) {
      DynBuf db;
      DynBuf_Init(&db);
      bool ok = CodeSetIconvConvert(code, buf, size, "UTF-8", CODESET_STRICT, &db);
      DynBuf_Destroy(&db);
      return ok;
   }

   UErrorCode status = U_ZERO_ERROR;
   UConverter *cnv = ucnv_open(code, &status);
   VERIFY(U_SUCCESS(status));
   ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, NULL, NULL, NULL, &status);
   VERIFY(U_SUCCESS(status));
   /* Pre-flight with no room: running out of room means every byte was read. */
   ucnv_toUChars(cnv, NULL, 0, buf, (int32_t)size, &status);
   ucnv_close(cnv);
   return status == U_BUFFER_OVERFLOW_ERROR;
}
