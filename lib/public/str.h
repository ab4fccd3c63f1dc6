/*
 * str.h -- bounded string formatting and copying.
 *
 * Every formatted or copied string of the library goes through here: the
 * bounded forms respect the caller's size and cut on a UTF-8 boundary, the
 * allocating forms return heap strings the caller frees.
 */
#ifndef PEVO_STR_H
#define PEVO_STR_H

#include <stdarg.h>
#include <stddef.h>

#define PRINTF_LIKE(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))

int Str_Vsnprintf(char *buf, size_t size, const char *format, va_list args);
int Str_Snprintf(char *buf, size_t size, const char *format, ...) PRINTF_LIKE(3, 4);

/* Panics with "<file>:<line> Buffer too small" when the output does not fit. */
#define Str_Sprintf(buf, size, ...) StrSprintfChecked(__FILE__, __LINE__, buf, size, __VA_ARGS__)
int StrSprintfChecked(const char *file, int line, char *buf, size_t size, const char *format, ...)
   PRINTF_LIKE(5, 6);

char *Str_Vasprintf(size_t *length, const char *format, va_list args);
char *Str_Asprintf(size_t *length, const char *format, ...) PRINTF_LIKE(2, 3);
char *Str_SafeVasprintf(size_t *length, const char *format, va_list args);
char *Str_SafeAsprintf(size_t *length, const char *format, ...) PRINTF_LIKE(2, 3);

#define Str_Strcpy(dst, src, size) StrStrcpyChecked(__FILE__, __LINE__, dst, src, size)
#define Str_Strcat(dst, src, size) StrStrcatChecked(__FILE__, __LINE__, dst, src, size)
#define Str_Strncat(dst, size, src, n) StrStrncatChecked(__FILE__, __LINE__, dst, size, src, n)
char *StrStrcpyChecked(const char *file, int line, char *dst, const char *src, size_t size);
char *StrStrcatChecked(const char *file, int line, char *dst, const char *src, size_t size);
char *StrStrncatChecked(const char *file, int line, char *dst, size_t size, const char *src, size_t n);

size_t Str_Strlen(const char *s, size_t maxLen);
char *Str_ToLower(char *s);
char *Str_ToUpper(char *s);

#endif
