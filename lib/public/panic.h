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
#include <stdbool.h>

void Panic(const char *format, ...) __attribute__((noreturn, format(printf, 1, 2)));
void Util_ExitImmediately(int status) __attribute__((noreturn));

/* Composes and posts the panic's console message (called by Panic only). */
void Panic_PostUserMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

/*
 * Steps of the panic that belong to modules built above this one. Each
 * module installs its own slots; a step whose slot is empty is skipped.
 * The user message needs at least msgAppend and msgPost.
 */
typedef struct PanicHooks {
   void (*stopThrottling)(void);     /* lift every log output's throttling */
   const char *(*logFilePath)(void); /* path of the log file, or NULL */
   void (*coreDump)(void);           /* leave a core file behind, keep running */
   bool (*msgHasMessages)(void);     /* does this thread hold console messages? */
   void (*msgAppend)(const char *format, ...) __attribute__((format(printf, 1, 2)));
   void (*msgBeforePost)(void); /* the message system's before-post hook */
   void (*msgPost)(unsigned int severity, const char *format, ...)
       __attribute__((format(printf, 2, 3)));
} PanicHooks;

/* Installs every non-NULL slot of hooks, leaving the others as they are;
 * NULL empties every slot. Meant for start-up, before threads exist. */
void Panic_SetHooks(const PanicHooks *hooks);

/* Writes a backtrace of the calling thread through output: a header, one
 * "Backtrace[n]" line per frame, then one "SymBacktrace[n]" line per frame. */
typedef void (*Util_OutputFunc)(void *data, const char *format, ...);
void Util_Backtrace(int bugNr, Util_OutputFunc output, void *data);

/* The source file as its path within the repository, without extension. */
const char *Panic_SourceName(const char *file);

#define VERIFY(cond)                                                                               \
   do {                                                                                            \
      if (__builtin_expect(!(cond), 0)) {                                                          \
         Panic("VERIFY %s:%d\n", Panic_SourceName(__FILE__), __LINE__);                            \
      }                                                                                            \
   } while (0)
#define VERIFY_BUG(bug, cond)                                                                      \
   do {                                                                                            \
      if (__builtin_expect(!(cond), 0)) {                                                          \
         Panic("VERIFY %s:%d bugNr=%d\n", Panic_SourceName(__FILE__), __LINE__, (bug));            \
      }                                                                                            \
   } while (0)
#define NOT_REACHED() Panic("NOT_REACHED %s:%d\n", Panic_SourceName(__FILE__), __LINE__)
#define NOT_IMPLEMENTED() Panic("NOT_IMPLEMENTED %s:%d\n", Panic_SourceName(__FILE__), __LINE__)
#define MEM_ALLOC_FAILED() Panic("MEM_ALLOC %s:%d\n", Panic_SourceName(__FILE__), __LINE__)

/* Debug-only checks compile to nothing in this system's builds. */
#define ASSERT(cond) ((void)0)

#endif
