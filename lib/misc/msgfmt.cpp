/*
 * msgfmt.cpp -- collecting a message's arguments now and formatting later.
 *
 * The parser types every argument from its directives; the formatter takes
 * each directive's argument from the collected array and hands one directive
 * at a time to the library's printf engine, so numbers, floats and wide
 * strings print exactly as everywhere else in the library.
 */
#include "msgfmt.h"
#include "err.h"
#include "panic.h"
#include "str.h"
#include "util.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

// Smallest argument capacity. Larger needs double from here: position 9 grows 4 to 8 to 16.
#define MSGFMT_MIN_ARGS 4

enum MsgFmtStatus {
   MSGFMT_OK = 0,
   MSGFMT_FORMAT_ERROR = -1,
   MSGFMT_NO_MEMORY = -2,
   MSGFMT_UNSUPPORTED = -3,
   MSGFMT_BAD_ARGUMENT = -4,
};

// Only the size class is kept. For integers, SIZE_NONE means a 32-bit argument and every other
// class means 64 bits.
enum MsgFmtSize {
   SIZE_NONE, /* none, hh, h, I32 */
   SIZE_LONG,
   SIZE_LONG_LONG, /* ll, L, q, I64 */
   SIZE_INTMAX,
   SIZE_SIZE, /* t, z, Z, I */
};

/* One directive: "%" [n$] flags [width] [.precision] [size] conversion. */
struct MsgFmtDirective {
   // posText, posLength, typeText and typeLength serve only to quote the directive in error
   // messages.
   const char *posText; /* the position digits, if any */
   size_t posLength;
   const char *typeText; /* the text after the position */
   size_t typeLength;
   int position; /* 0 when the directive has none */
   // Up to 7 flag characters are kept. The memset in the parser leaves the string NUL-terminated.
   char flags[8];
   bool hasWidth;
   int width;
   int widthArg; /* 0: literal; -1: next argument; n: argument n (*n$) */
   bool hasPrecision;
   int precision;
   // Uses the same encoding as widthArg.
   int precisionArg;
   char sizeText[4];
   MsgFmtSize size;
   char conversion;
   const char *end; /* just after the conversion character */
};

static bool MsgFmtIsDigit(char c)
{
   return c >= '0' && c <= '9';
}

/* Reads a decimal number below 2^31; false when it is larger. */
static bool MsgFmtReadNumber(const char **p, int *value)
{
   // The bound is checked after each digit, so "2147483647" is accepted and "2147483648" fails. No
   // digits at all gives 0, so "%.d" has precision 0.
   long long v = 0;
   while (MsgFmtIsDigit(**p)) {
      v = v * 10 + (**p - '0');
      if (v > 0x7fffffff) {
         return false;
      }
      (*p)++;
   }
   *value = (int)v;
   return true;
}

/* "*" or "*n$"; only the formatter accepts these. */
static bool MsgFmtReadStar(const char **p, int *arg)
{
   (*p)++;
   const char *q = *p;
   int n = 0;
   // A "*n$" form is taken only for n above 0. Otherwise p stays just past the '*' and the next
   // sequential argument is meant.
   if (MsgFmtIsDigit(*q) && MsgFmtReadNumber(&q, &n) && *q == '$' && n > 0) {
      *arg = n;
      *p = q + 1;
   } else {
      *arg = -1;
   }
   return true;
}

/*
 * Parses the directive whose '%' is at p. Answers MSGFMT_OK, or
 * MSGFMT_FORMAT_ERROR for a malformed directive; *unknown receives a
 * conversion character that is not one of the library's.
 */
static MsgFmtStatus MsgFmtParseDirective(const char *p, bool allowStar, MsgFmtDirective *d,
                                         char *unknown)
{
   memset(d, 0, sizeof *d);
   *unknown = '\0';
   p++;
   const char *q = p;
   int n = 0;
   // A leading nonzero digit is a position only when '$' follows it. Otherwise p is left as it
   // was, so "%12d" reads 12 again as the width, while "%2$5d" gives position 2 and width 5. A
   // leading '0' is a flag.
   if (MsgFmtIsDigit(*q) && *q != '0') {
      if (!MsgFmtReadNumber(&q, &n)) {
         return MSGFMT_FORMAT_ERROR;
      }
      if (*q == '$') {
         d->posText = p;
         d->posLength = (size_t)(q - p);
         d->position = n;
         p = q + 1;
      }
   }
   d->typeText = p;
   size_t nFlags = 0;
   // Flags beyond the seventh are consumed but not kept.
   while (*p != '\0' && strchr(" #'+-0", *p) != NULL) {
      if (nFlags < sizeof d->flags - 1) {
         d->flags[nFlags++] = *p;
      }
      p++;
   }
   if (*p == '*') {
      if (!allowStar) {
         return MSGFMT_FORMAT_ERROR;
      }
      d->hasWidth = true;
      MsgFmtReadStar(&p, &d->widthArg);
   } else if (MsgFmtIsDigit(*p)) {
      d->hasWidth = true;
      if (!MsgFmtReadNumber(&p, &d->width)) {
         return MSGFMT_FORMAT_ERROR;
      }
   }
   if (*p == '.') {
      p++;
      d->hasPrecision = true;
      if (*p == '*') {
         if (!allowStar) {
            return MSGFMT_FORMAT_ERROR;
         }
         MsgFmtReadStar(&p, &d->precisionArg);
      } else if (!MsgFmtReadNumber(&p, &d->precision)) {
         return MSGFMT_FORMAT_ERROR;
      }
   }
   // Order matters: "hh", "ll", "I64" and "I32" are tried before their one-character prefixes.
   static const struct {
      const char *text;
      MsgFmtSize size;
   } sizes[] = {{"hh", SIZE_NONE},  {"h", SIZE_NONE},        {"ll", SIZE_LONG_LONG},
                {"l", SIZE_LONG},   {"L", SIZE_LONG_LONG},   {"q", SIZE_LONG_LONG},
                {"j", SIZE_INTMAX}, {"z", SIZE_SIZE},        {"Z", SIZE_SIZE},
                {"t", SIZE_SIZE},   {"I64", SIZE_LONG_LONG}, {"I32", SIZE_NONE},
                {"I", SIZE_SIZE}};
   d->size = SIZE_NONE;
   for (const auto &s : sizes) {
      size_t len = strlen(s.text);
      if (strncmp(p, s.text, len) == 0) {
         memcpy(d->sizeText, s.text, len);
         d->size = s.size;
         p += len;
         break;
      }
   }
   if (*p == '\0') {
      return MSGFMT_FORMAT_ERROR;
   }
   d->conversion = *p++;
   // end is set before the conversion is checked, so a caller can skip past an unknown conversion.
   d->end = p;
   d->typeLength = (size_t)(p - d->typeText);
   if (strchr("ACEFGSXacdefginopsux", d->conversion) == NULL) {
      *unknown = d->conversion;
      return MSGFMT_FORMAT_ERROR;
   }
   return MSGFMT_OK;
}

/* The argument type a directive asks for; *status tells why there is none. */
static MsgFmt_ArgType MsgFmtTypeOf(const MsgFmtDirective *d, MsgFmtStatus *status)
{
   *status = MSGFMT_OK;
   // Maps the conversion and size class to what the collector reads. Example: "%hd" needs a 32-bit
   // value, "%lx" a 64-bit one, "%zs" a narrow string and "%ls" a wide one.
   switch (d->conversion) {
   case 'd':
   case 'i':
   case 'o':
   case 'u':
   case 'x':
   case 'X':
      return d->size == SIZE_NONE ? MSGFMT_ARG_INT32 : MSGFMT_ARG_INT64;
   case 'c':
   case 'C':
      return MSGFMT_ARG_INT32;
   case 'a':
   case 'A':
   case 'e':
   case 'E':
   case 'f':
   case 'F':
   case 'g':
   case 'G':
      // Long double sizes such as "%Lf" and "%jf" are refused.
      if (d->size == SIZE_LONG_LONG || d->size == SIZE_INTMAX) {
         *status = MSGFMT_UNSUPPORTED;
         return MSGFMT_ARG_INVALID;
      }
      return MSGFMT_ARG_FLOAT64;
   case 's':
      return d->size == SIZE_NONE || d->size == SIZE_SIZE ? MSGFMT_ARG_STRING8
                                                          : MSGFMT_ARG_STRING32;
   case 'S':
      return MSGFMT_ARG_STRING32;
   case 'p':
      return MSGFMT_ARG_PTR;
   case 'n':
      *status = MSGFMT_UNSUPPORTED;
      return MSGFMT_ARG_INVALID;
   default:
      *status = MSGFMT_FORMAT_ERROR;
      return MSGFMT_ARG_INVALID;
   }
}

/* Collection ------------------------------------------------------------- */

struct MsgFmtCollector {
   MsgFmt_Arg *args;
   int capacity;
   int count;       /* the highest position seen */
   int *precisions; /* per position: -1 whole string, else the largest precision */
   char *error;     /* the first directive message */
};

// Ensures slot position-1 exists. New slots are zeroed and their precisions are marked -2, meaning
// not yet seen.
static bool MsgFmtGrow(MsgFmtCollector *c, int position)
{
   if (position <= c->capacity) {
      return true;
   }
   int capacity = c->capacity < MSGFMT_MIN_ARGS ? MSGFMT_MIN_ARGS : c->capacity;
   while (capacity < position) {
      capacity *= 2;
   }
   MsgFmt_Arg *args = (MsgFmt_Arg *)realloc(c->args, (size_t)capacity * sizeof *args);
   if (args == NULL) {
      return false;
   }
   c->args = args;
   int *precisions = (int *)realloc(c->precisions, (size_t)capacity * sizeof *precisions);
   if (precisions == NULL) {
      return false;
   }
   c->precisions = precisions;
   memset(args + c->capacity, 0, (size_t)(capacity - c->capacity) * sizeof *args);
   for (int i = c->capacity; i < capacity; i++) {
      precisions[i] = -2; /* not seen */
   }
   c->capacity = capacity;
   return true;
}

static void MsgFmtRecordError(MsgFmtCollector *c, const char *format, ...)
{
   // Only the first error is kept, so the reported message names the directive that failed first.
   if (c->error != NULL) {
      return;
   }
   va_list args;
   va_start(args, format);
   c->error = Str_Vasprintf(NULL, format, args);
   va_end(args);
   VERIFY(c->error != NULL);
}

static MsgFmtStatus MsgFmtNoteDirective(MsgFmtCollector *c, const MsgFmtDirective *d, int position)
{
   int posLen = (int)d->posLength;
   int typeLen = (int)d->typeLength;
   const char *posText = d->posText != NULL ? d->posText : "";
   MsgFmtStatus status;
   MsgFmt_ArgType type = MsgFmtTypeOf(d, &status);
   if (status == MSGFMT_UNSUPPORTED && d->conversion == 'n') {
      MsgFmtRecordError(c, "MsgFmtGetArg1: %%n not supported, pos \"%.*s\", type \"%.*s\"", posLen,
                        posText, typeLen, d->typeText);
      return status;
   }
   if (status == MSGFMT_UNSUPPORTED) {
      MsgFmtRecordError(c, "MsgFmtGetArg1: %%%c%c not supported, pos \"%.*s\", type \"%.*s\"",
                        d->sizeText[0], d->conversion, posLen, posText, typeLen, d->typeText);
      return status;
   }
   if (status != MSGFMT_OK) {
      MsgFmtRecordError(c, "MsgFmtGetArg1: bad specifier, status %d, pos \"%.*s\", type \"%.*s\"",
                        status, posLen, posText, typeLen, d->typeText);
      return status;
   }
   if (!MsgFmtGrow(c, position)) {
      MsgFmtRecordError(c, "MsgFmtGetArg1: out of memory at arg %d", position);
      return MSGFMT_NO_MEMORY;
   }
   MsgFmt_Arg *arg = &c->args[position - 1];
   // A position used twice must ask for the same type both times. For example, "%1$d %1$s" fails
   // here.
   if (arg->type != MSGFMT_ARG_INVALID && arg->type != type) {
      MsgFmtRecordError(c,
                        "MsgFmtGetArg1: incompatible specifiers for argument %d, old type %d, "
                        "new type %d, pos \"%.*s\", type \"%.*s\"",
                        position, arg->type, type, posLen, posText, typeLen, d->typeText);
      return MSGFMT_BAD_ARGUMENT;
   }
   arg->type = type;
   // Strings reused at one position keep the widest need: ".3" then ".5" keeps 5. Once a use
   // without precision records -1, it stays -1, meaning the whole string is copied.
   int precision = d->hasPrecision ? d->precision : -1;
   int *kept = &c->precisions[position - 1];
   if (*kept == -2) {
      *kept = precision;
   } else if (*kept >= 0) {
      *kept = precision < 0 ? -1 : (precision > *kept ? precision : *kept);
   }
   if (position > c->count) {
      c->count = position;
   }
   return MSGFMT_OK;
}

/* First pass: the type of every argument. */
static MsgFmtStatus MsgFmtParse(MsgFmtCollector *c, const char *format)
{
   // next numbers the directives without a position, 1, 2, 3 and so on. A format that mixes them
   // with "n$" directives is rejected, and so is any '*' in this pass.
   int next = 0;
   bool positional = false;
   bool sequential = false;
   for (const char *p = format; *p != '\0';) {
      if (*p != '%') {
         p++;
         continue;
      }
      if (p[1] == '%') {
         p += 2;
         continue;
      }
      MsgFmtDirective d;
      char unknown;
      MsgFmtStatus status = MsgFmtParseDirective(p, false, &d, &unknown);
      if (status != MSGFMT_OK) {
         return status;
      }
      if (d.position > 0) {
         positional = true;
      } else {
         sequential = true;
      }
      if (positional && sequential) {
         return MSGFMT_FORMAT_ERROR;
      }
      status = MsgFmtNoteDirective(c, &d, d.position > 0 ? d.position : ++next);
      if (status != MSGFMT_OK) {
         return status;
      }
      p = d.end;
   }
   return MSGFMT_OK;
}

// Copies at most precision units, or up to the terminating 0 when precision is negative, and
// always terminates the copy.
static int32_t *MsgFmtCopyWide(const int32_t *s, int precision)
{
   size_t n = 0;
   while (s[n] != 0 && (precision < 0 || n < (size_t)precision)) {
      n++;
   }
   int32_t *copy = (int32_t *)malloc((n + 1) * sizeof *copy);
   if (copy != NULL) {
      memcpy(copy, s, n * sizeof *copy);
      copy[n] = 0;
   }
   return copy;
}

/* Second pass: read the arguments, in position order. */
static MsgFmtStatus MsgFmtCollect(MsgFmtCollector *c, va_list va)
{
   // Arguments are read in position order, which is the order the caller passed them. A position
   // no directive typed, such as 2 in "%1$d %3$d", fails as a gap.
   for (int i = 0; i < c->count; i++) {
      MsgFmt_Arg *arg = &c->args[i];
      int precision = c->precisions[i];
      switch (arg->type) {
      case MSGFMT_ARG_INVALID:
         MsgFmtRecordError(c, "MsgFmt_GetArgs: gap in arguments at position %d", i + 1);
         return MSGFMT_BAD_ARGUMENT;
      case MSGFMT_ARG_INT32:
         arg->v.signed32 = va_arg(va, int32_t);
         break;
      case MSGFMT_ARG_INT64:
         arg->v.signed64 = va_arg(va, int64_t);
         break;
      case MSGFMT_ARG_PTR:
         arg->v.ptr = va_arg(va, void *);
         break;
      case MSGFMT_ARG_FLOAT64:
         arg->v.float64 = va_arg(va, double);
         break;
      case MSGFMT_ARG_STRING8: {
         const char *s = va_arg(va, const char *);
         // A NULL string leaves v.string8 NULL, and the formatter later prints it as "(null)".
         if (s == NULL) {
            break;
         }
         // The string is still copied. When its text names an errno value, the slot is retyped to
         // carry that number as well, so the message layer can show the localized text for that
         // errno instead.
         int errorNumber = Err_TextToErrno(s);
         arg->v.string8 = precision >= 0 ? strndup(s, (size_t)precision) : strdup(s);
         if (arg->v.string8 == NULL) {
            return MSGFMT_NO_MEMORY;
         }
         if (errorNumber >= 0) {
            arg->type = MSGFMT_ARG_ERRNO;
            arg->e.type = MSGFMT_ERROR_ERRNO;
            arg->e.number = errorNumber;
         }
         break;
      }
      case MSGFMT_ARG_STRING32: {
         const int32_t *s = va_arg(va, const int32_t *);
         if (s != NULL) {
            arg->v.string32 = MsgFmtCopyWide(s, precision);
            if (arg->v.string32 == NULL) {
               return MSGFMT_NO_MEMORY;
            }
         }
         break;
      }
      default:
         return MSGFMT_BAD_ARGUMENT;
      }
   }
   return MSGFMT_OK;
}

bool MsgFmt_GetArgs(const char *format, va_list va, MsgFmt_Arg **args, int *numArgs, char **error)
{
   MsgFmtCollector c = {};
   va_list ap;
   // Collecting from a copy leaves the caller's va_list untouched. The precisions serve only this
   // call and are freed on every path.
   va_copy(ap, va);
   MsgFmtStatus status = MsgFmtParse(&c, format);
   if (status == MSGFMT_OK) {
      status = MsgFmtCollect(&c, ap);
   }
   va_end(ap);
   free(c.precisions);

   // On failure, *error always receives a heap message for the caller to free, and no arguments
   // are handed out.
   if (status != MSGFMT_OK) {
      MsgFmt_FreeArgs(c.args, c.count);
      if (c.error == NULL) {
         c.error = status == MSGFMT_FORMAT_ERROR
                       ? Str_Asprintf(NULL, "%s", "MsgFmt_GetArgs: error in format string")
                   : status == MSGFMT_NO_MEMORY
                       ? Str_Asprintf(NULL, "%s", "MsgFmt_GetArgs: out of memory")
                       : Str_Asprintf(NULL, "MsgFmt_GetArgs: error %d", status);
         VERIFY(c.error != NULL);
      }
      *error = c.error;
      if (args != NULL) {
         *args = NULL;
      }
      if (numArgs != NULL) {
         *numArgs = 0;
      }
      return false;
   }
   *error = NULL;
   // When the caller doesn't want the arguments, they are freed right away. A successful call only
   // checks the format.
   if (args != NULL) {
      *args = c.args;
   } else {
      MsgFmt_FreeArgs(c.args, c.count);
   }
   if (numArgs != NULL) {
      *numArgs = c.count;
   }
   return true;
}

// Frees only the string copies and the array. It accepts NULL.
void MsgFmt_FreeArgs(MsgFmt_Arg *args, int numArgs)
{
   if (args == NULL) {
      return;
   }
   for (int i = 0; i < numArgs; i++) {
      switch (args[i].type) {
      case MSGFMT_ARG_STRING8:
      case MSGFMT_ARG_ERRNO:
         free(args[i].v.string8);
         break;
      case MSGFMT_ARG_STRING32:
         free(args[i].v.string32);
         break;
      default:
         break;
      }
   }
   free(args);
}

/* Formatting ------------------------------------------------------------- */

struct MsgFmtOutput {
   std::string text;
   bool failed = false;
};

// failed sticks once set, and MsgFmtFormatDirective turns it into a failure of the whole format.
static void MsgFmtAppendFormatted(MsgFmtOutput *out, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   size_t length = 0;
   char *piece = Str_Vasprintf(&length, format, args);
   va_end(args);
   if (piece == NULL) {
      out->failed = true;
      return;
   }
   out->text.append(piece, length);
   free(piece);
}

/* A message id text shows only its default text. */
static const char *MsgFmtShownText(const char *s)
{
   // Only text after the first ')' is shown when the string starts with this marker. Without a
   // ')', the string is shown whole.
   if (strncmp(s, "@&!*@*@(", 8) == 0) {
      const char *close = strchr(s + 8, ')');
      if (close != NULL) {
         return close + 1;
      }
   }
   return s;
}

/* The argument at a 1-based position when it has the wanted type. */
static const MsgFmt_Arg *MsgFmtArgAt(const MsgFmt_Arg *args, int numArgs, int position,
                                     MsgFmt_ArgType type)
{
   if (position < 1 || position > numArgs) {
      return NULL;
   }
   const MsgFmt_Arg *arg = &args[position - 1];
   // Error-number slots still hold their string, so they serve a "%s" directive.
   if (arg->type == type || (type == MSGFMT_ARG_STRING8 && arg->type == MSGFMT_ARG_ERRNO)) {
      return arg;
   }
   return NULL;
}

static bool MsgFmtFormatDirective(MsgFmtOutput *out, MsgFmtDirective *d, const MsgFmt_Arg *args,
                                  int numArgs, int *next)
{
   /* Widths and precisions from arguments come first, in directive order. */
   if (d->hasWidth && d->widthArg != 0) {
      // Width and precision from arguments must be 32-bit integers. Unpositioned ones take the
      // next sequential slot before the value does: with "%*d" and slots (5, 42), the width is 5
      // and 42 is printed.
      const MsgFmt_Arg *w =
          MsgFmtArgAt(args, numArgs, d->widthArg > 0 ? d->widthArg : ++*next, MSGFMT_ARG_INT32);
      if (w == NULL) {
         return false;
      }
      d->width = w->v.signed32;
      // A negative width means left-justify. -7 becomes the '-' flag with width 7, and INT32_MIN
      // is mapped to INT32_MAX because it has no positive counterpart.
      if (d->width < 0) {
         size_t n = strlen(d->flags);
         if (n < sizeof d->flags - 1) {
            d->flags[n] = '-';
         }
         d->width = d->width == INT32_MIN ? INT32_MAX : -d->width;
      }
   }
   if (d->hasPrecision && d->precisionArg != 0) {
      const MsgFmt_Arg *p = MsgFmtArgAt(
          args, numArgs, d->precisionArg > 0 ? d->precisionArg : ++*next, MSGFMT_ARG_INT32);
      if (p == NULL) {
         return false;
      }
      d->precision = p->v.signed32;
      // A negative precision from an argument acts as if none were given.
      d->hasPrecision = d->precision >= 0;
   }
   MsgFmtStatus status;
   MsgFmt_ArgType type = MsgFmtTypeOf(d, &status);
   if (status != MSGFMT_OK) {
      return false;
   }
   const MsgFmt_Arg *arg =
       MsgFmtArgAt(args, numArgs, d->position > 0 ? d->position : ++*next, type);
   if (arg == NULL) {
      return false;
   }

   /* The directive for the engine: flags, width, then what each type needs. */
   std::string spec = std::string("%") + d->flags;
   if (d->hasWidth) {
      spec += std::to_string(d->width);
   }
   std::string precision = d->hasPrecision ? "." + std::to_string(d->precision) : "";
   switch (type) {
   case MSGFMT_ARG_INT32:
      // Both "%C" and "%lc" print a wide character through "%lc". Plain "%c" passes the value on
      // unchanged.
      if (d->conversion == 'C' || (d->conversion == 'c' && d->size == SIZE_LONG)) {
         MsgFmtAppendFormatted(out, (spec + "lc").c_str(), (wint_t)arg->v.signed32);
      } else if (d->conversion == 'c') {
         MsgFmtAppendFormatted(out, (spec + "c").c_str(), arg->v.signed32);
      } else {
         // Only "hh" and the 'h' sizes are kept for 32-bit integers. "I32" and no size both print
         // with plain int.
         const char *size = strcmp(d->sizeText, "hh") == 0 ? "hh"
                            : d->sizeText[0] == 'h'        ? "h"
                                                           : "";
         MsgFmtAppendFormatted(out, (spec + precision + size + d->conversion).c_str(),
                               arg->v.signed32);
      }
      break;
   case MSGFMT_ARG_INT64:
      // Every 64-bit integer is printed with "ll" whatever size the directive named.
      MsgFmtAppendFormatted(out, (spec + precision + "ll" + d->conversion).c_str(),
                            (long long)arg->v.signed64);
      break;
   case MSGFMT_ARG_FLOAT64:
      MsgFmtAppendFormatted(out, (spec + precision + d->conversion).c_str(), arg->v.float64);
      break;
   case MSGFMT_ARG_PTR:
      MsgFmtAppendFormatted(out, (spec + "p").c_str(), arg->v.ptr);
      break;
   case MSGFMT_ARG_STRING32:
      MsgFmtAppendFormatted(out, (spec + precision + "ls").c_str(),
                            (const wchar_t *)arg->v.string32);
      break;
   case MSGFMT_ARG_STRING8: {
      const char *text = arg->p != NULL ? arg->p : arg->v.string8;
      std::string shown = text == NULL ? "(null)" : MsgFmtShownText(text);
      // The precision is applied by cutting the shown text to that many bytes here, so the engine
      // receives "%s" with no precision.
      if (d->hasPrecision && shown.size() > (size_t)d->precision) {
         shown.resize((size_t)d->precision);
      }
      MsgFmtAppendFormatted(out, (spec + "s").c_str(), shown.c_str());
      break;
   }
   default:
      return false;
   }
   return !out->failed;
}

// Formats directly from stored arguments. The result is heap memory for the caller to free, and
// *length excludes the terminator. A malformed directive, or a missing or mistyped argument, gives
// NULL.
char *MsgFmt_Asprintf(size_t *length, const char *format, const MsgFmt_Arg *args, int numArgs)
{
   MsgFmtOutput out;
   int next = 0;
   const char *p = format;
   while (*p != '\0') {
      const char *percent = strchr(p, '%');
      if (percent == NULL) {
         out.text.append(p);
         break;
      }
      out.text.append(p, (size_t)(percent - p));
      // A lone '%' at the end is dropped: "50%" yields "50".
      if (percent[1] == '\0') {
         break;
      }
      if (percent[1] == '%') {
         out.text.push_back('%');
         p = percent + 2;
         continue;
      }
      MsgFmtDirective d;
      char unknown;
      if (MsgFmtParseDirective(percent, true, &d, &unknown) != MSGFMT_OK) {
         // Malformed directives fail, but an unrecognised conversion prints its own character, so
         // "%y" gives "y".
         if (unknown == '\0') {
            return NULL;
         }
         /* A character without a conversion of its own prints itself. */
         out.text.push_back(unknown);
         p = d.end;
         continue;
      }
      if (!MsgFmtFormatDirective(&out, &d, args, numArgs, &next)) {
         return NULL;
      }
      p = d.end;
   }
   char *result = (char *)malloc(out.text.size() + 1);
   if (result == NULL) {
      return NULL;
   }
   memcpy(result, out.text.c_str(), out.text.size() + 1);
   if (length != NULL) {
      *length = out.text.size();
   }
   return result;
}
