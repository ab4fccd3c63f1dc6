/*
 * msgfmt.h -- message formats whose arguments are collected for later.
 *
 * MsgFmt_GetArgs parses a printf-style format, works out each argument's
 * type and copies the arguments out of a va_list into an array (strings are
 * copied); MsgFmt_Asprintf formats a message from such an array.
 */
#ifndef PEVO_MSGFMT_H
#define PEVO_MSGFMT_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef enum MsgFmt_ArgType {
   MSGFMT_ARG_INVALID = 0, /* a gap */
   MSGFMT_ARG_INT32 = 1,
   MSGFMT_ARG_INT64 = 2,
   MSGFMT_ARG_PTR = 4,
   MSGFMT_ARG_FLOAT64 = 5,
   MSGFMT_ARG_STRING8 = 6,
   MSGFMT_ARG_STRING32 = 8, /* 32-bit code units */
   MSGFMT_ARG_ERRNO = 9,    /* a string that is a known errno text */
} MsgFmt_ArgType;

#define MSGFMT_ERROR_ERRNO 1

typedef struct MsgFmt_Arg {
   int32_t type;
   union {
      int32_t signed32;
      int64_t signed64;
      double float64;
      void *ptr;
      char *string8;     /* owned copy */
      int32_t *string32; /* owned copy */
   } v;
   struct {
      int32_t type; /* MSGFMT_ERROR_ERRNO for an errno argument */
      int32_t number;
   } e;
   const char *p; /* when set, %s prints this instead of the value */
} MsgFmt_Arg;

/*
 * True with the array (NULL args frees it) and its count; false with no
 * array and a heap error text in *error, which the caller frees.
 */
bool MsgFmt_GetArgs(const char *format, va_list va, MsgFmt_Arg **args, int *numArgs, char **error);
void MsgFmt_FreeArgs(MsgFmt_Arg *args, int numArgs);
/* A new heap string, or NULL on any formatting error. */
char *MsgFmt_Asprintf(size_t *length, const char *format, const MsgFmt_Arg *args, int numArgs);

#endif
