/*
 * bsd_vsnprintf.cpp -- the library's printf engine: a BSD-style vfprintf that
 * writes into a caller's buffer or into a heap buffer it grows, never splits
 * a UTF-8 character when a precision cuts a string, encodes wide strings to
 * UTF-8 by itself and takes floating-point digits from fcvt_r and from a
 * correctly rounding stand-in for ecvt_r.
 */
#include "bsd_vsnprintf.h"
#include "panic.h"

#include <ctype.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/types.h>
#include <wchar.h>

namespace
{

/* Flags of one directive. When several length classes are given the widest
 * wins, as in BSD: j, then z, then t, then ll, then l, then h, then hh. */
enum {
   ALT = 0x001,      /* '#' */
   LADJUST = 0x002,  /* '-' */
   ZEROPAD = 0x004,  /* '0' */
   GROUPING = 0x008, /* '\'' */
   CHARINT = 0x010,  /* hh */
   SHORTINT = 0x020, /* h */
   LONGINT = 0x040,  /* l */
   LLONGINT = 0x080, /* ll, L, q, I64; for floats a long double */
   INTMAXT = 0x100,  /* j */
   SIZET = 0x200,    /* z, Z, lone I */
   PTRDIFFT = 0x400, /* t */
};
const int WIDEINT = LONGINT | LLONGINT | INTMAXT | SIZET | PTRDIFFT;

const size_t kPieces = 8;
const size_t kPadChunk = 16;
const char kBlanks[kPadChunk + 1] = "                ";
const char kZeroes[kPadChunk + 1] = "0000000000000000";
/* ecvt_r and fcvt_r text of any double: 309 integer digits, 17 decimals. */
const size_t kDigitBuffer = 349;
/* Digits the converters produce at most; further ones print as zeros. */
const int kMaxDigits = 17;
const size_t kMaxCharBytes = 4; /* one UTF-8 character */
const int kDefaultPrecision = 6;

/* ---------------------------------------------------------------- output */

struct Piece {
   const char *text;
   size_t length;
};

/*
 * Pieces point into the format, the arguments, the pad strings or the
 * directive's own buffers, so they are flushed before a directive's buffers
 * are reused or freed.
 */
struct Output {
   char *buf;   /* the caller's buffer, or ours in allocating mode */
   size_t size; /* bytes available at buf */
   size_t stored;
   size_t total; /* length of the whole output so far, stored or not */
   bool allocating;
   bool error;
   Piece pieces[kPieces];
   size_t pieceCount;
   size_t pending; /* bytes in pieces */
};

void OutputFlush(Output *out)
{
   if (out->error || out->pieceCount == 0) {
      out->pieceCount = 0;
      out->pending = 0;
      return;
   }
   if (out->allocating) {
      size_t needed = out->stored + out->pending + 1;
      if (needed > out->size) {
         size_t newSize = (needed + out->size - 1) / out->size * out->size;
         char *grown = static_cast<char *>(realloc(out->buf, newSize));
         if (grown == NULL) {
            out->error = true;
            out->pieceCount = 0;
            out->pending = 0;
            return;
         }
         out->buf = grown;
         out->size = newSize;
      }
   }
   for (size_t i = 0; i < out->pieceCount; i++) {
      size_t n = out->pieces[i].length;
      if (!out->allocating) {
         size_t room = out->size == 0 ? 0 : out->size - 1 - out->stored;
         if (n > room) {
            n = room;
         }
      }
      memcpy(out->buf + out->stored, out->pieces[i].text, n);
      out->stored += n;
   }
   out->pieceCount = 0;
   out->pending = 0;
}

/* Counts length more bytes of output; false when the total leaves int. */
bool OutputCount(Output *out, size_t length)
{
   if (length > (size_t)INT_MAX - out->total) {
      out->error = true;
      return false;
   }
   out->total += length;
   return true;
}

void OutputPrint(Output *out, const char *text, size_t length)
{
   if (length == 0 || out->error || !OutputCount(out, length)) {
      return;
   }
   out->pieces[out->pieceCount++] = Piece{text, length};
   out->pending += length;
   if (out->pieceCount == kPieces) {
      OutputFlush(out);
   }
}

/* A bounded buffer that is already full only counts what comes next. */
bool OutputFull(const Output *out)
{
   return !out->allocating && out->stored + out->pending + 1 >= out->size;
}

void OutputPad(Output *out, size_t count, const char *with)
{
   while (count > 0 && !out->error && !OutputFull(out)) {
      size_t n = count < kPadChunk ? count : kPadChunk;
      OutputPrint(out, with, n);
      count -= n;
   }
   if (count > 0 && !out->error) {
      OutputCount(out, count);
   }
}

/* ---------------------------------------------------------------- locale */

struct Locale {
   char point[kMaxCharBytes + 1];
   size_t pointLength;
   char separator[kMaxCharBytes + 1];
   size_t separatorLength;
   const char *grouping; /* null: numbers are never grouped */
};

/*
 * Bytes of the first character of s. A multi-byte separator (U+202F in
 * French, U+00A0 in Russian) is taken whole: its first byte alone would put
 * broken UTF-8 into every grouped number.
 */
size_t FirstCharLength(const char *s)
{
   unsigned char b = s[0];
   if (b < 0x80) {
      return b == 0 ? 0 : 1;
   }
   size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
   for (size_t i = 1; i < n; i++) {
      if ((s[i] & 0xC0) != 0x80) {
         return 1;
      }
   }
   return n;
}

void LocaleRead(Locale *loc)
{
   const struct lconv *lc = localeconv();
   loc->pointLength = FirstCharLength(lc->decimal_point);
   if (loc->pointLength == 0) {
      loc->point[0] = '.';
      loc->pointLength = 1;
   } else {
      memcpy(loc->point, lc->decimal_point, loc->pointLength);
   }
   loc->separatorLength = FirstCharLength(lc->thousands_sep);
   memcpy(loc->separator, lc->thousands_sep, loc->separatorLength);
   /* Without a separator grouping could only insert nothing. */
   loc->grouping = lc->grouping[0] != '\0' && loc->separatorLength > 0 ? lc->grouping : NULL;
}

/*
 * Writes the length-digit integer whose leading digits are digits[0 ..
 * count) (zeros after them) so that it ends at end, with the locale's
 * separator after every group; returns where it starts. A group size of
 * CHAR_MAX ends grouping; the last group size repeats.
 */
char *GroupInteger(char *end, const char *digits, size_t count, size_t length, const Locale *loc)
{
   char *cp = end;
   const char *group = loc->grouping;
   int inGroup = 0;
   for (size_t i = length; i-- > 0;) {
      *--cp = i < count ? digits[i] : '0';
      inGroup++;
      if (i > 0 && inGroup == *group && *group != CHAR_MAX) {
         cp -= loc->separatorLength;
         memcpy(cp, loc->separator, loc->separatorLength);
         inGroup = 0;
         if (group[1] != '\0') {
            group++;
         }
      }
   }
   return cp;
}

/* ------------------------------------------------------------- arguments */

enum ArgType : unsigned char {
   T_UNUSED, /* read as int when the table is built */
   T_INT,    /* every integer class narrower than 64 bits */
   T_INT64,
   T_POINTER,
   T_DOUBLE,
   T_LONG_DOUBLE,
};

union ArgCell {
   int i;
   long long ll;
   void *p;
   double d;
   long double ld;
};

const size_t kInlineArgs = 8;

/*
 * Where arguments come from: the variable list in order until a directive
 * names a position (n$), then a table of every argument fetched once in
 * order after a scan of the whole format has learned their types. While
 * scanning, fetches only record types.
 */
struct Args {
   va_list ap;
   va_list orig; /* the list as the call received it */
   const char *format;
   int next; /* number of the next argument */
   bool scanning;
   bool haveTable;
   bool error;
   ArgType typeInline[kInlineArgs];
   ArgType *types;
   size_t typeCapacity;
   int maxArg;
   ArgCell cellInline[kInlineArgs];
   ArgCell *cells;
};

void ArgsRecord(Args *a, int number, ArgType type)
{
   if (number < 1) {
      return;
   }
   size_t index = (size_t)number;
   if (index >= a->typeCapacity) {
      size_t capacity = index + 1 > a->typeCapacity * 2 ? index + 1 : a->typeCapacity * 2;
      ArgType *grown = static_cast<ArgType *>(malloc(capacity * sizeof *grown));
      if (grown == NULL) {
         abort();
      }
      memcpy(grown, a->types, a->typeCapacity * sizeof *grown);
      memset(grown + a->typeCapacity, T_UNUSED, (capacity - a->typeCapacity) * sizeof *grown);
      if (a->types != a->typeInline) {
         free(a->types);
      }
      a->types = grown;
      a->typeCapacity = capacity;
   }
   a->types[index] = type;
   if (number > a->maxArg) {
      a->maxArg = number;
   }
}

void ArgsAdvance(Args *a)
{
   if (a->next < INT_MAX) {
      a->next++;
   }
}

ArgCell ArgsFetch(Args *a, ArgType type)
{
   ArgCell cell;
   memset(&cell, 0, sizeof cell);
   int number = a->next;
   ArgsAdvance(a);
   if (a->scanning) {
      ArgsRecord(a, number, type);
   } else if (a->haveTable) {
      if (a->cells != NULL && number >= 1 && number <= a->maxArg) {
         cell = a->cells[number];
      }
   } else {
      switch (type) {
      case T_INT:
         cell.i = va_arg(a->ap, int);
         break;
      case T_INT64:
         cell.ll = va_arg(a->ap, long long);
         break;
      case T_POINTER:
         cell.p = va_arg(a->ap, void *);
         break;
      case T_DOUBLE:
         cell.d = va_arg(a->ap, double);
         break;
      case T_LONG_DOUBLE:
         cell.ld = va_arg(a->ap, long double);
         break;
      case T_UNUSED:
         break;
      }
   }
   return cell;
}

void ArgsBuildTable(Args *a);

/* --------------------------------------------------------------- parsing */

struct Directive {
   int flags;
   int width;
   int prec;  /* -1: none */
   char sign; /* '+', ' ' or none */
   char conv; /* none: the format ended inside the directive */
};

/* A decimal number at *fmt, saturating at INT_MAX. */
int ParseNumber(const char **fmt)
{
   int n = 0;
   while (isdigit((unsigned char)**fmt)) {
      int digit = **fmt - '0';
      n = n > (INT_MAX - digit) / 10 ? INT_MAX : n * 10 + digit;
      (*fmt)++;
   }
   return n;
}

/* The value of '*' or '*n$'; *fmt points after the asterisk. */
int StarArgument(const char **fmt, Args *a)
{
   const char *cp = *fmt;
   int number = ParseNumber(&cp);
   if (cp != *fmt && *cp == '$') {
      if (!a->scanning) {
         ArgsBuildTable(a);
      }
      int hold = a->next;
      a->next = number;
      int value = ArgsFetch(a, T_INT).i;
      a->next = hold;
      *fmt = cp + 1;
      return value;
   }
   return ArgsFetch(a, T_INT).i;
}

/* Parses one directive; fmt points after its '%'. Returns where it ends. */
const char *ParseDirective(const char *fmt, Directive *d, Args *a)
{
   d->flags = 0;
   d->width = 0;
   d->prec = -1;
   d->sign = '\0';
   for (;;) {
      char ch = *fmt++;
      switch (ch) {
      case ' ':
         /* A blank loses to '+' whatever their order. */
         if (d->sign == '\0') {
            d->sign = ' ';
         }
         break;
      case '+':
         d->sign = '+';
         break;
      case '#':
         d->flags |= ALT;
         break;
      case '-':
         d->flags |= LADJUST;
         break;
      case '\'':
         d->flags |= GROUPING;
         break;
      case '0':
         /* A leading 0 is a flag, never the start of a width. */
         d->flags |= ZEROPAD;
         break;
      case '*': {
         int width = StarArgument(&fmt, a);
         if (width < 0) {
            d->flags |= LADJUST;
            width = width == INT_MIN ? INT_MAX : -width;
         }
         d->width = width;
         break;
      }
      case '.':
         if (*fmt == '*') {
            fmt++;
            int prec = StarArgument(&fmt, a);
            d->prec = prec < 0 ? -1 : prec;
         } else {
            d->prec = ParseNumber(&fmt);
         }
         break;
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
         fmt--;
         int n = ParseNumber(&fmt);
         if (*fmt == '$') {
            fmt++;
            if (!a->scanning) {
               ArgsBuildTable(a);
            }
            a->next = n;
         } else {
            d->width = n;
         }
         break;
      }
      case 'h':
         if (d->flags & SHORTINT) {
            d->flags = (d->flags & ~SHORTINT) | CHARINT;
         } else {
            d->flags |= SHORTINT;
         }
         break;
      case 'l':
         if (d->flags & LONGINT) {
            d->flags = (d->flags & ~LONGINT) | LLONGINT;
         } else {
            d->flags |= LONGINT;
         }
         break;
      case 'L':
      case 'q':
         d->flags |= LLONGINT;
         break;
      case 'j':
         d->flags |= INTMAXT;
         break;
      case 't':
         d->flags |= PTRDIFFT;
         break;
      case 'z':
      case 'Z':
         d->flags |= SIZET;
         break;
      case 'I':
         if (fmt[0] == '6' && fmt[1] == '4') {
            fmt += 2;
            d->flags |= LLONGINT;
         } else if (fmt[0] == '3' && fmt[1] == '2') {
            fmt += 2; /* an int: nothing to change */
         } else {
            d->flags |= SIZET;
         }
         break;
      case 'D':
      case 'O':
      case 'U':
         d->flags |= LONGINT;
         d->conv = (char)tolower((unsigned char)ch);
         return fmt;
      case '\0':
         d->conv = '\0';
         return fmt - 1;
      default:
         d->conv = ch;
         return fmt;
      }
   }
}

ArgType ConversionArgType(const Directive *d)
{
   switch (d->conv) {
   case 'd':
   case 'i':
   case 'o':
   case 'u':
   case 'x':
   case 'X':
      return (d->flags & WIDEINT) ? T_INT64 : T_INT;
   case 'c':
   case 'C':
      return T_INT;
   case 'e':
   case 'E':
   case 'f':
   case 'F':
   case 'g':
   case 'G':
      return (d->flags & LLONGINT) ? T_LONG_DOUBLE : T_DOUBLE;
   case 's':
   case 'S':
   case 'p':
   case 'n':
      return T_POINTER;
   default:
      return T_UNUSED;
   }
}

/*
 * Learns every argument's type from the whole format, then fetches all of
 * them in order from the untouched list; from then on every directive,
 * numbered or not, takes its argument from the table.
 */
void ArgsBuildTable(Args *a)
{
   if (a->haveTable) {
      return;
   }
   a->haveTable = true;
   int hold = a->next;
   a->scanning = true;
   a->next = 1;
   const char *fmt = a->format;
   while ((fmt = strchr(fmt, '%')) != NULL) {
      Directive d;
      fmt = ParseDirective(fmt + 1, &d, a);
      if (d.conv == '\0') {
         break;
      }
      ArgType type = ConversionArgType(&d);
      if (type != T_UNUSED) {
         ArgsFetch(a, type);
      }
   }
   a->scanning = false;
   a->next = hold;

   if ((size_t)a->maxArg < kInlineArgs) {
      a->cells = a->cellInline;
   } else {
      a->cells = static_cast<ArgCell *>(calloc((size_t)a->maxArg + 1, sizeof(ArgCell)));
      if (a->cells == NULL) {
         a->error = true;
         return;
      }
   }
   va_list ap;
   va_copy(ap, a->orig);
   for (int i = 1; i <= a->maxArg; i++) {
      ArgCell *cell = &a->cells[i];
      switch (a->types[i]) {
      case T_UNUSED:
      case T_INT:
         cell->i = va_arg(ap, int);
         break;
      case T_INT64:
         cell->ll = va_arg(ap, long long);
         break;
      case T_POINTER:
         cell->p = va_arg(ap, void *);
         break;
      case T_DOUBLE:
         cell->d = va_arg(ap, double);
         break;
      case T_LONG_DOUBLE:
         cell->ld = va_arg(ap, long double);
         break;
      }
   }
   va_end(ap);
}

/* ------------------------------------------------------------ conversions */

/* One part of a converted value: text, or a run of zeros. */
struct Segment {
   const char *text; /* null: count zeros */
   size_t length;
};

struct Body {
   Segment segments[8];
   size_t count;
   size_t length;
};

void BodyAdd(Body *body, const char *text, size_t length)
{
   if (length > 0) {
      body->segments[body->count++] = Segment{text, length};
      body->length += length;
   }
}

void BodyZeros(Body *body, size_t count)
{
   BodyAdd(body, NULL, count);
}

enum EncodeResult { ENCODE_FITS, ENCODE_NO_ROOM, ENCODE_REPLACED };

/*
 * Encodes the count code points of ws as UTF-8 into out, stopping before
 * the first one that does not fit in capacity bytes. Surrogates are encoded
 * like any other code point; values beyond U+10FFFF become U+FFFD.
 */
EncodeResult EncodeWide(const wchar_t *ws, size_t count, char *out, size_t capacity,
                        size_t *written)
{
   bool replaced = false;
   size_t used = 0;
   for (size_t i = 0; i < count; i++) {
      uint32_t c = (uint32_t)ws[i];
      if (c > 0x10FFFF) {
         c = 0xFFFD;
         replaced = true;
      }
      size_t n = c <= 0x7F ? 1 : c <= 0x7FF ? 2 : c <= 0xFFFF ? 3 : 4;
      if (n > capacity - used) {
         *written = used;
         return ENCODE_NO_ROOM;
      }
      char *p = out + used;
      switch (n) {
      case 1:
         p[0] = (char)c;
         break;
      case 2:
         p[0] = (char)(0xC0 | (c >> 6));
         p[1] = (char)(0x80 | (c & 0x3F));
         break;
      case 3:
         p[0] = (char)(0xE0 | (c >> 12));
         p[1] = (char)(0x80 | ((c >> 6) & 0x3F));
         p[2] = (char)(0x80 | (c & 0x3F));
         break;
      default:
         p[0] = (char)(0xF0 | (c >> 18));
         p[1] = (char)(0x80 | ((c >> 12) & 0x3F));
         p[2] = (char)(0x80 | ((c >> 6) & 0x3F));
         p[3] = (char)(0x80 | (c & 0x3F));
         break;
      }
      used += n;
   }
   *written = used;
   return replaced ? ENCODE_REPLACED : ENCODE_FITS;
}

/*
 * UTF-8 of a wide string, at most prec bytes (prec < 0: no limit), in a new
 * heap buffer stored at *text. False when an allocation fails.
 */
bool WideToUtf8(const wchar_t *ws, int prec, char **text, size_t *length)
{
   /* With a precision the string may lack its terminator; every code
    * point takes at least one byte, so prec of them are enough. */
   size_t count = prec >= 0 ? wcsnlen(ws, (size_t)prec) : wcslen(ws);
   size_t limit = prec >= 0 ? (size_t)prec : SIZE_MAX;
   size_t capacity = count * kMaxCharBytes < limit ? count * kMaxCharBytes : limit;
   for (;;) {
      char *buf = static_cast<char *>(malloc(capacity > 0 ? capacity : 1));
      if (buf == NULL) {
         return false;
      }
      size_t written = 0;
      switch (EncodeWide(ws, count, buf, capacity, &written)) {
      case ENCODE_FITS:
      case ENCODE_REPLACED:
         *text = buf;
         *length = written;
         return true;
      case ENCODE_NO_ROOM:
         if (capacity >= limit) {
            *text = buf;
            *length = written;
            return true;
         }
         free(buf);
         capacity = capacity > limit / 2 ? limit : capacity * 2;
         break;
      default:
         NOT_IMPLEMENTED();
      }
   }
}

/* Length of a narrow string under a precision, cut on a character boundary. */
size_t NarrowLength(const char *s, int prec)
{
   if (prec < 0) {
      return strlen(s);
   }
   size_t n = strnlen(s, (size_t)prec);
   return n == (size_t)prec ? StrUtf8CutLength(s, n) : n;
}

/* Digits of v in base, right-aligned so that they end at end. */
char *UnsignedToText(char *end, uint64_t v, unsigned base, const char *xdigits)
{
   char *cp = end;
   do {
      *--cp = xdigits[v % base];
      v /= base;
   } while (v != 0);
   return cp;
}

/* Buffers a directive's text may live in until the directive is flushed. */
struct Scratch {
   char digits[kDigitBuffer];
   /* The grouped integer part of a float: each digit may bring a separator. */
   char integer[kDigitBuffer * (1 + kMaxCharBytes)];
   char number[128]; /* a grouped 64-bit integer with octal or hex prefix */
   char exponent[16];
   char special[8];
   char character[MB_LEN_MAX > kMaxCharBytes ? MB_LEN_MAX : kMaxCharBytes];
   char sign[2];
};

/*
 * ecvt_r's contract -- ndigit significant digits (at most 17), the position
 * of the decimal point and the sign, "inf" or "nan" texts for the special
 * values -- with correctly rounded digits. The C library's ecvt_r scales
 * the value by repeated multiplication first and so gets digits wrong
 * ("%.15g" of 1e100 came out as 9.99999999999999e+99).
 */
int EcvtDigits(double value, int ndigit, int *decpt, int *negative, char *buf, size_t len)
{
   if (!isfinite(value)) {
      return fcvt_r(value, 0, decpt, negative, buf, len);
   }
   *negative = signbit(value) != 0;
   int count = ndigit < kMaxDigits ? ndigit : kMaxDigits;
   if (count < 1) {
      count = 1;
   }
   /* "d.<count - 1 digits>e-ddd" */
   char text[kMaxDigits + 16];
   snprintf(text, sizeof text, "%.*e", count - 1, fabs(value));
   size_t n = 0;
   const char *p = text;
   for (; *p != 'e' && *p != '\0'; p++) {
      if (isdigit((unsigned char)*p)) {
         if (n + 1 >= len) {
            return -1;
         }
         buf[n++] = *p;
      }
   }
   buf[n] = '\0';
   if (*p != 'e') {
      return -1;
   }
   *decpt = atoi(p + 1) + 1;
   return 0;
}

/*
 * Lays out a float from its digit string (trailing zeros dropped) and
 * decimal-point position; false when the converter fails.
 */
bool ConvertFloat(Directive *d, double value, Scratch *s, const Locale *loc, Body *body)
{
   char conv = d->conv;
   char lower = (char)tolower((unsigned char)conv);
   bool upper = conv != lower;
   int prec = d->prec < 0 ? kDefaultPrecision : d->prec;
   if (lower == 'g' && prec == 0) {
      prec = 1;
   }
   int decpt = 0;
   int negative = 0;
   int rc;
   if (lower == 'f') {
      rc = fcvt_r(value, prec, &decpt, &negative, s->digits, sizeof s->digits);
   } else {
      int ndigit = lower == 'e' ? (prec < INT_MAX ? prec + 1 : INT_MAX) : prec;
      rc = EcvtDigits(value, ndigit, &decpt, &negative, s->digits, sizeof s->digits);
   }
   if (rc != 0) {
      return false;
   }
   if (negative) {
      d->sign = '-';
   }

   /* Infinities and NaNs come back as text; the C library also writes
    * "-nan" for a NaN with its sign bit set. */
   const char *text = s->digits;
   if (*text == '-') {
      d->sign = '-';
      text++;
   }
   if (strcasecmp(text, "inf") == 0 || strcasecmp(text, "nan") == 0) {
      for (size_t i = 0; i < 3; i++) {
         s->special[i] =
             (char)(upper ? toupper((unsigned char)text[i]) : tolower((unsigned char)text[i]));
      }
      d->flags &= ~ZEROPAD;
      BodyAdd(body, s->special, 3);
      return true;
   }

   const char *digits = s->digits;
   size_t count = strlen(digits);
   while (count > 0 && digits[count - 1] == '0') {
      count--;
   }
   bool alt = (d->flags & ALT) != 0;
   bool eStyle = lower == 'e';
   long fraction = prec; /* digits after the point */
   if (lower == 'g') {
      long x = count > 0 ? decpt - 1L : 0;
      eStyle = !(x < prec && x >= -4);
      if (eStyle) {
         fraction = alt ? prec - 1L : (count > 0 ? (long)count - 1 : 0);
      } else {
         fraction = alt ? prec - 1L - x : ((long)count > decpt ? (long)count - decpt : 0);
      }
   }
   bool point = fraction > 0 || alt;

   if (eStyle) {
      BodyAdd(body, count > 0 ? digits : "0", 1);
      if (point) {
         BodyAdd(body, loc->point, loc->pointLength);
      }
      size_t rest = count > 0 ? count - 1 : 0;
      size_t take = rest < (size_t)fraction ? rest : (size_t)fraction;
      BodyAdd(body, digits + 1, take);
      BodyZeros(body, (size_t)fraction - take);

      long x = count > 0 ? decpt - 1L : 0;
      char *end = s->exponent + sizeof s->exponent;
      char *cp = UnsignedToText(end, (uint64_t)(x < 0 ? -x : x), 10, "0123456789");
      if (end - cp < 2) {
         *--cp = '0';
      }
      *--cp = x < 0 ? '-' : '+';
      *--cp = upper ? 'E' : 'e';
      BodyAdd(body, cp, (size_t)(end - cp));
      return true;
   }

   if (decpt > 0) {
      size_t length = (size_t)decpt;
      if ((d->flags & GROUPING) && loc->grouping != NULL) {
         char *end = s->integer + sizeof s->integer;
         char *cp = GroupInteger(end, digits, count, length, loc);
         BodyAdd(body, cp, (size_t)(end - cp));
      } else {
         BodyAdd(body, digits, count < length ? count : length);
         BodyZeros(body, count < length ? length - count : 0);
      }
      if (point) {
         BodyAdd(body, loc->point, loc->pointLength);
      }
      size_t available = count > length ? count - length : 0;
      size_t take = available < (size_t)fraction ? available : (size_t)fraction;
      BodyAdd(body, digits + length, take);
      BodyZeros(body, (size_t)fraction - take);
   } else {
      BodyAdd(body, "0", 1);
      if (point) {
         BodyAdd(body, loc->point, loc->pointLength);
      }
      size_t lead = (size_t) - (long)decpt;
      if (lead > (size_t)fraction) {
         lead = (size_t)fraction;
      }
      size_t take = (size_t)fraction - lead < count ? (size_t)fraction - lead : count;
      BodyZeros(body, lead);
      BodyAdd(body, digits, take);
      BodyZeros(body, (size_t)fraction - lead - take);
   }
   return true;
}

void StoreCount(const Directive *d, void *where, int count)
{
   int flags = d->flags;
   if (flags & INTMAXT) {
      *static_cast<intmax_t *>(where) = count;
   } else if (flags & SIZET) {
      *static_cast<ssize_t *>(where) = count;
   } else if (flags & PTRDIFFT) {
      *static_cast<ptrdiff_t *>(where) = count;
   } else if (flags & LLONGINT) {
      *static_cast<long long *>(where) = count;
   } else if (flags & LONGINT) {
      *static_cast<long *>(where) = count;
   } else if (flags & SHORTINT) {
      *static_cast<short *>(where) = (short)count;
   } else if (flags & CHARINT) {
      *static_cast<signed char *>(where) = (signed char)count;
   } else {
      *static_cast<int *>(where) = count;
   }
}

/* Fetches an integer argument of the directive's length class. */
uint64_t FetchUnsigned(const Directive *d, Args *a)
{
   if (d->flags & WIDEINT) {
      return (uint64_t)ArgsFetch(a, T_INT64).ll;
   }
   int v = ArgsFetch(a, T_INT).i;
   if (d->flags & SHORTINT) {
      return (unsigned short)v;
   }
   if (d->flags & CHARINT) {
      return (unsigned char)v;
   }
   return (unsigned int)v;
}

int64_t FetchSigned(const Directive *d, Args *a)
{
   if (d->flags & WIDEINT) {
      return ArgsFetch(a, T_INT64).ll;
   }
   int v = ArgsFetch(a, T_INT).i;
   if (d->flags & SHORTINT) {
      return (short)v;
   }
   if (d->flags & CHARINT) {
      return (signed char)v;
   }
   return v;
}

/* Writes a converted value with its sign, prefix, padding and precision. */
void EmitField(Output *out, const Directive *d, const char *sign, const char *prefix,
               size_t precisionZeros, const Body *body)
{
   size_t real = body->length + precisionZeros + (*sign ? 1 : 0) + strlen(prefix);
   size_t pad = (size_t)d->width > real ? (size_t)d->width - real : 0;
   int adjust = d->flags & (LADJUST | ZEROPAD);
   if (adjust == 0) {
      OutputPad(out, pad, kBlanks);
   }
   OutputPrint(out, sign, *sign ? 1 : 0);
   OutputPrint(out, prefix, strlen(prefix));
   if (adjust == ZEROPAD) {
      OutputPad(out, pad, kZeroes);
   }
   OutputPad(out, precisionZeros, kZeroes);
   for (size_t i = 0; i < body->count; i++) {
      const Segment *seg = &body->segments[i];
      if (seg->text == NULL) {
         OutputPad(out, seg->length, kZeroes);
      } else {
         OutputPrint(out, seg->text, seg->length);
      }
   }
   if (d->flags & LADJUST) {
      OutputPad(out, pad, kBlanks);
   }
}

/*
 * Converts one directive. Returns false on a failure that ends the call.
 * *owned receives a heap buffer the output points into, to be freed once
 * the directive is flushed.
 */
bool ConvertDirective(Output *out, Directive *d, Args *a, const Locale *loc, Scratch *s,
                      char **owned)
{
   static const char lowerDigits[] = "0123456789abcdef";
   static const char upperDigits[] = "0123456789ABCDEF";
   Body body = {};
   char *sign = s->sign;
   sign[0] = d->sign;
   sign[1] = '\0';
   const char *prefix = "";
   uint64_t value = 0;
   unsigned base = 10;
   const char *xdigits = lowerDigits;

   switch (d->conv) {
   case 'd':
   case 'i': {
      int64_t v = FetchSigned(d, a);
      if (v < 0) {
         sign[0] = '-';
         value = 0 - (uint64_t)v;
      } else {
         value = (uint64_t)v;
      }
      goto number;
   }
   case 'o':
      base = 8;
      sign[0] = '\0';
      value = FetchUnsigned(d, a);
      goto number;
   case 'u':
      sign[0] = '\0';
      value = FetchUnsigned(d, a);
      goto number;
   case 'x':
   case 'X':
      base = 16;
      sign[0] = '\0';
      xdigits = d->conv == 'X' ? upperDigits : lowerDigits;
      value = FetchUnsigned(d, a);
      if ((d->flags & ALT) && value != 0) {
         prefix = d->conv == 'X' ? "0X" : "0x";
      }
      goto number;
   case 'p':
      /* The whole 64-bit value in upper-case hex, never with 0x. */
      base = 16;
      sign[0] = '\0';
      xdigits = upperDigits;
      value = (uint64_t)(uintptr_t)ArgsFetch(a, T_POINTER).p;
      d->flags &= ~ALT;
      goto number;

   case 'e':
   case 'E':
   case 'f':
   case 'F':
   case 'g':
   case 'G': {
      double v;
      if (d->flags & LLONGINT) {
         v = (double)ArgsFetch(a, T_LONG_DOUBLE).ld;
      } else {
         v = ArgsFetch(a, T_DOUBLE).d;
      }
      if (!ConvertFloat(d, v, s, loc, &body)) {
         return false;
      }
      sign[0] = d->sign;
      EmitField(out, d, sign, "", 0, &body);
      return true;
   }

   case 'n':
      StoreCount(d, ArgsFetch(a, T_POINTER).p, (int)out->total);
      return true;

   case 'c':
      if (!(d->flags & LONGINT)) {
         s->character[0] = (char)ArgsFetch(a, T_INT).i;
         BodyAdd(&body, s->character, 1);
         break;
      }
      /* FALLTHROUGH */
   case 'C': {
      mbstate_t state;
      memset(&state, 0, sizeof state);
      size_t n = wcrtomb(s->character, (wchar_t)ArgsFetch(a, T_INT).i, &state);
      if (n == (size_t)-1) {
         return false;
      }
      BodyAdd(&body, s->character, n);
      break;
   }

   case 's':
      if (!(d->flags & LONGINT)) {
         const char *str = static_cast<const char *>(ArgsFetch(a, T_POINTER).p);
         if (str == NULL) {
            str = "(null)";
         }
         BodyAdd(&body, str, NarrowLength(str, d->prec));
         break;
      }
      /* FALLTHROUGH */
   case 'S': {
      const wchar_t *ws = static_cast<const wchar_t *>(ArgsFetch(a, T_POINTER).p);
      if (ws == NULL) {
         BodyAdd(&body, "(null)", NarrowLength("(null)", d->prec));
         break;
      }
      size_t length = 0;
      if (!WideToUtf8(ws, d->prec, owned, &length)) {
         return false;
      }
      BodyAdd(&body, *owned, length);
      break;
   }

   default:
      /* Anything else, '%' included, stands for itself. */
      s->character[0] = d->conv;
      BodyAdd(&body, s->character, 1);
      break;
   }
   sign[0] = '\0';
   EmitField(out, d, sign, "", 0, &body);
   return true;

number : {
   /* A precision asks for digits, so zero padding would be ambiguous. */
   if (d->prec >= 0) {
      d->flags &= ~ZEROPAD;
   }
   char *end = s->number + sizeof s->number;
   char *cp = end;
   /* A zero with precision 0 prints nothing, unless '#' asks for an
    * octal 0. */
   if (value != 0 || d->prec != 0 || (base == 8 && (d->flags & ALT))) {
      cp = UnsignedToText(end, value, base, xdigits);
      if (base == 10 && (d->flags & GROUPING) && loc->grouping != NULL) {
         char plain[24];
         size_t length = (size_t)(end - cp);
         memcpy(plain, cp, length);
         cp = GroupInteger(end, plain, length, length, loc);
      }
      if (base == 8 && (d->flags & ALT) && *cp != '0') {
         *--cp = '0';
      }
   }
   BodyAdd(&body, cp, (size_t)(end - cp));
   size_t zeros = d->prec >= 0 && (size_t)d->prec > body.length ? (size_t)d->prec - body.length : 0;
   EmitField(out, d, sign, prefix, zeros, &body);
   return true;
}
}

} // namespace

size_t StrUtf8CutLength(const char *s, size_t k)
{
   if (k == 0) {
      return 0;
   }
   size_t i = k - 1;
   while (i > 0 && ((unsigned char)s[i] & 0xC0) == 0x80) {
      i--;
   }
   unsigned char b = (unsigned char)s[i];
   if (b >= 0x80) {
      size_t ones = 0;
      while (ones < 8 && (b & (0x80 >> ones))) {
         ones++;
      }
      /* Complete only when the lead byte announces exactly the bytes kept. */
      if (ones == 8 || ones != k - i) {
         return i;
      }
   }
   return k;
}

int bsd_vsnprintf(char **outbuf, size_t bufSize, const char *format, va_list ap)
{
   Output out;
   memset(&out, 0, sizeof out);
   if (*outbuf == NULL) {
      size_t length = strlen(format);
      out.allocating = true;
      out.size = length == 0 ? 1 : (length + 1 + 63) / 64 * 64;
      out.buf = static_cast<char *>(malloc(out.size));
      if (out.buf == NULL) {
         return -1;
      }
   } else {
      out.buf = *outbuf;
      out.size = bufSize;
   }

   Locale loc;
   LocaleRead(&loc);

   Args args;
   memset(&args, 0, sizeof args);
   va_copy(args.ap, ap);
   va_copy(args.orig, ap);
   args.format = format;
   args.next = 1;
   args.types = args.typeInline;
   args.typeCapacity = kInlineArgs;

   Scratch scratch;
   const char *fmt = format;
   for (;;) {
      const char *literal = fmt;
      while (*fmt != '\0' && *fmt != '%') {
         fmt++;
      }
      OutputPrint(&out, literal, (size_t)(fmt - literal));
      if (*fmt == '\0') {
         break;
      }
      Directive d;
      fmt = ParseDirective(fmt + 1, &d, &args);
      if (d.conv == '\0' || args.error) {
         break;
      }
      char *owned = NULL;
      bool ok = ConvertDirective(&out, &d, &args, &loc, &scratch, &owned);
      OutputFlush(&out);
      free(owned);
      if (!ok || args.error) {
         out.error = true;
      }
      if (out.error) {
         break;
      }
   }
   if (args.error) {
      out.error = true;
   }
   OutputFlush(&out);

   va_end(args.ap);
   va_end(args.orig);
   if (args.types != args.typeInline) {
      free(args.types);
   }
   if (args.cells != args.cellInline) {
      free(args.cells);
   }

   if (out.allocating) {
      if (out.error) {
         free(out.buf);
         return -1;
      }
      out.buf[out.stored] = '\0';
      *outbuf = out.buf;
   } else if (out.size > 0) {
      out.buf[out.stored] = '\0';
   }
   return out.error ? -1 : (int)out.total;
}
