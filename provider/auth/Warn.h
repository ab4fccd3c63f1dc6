/*
 * Warn.h -- the provider's informational output for the base-library code it
 * carries: the text goes to standard error as it is, and nowhere else.
 */
#ifndef PEVO_PROVIDER_AUTH_WARN_H
#define PEVO_PROVIDER_AUTH_WARN_H

#include <stdarg.h>

/* No line break is added; nothing is written when formatting fails. */
void Warn_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Warn_PrintV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

#endif
