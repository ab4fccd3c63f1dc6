/*
 * bsd_vsnprintf.h -- the library's own printf engine, private to lib/string.
 *
 * Only the string module's formatters call the engine; everyone else formats
 * through str.h. The UTF-8 cut rule lives here because the engine's %s
 * precision and the bounded formatters must cut strings the same way.
 */
#ifndef PEVO_BSD_VSNPRINTF_H
#define PEVO_BSD_VSNPRINTF_H

#include <stdarg.h>
#include <stddef.h>

/*
 * *outbuf not null: bounded mode, at most bufSize - 1 bytes and a NUL are
 * stored (nothing when bufSize is 0). *outbuf null: allocating mode, the
 * engine stores a new heap buffer (freed by the caller) through outbuf.
 * Returns the length of the complete output, or -1 on failure (in which case
 * an allocating call leaves *outbuf null).
 */
int bsd_vsnprintf(char **outbuf, size_t bufSize, const char *format, va_list ap);

/*
 * Where to cut s so that keeping at most k bytes never leaves part of a
 * UTF-8 character behind: k itself, or the start of the incomplete
 * character that straddles k. Reads only s[0] .. s[k - 1].
 */
size_t StrUtf8CutLength(const char *s, size_t k);

#endif
