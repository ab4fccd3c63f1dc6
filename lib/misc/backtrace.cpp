/*
 * backtrace.cpp -- the calling thread's stack, as registers and as symbols.
 *
 * Walks with the compiler runtime's unwinder rather than frame pointers, so
 * that frames of code built without them are still found. Two walks: the
 * raw registers first, so that they are out even if symbol lookup fails.
 */
#include "panic.h"

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <unwind.h>

#ifndef __x86_64__
#error "the backtrace reads x86-64 registers"
#endif

#define BACKTRACE_MAX_FRAMES 500
#define BACKTRACE_MAX_SKIPPED 10

/* DWARF register numbers of the callee-saved registers on x86-64. */
enum { DWARF_RBX = 3, DWARF_RBP = 6, DWARF_R12 = 12, DWARF_R13, DWARF_R14, DWARF_R15 };

typedef struct BacktraceWalk {
   uintptr_t cfa;    /* frames below this belong to the walker or are done */
   unsigned printed; /* frames output so far */
   unsigned skipped; /* frames skipped before the first output */
   bool symbolic;
   Util_OutputFunc output;
   void *data;
} BacktraceWalk;

static void BacktracePrintSymbol(BacktraceWalk *walk, uintptr_t cfa, uintptr_t rip)
{
   Dl_info info;
   void *start = _Unwind_FindEnclosingFunction((void *)rip);
   if ((start != NULL && dladdr(start, &info) != 0) || dladdr((void *)rip, &info) != 0) {
      walk->output(walk->data,
                   "SymBacktrace[%u] %016lx rip=%016lx in function %s in object %s loaded at "
                   "%016lx\n",
                   walk->printed, (unsigned long)cfa, (unsigned long)rip, info.dli_sname,
                   info.dli_fname, (unsigned long)info.dli_fbase);
   } else {
      walk->output(walk->data, "SymBacktrace[%u] %016lx rip=%016lx \n", walk->printed,
                   (unsigned long)cfa, (unsigned long)rip);
   }
}

static _Unwind_Reason_Code BacktraceFrame(struct _Unwind_Context *context, void *arg)
{
   BacktraceWalk *walk = (BacktraceWalk *)arg;
   uintptr_t cfa = _Unwind_GetCFA(context);

   if (cfa < walk->cfa || walk->printed >= BACKTRACE_MAX_FRAMES) {
      if (walk->printed == 0 && walk->skipped < BACKTRACE_MAX_SKIPPED) {
         walk->skipped++;
         return _URC_NO_REASON;
      }
      return _URC_END_OF_STACK;
   }
   walk->cfa = cfa + 8;

   uintptr_t rip = _Unwind_GetIP(context);
   if (walk->symbolic) {
      BacktracePrintSymbol(walk, cfa, rip);
   } else {
      walk->output(walk->data,
                   "Backtrace[%u] %016lx rip=%016lx rbx=%016lx rbp=%016lx r12=%016lx "
                   "r13=%016lx r14=%016lx r15=%016lx\n",
                   walk->printed, (unsigned long)cfa, (unsigned long)rip,
                   (unsigned long)_Unwind_GetGR(context, DWARF_RBX),
                   (unsigned long)_Unwind_GetGR(context, DWARF_RBP),
                   (unsigned long)_Unwind_GetGR(context, DWARF_R12),
                   (unsigned long)_Unwind_GetGR(context, DWARF_R13),
                   (unsigned long)_Unwind_GetGR(context, DWARF_R14),
                   (unsigned long)_Unwind_GetGR(context, DWARF_R15));
   }
   walk->printed++;
   return _URC_NO_REASON;
}

/* Not inlined: its own CFA is where the caller's frames begin. */
__attribute__((noinline)) void Util_Backtrace(int bugNr, Util_OutputFunc output, void *data)
{
   if (bugNr != 0) {
      output(data, "Backtrace for bugNr=%d\n", bugNr);
   } else {
      output(data, "Backtrace:\n");
   }

   uintptr_t start = (uintptr_t)__builtin_dwarf_cfa() + 8;
   BacktraceWalk walk = {start, 0, 0, false, output, data};
   _Unwind_Backtrace(BacktraceFrame, &walk);

   walk = {start, 0, 0, true, output, data};
   _Unwind_Backtrace(BacktraceFrame, &walk);
}
