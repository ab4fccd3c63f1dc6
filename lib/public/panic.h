/*
 * panic.h -- the one way the library stops the process on an internal error.
 *
 * Panic writes the reason to standard error and the log, logs a backtrace,
 * has a core written, posts a console message and exits with status 255
 * without running exit handlers. The assertion macros all end in Panic.
 */
#ifndef PEVO_PANIC_H
#define PEVO_PANIC_H

#include <stdarg.h>

void Panic(const char *format, ...) __attribute__((noreturn, format(printf, 1, 2)));
void Util_ExitImmediately(int status) __attribute__((noreturn));

/* The source file as its path within the repository, without extension. */
const char *Panic_SourceName(const char *file);

#define VERIFY(cond)                                                           \
   do {                                                                        \
      if (__builtin_expect(!(cond), 0)) {                                      \
         Panic("VERIFY %s:%d\n", Panic_SourceName(__FILE__), __LINE__);        \
      }                                                                        \
   } while (0)
#define VERIFY_BUG(bug, cond)                                                  \
   do {                                                                        \
      if (__builtin_expect(!(cond), 0)) {                                      \
         Panic("VERIFY %s:%d bugNr=%d\n", Panic_SourceName(__FILE__), __LINE__, (bug)); \
      }                                                                        \
   } while (0)
#define NOT_REACHED() Panic("NOT_REACHED %s:%d\n", Panic_SourceName(__FILE__), __LINE__)
#define NOT_IMPLEMENTED() Panic("NOT_IMPLEMENTED %s:%d\n", Panic_SourceName(__FILE__), __LINE__)
#define MEM_ALLOC_FAILED() Panic("MEM_ALLOC %s:%d\n", Panic_SourceName(__FILE__), __LINE__)

/* Debug-only checks compile to nothing in this system's builds. */
#define ASSERT(cond) ((void)0)

#endif
