/*
 * str.h -- bounded string formatting and copying.
 *
 * Every formatted or copied string of the library goes through here: the
 * bounded forms respect the caller's size and cut on a UTF-8 boundary, the
 * allocating forms return heap strings the caller frees with free(3).
 * Formatting uses the library's own printf engine, never the C library's.
 * Sizes count the whole destination buffer, terminating NUL included.
 */
#ifndef PEVO_STR_H
#define PEVO_STR_H

#include <stdarg.h>
#include <stddef.h>

#define PRINTF_LIKE(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))

/*
 * The length when the whole output fits; otherwise -1, with the buffer cut
 * after its last complete UTF-8 character (nothing is written when size is 0).
 */
int Str_Vsnprintf(char *buf, size_t size, const char *format, va_list args);
int Str_Snprintf(char *buf, size_t size, const char *format, ...) PRINTF_LIKE(3, 4);

/* Panics with "<file>:<line> Buffer too small" when the output does not fit. */
#define Str_Sprintf(buf, size, ...) StrSprintfChecked(__FILE__, __LINE__, buf, size, __VA_ARGS__)
int StrSprintfChecked(const char *file, int line, char *buf, size_t size, const char *format, ...)
    PRINTF_LIKE(5, 6);

/* A new heap string, its length stored in *length (may be null); null on failure. */
char *Str_Vasprintf(size_t *length, const char *format, va_list args);
char *Str_Asprintf(size_t *length, const char *format, ...) PRINTF_LIKE(2, 3);
/* As above, but a failure is a VERIFY panic: never null. */
char *Str_SafeVasprintf(size_t *length, const char *format, va_list args);
char *Str_SafeAsprintf(size_t *length, const char *format, ...) PRINTF_LIKE(2, 3);

/*
 * Copy and append with the C library's meaning; each panics with
 * "<file>:<line> Buffer too small" instead of overrunning size. Str_Strncat
 * panics only when neither n nor the source's length keeps the result inside.
 */
#define Str_Strcpy(dst, src, size) StrStrcpyChecked(__FILE__, __LINE__, dst, src, size)
#define Str_Strcat(dst, src, size) StrStrcatChecked(__FILE__, __LINE__, dst, src, size)
#define Str_Strncat(dst, size, src, n) StrStrncatChecked(__FILE__, __LINE__, dst, size, src, n)
char *StrStrcpyChecked(const char *file, int line, char *dst, const char *src, size_t size);
char *StrStrcatChecked(const char *file, int line, char *dst, const char *src, size_t size);
char *StrStrncatChecked(const char *file, int line, char *dst, size_t size, const char *src,
                        size_t n);

/* Index of the first NUL within maxLen bytes, or maxLen. */
size_t Str_Strlen(const char *s, size_t maxLen);
/* ASCII-only case changes in place; other bytes stay. Return s. */
char *Str_ToLower(char *s);
char *Str_ToUpper(char *s);

#endif
