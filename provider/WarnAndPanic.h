// The provider's own ends of the base library's reporting: the library code the
// provider carries warns and panics through these, and in this process both
// write to standard error only (the daemon's log output and core dumps are not
// part of the provider). Panic itself is declared by the base library (panic.h).
#pragma once

#include <stdarg.h>

#include "panic.h"

// Writes the formatted text as it is: callers end it with a line break. A text
// that cannot be formatted is dropped.
void Warn_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Warn_PrintV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
