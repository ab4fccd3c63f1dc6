/*
 * panic.cpp -- stopping the process on an internal error.
 *
 * Owns the panic counter and the hook table through which the log, the core
 * dump and the console messages take part in a panic without this module
 * depending on them.
 */
#include "panic.h"

#include "log.h"
#include "product.h"
#include "str.h"
#include "util.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#define PANIC_MESSAGE_SIZE 1024
#define PANIC_BACKTRACE_LINE_SIZE 509
#define MSG_SEVERITY_ERROR 3

/* A plain counter: two threads panicking at once may both run the first
 * sequence, and whichever reaches the exit first ends the process. */
static uint32_t panicCount;
static PanicHooks panicHooks;

/* Fixed switches of the library, both on in this system. */
static const bool panicDumpCore = true;
static const bool panicPostMessage = true;

void Panic_SetHooks(const PanicHooks *hooks)
{
   if (hooks == NULL) {
      memset(&panicHooks, 0, sizeof panicHooks);
      return;
   }
#define PANIC_INSTALL(slot)                                                                        \
   if (hooks->slot != NULL) {                                                                      \
      panicHooks.slot = hooks->slot;                                                               \
   }
   PANIC_INSTALL(stopThrottling);
   PANIC_INSTALL(logFilePath);
   PANIC_INSTALL(coreDump);
   PANIC_INSTALL(msgHasMessages);
   PANIC_INSTALL(msgAppend);
   PANIC_INSTALL(msgBeforePost);
   PANIC_INSTALL(msgPost);
#undef PANIC_INSTALL
}

/* Plain write(2): stdio could be the very thing whose lock is held. */
static void PanicWriteStderr(const char *text)
{
   size_t len = strlen(text);
   while (len > 0) {
      ssize_t n = write(STDERR_FILENO, text, len);
      if (n < 0 && errno == EINTR) {
         continue;
      }
      if (n <= 0) {
         return;
      }
      text += n;
      len -= (size_t)n;
   }
}

static void PanicLogBacktraceLine(void *data, const char *format, ...)
{
   char line[PANIC_BACKTRACE_LINE_SIZE + 1]; /* one more for an added newline */
   va_list args;
   va_start(args, format);
   Str_Vsnprintf(line, PANIC_BACKTRACE_LINE_SIZE, format, args);
   va_end(args);
   size_t len = strlen(line);
   if (len == 0 || line[len - 1] != '\n') {
      line[len] = '\n';
      line[len + 1] = '\0';
   }
   Log_Info("%s", line);
}

/* Weak: the API provider carries this library but reports its faults through a
 * Panic of its own, which only writes the reason and exits. */
__attribute__((weak)) void Panic(const char *format, ...)
{
   char message[PANIC_MESSAGE_SIZE];
   va_list args;
   va_start(args, format);
   /* A longer message is cut after its last whole UTF-8 character. */
   Str_Vsnprintf(message, sizeof message, format, args);
   va_end(args);

   /* First, so the reason survives a log or message system that is the cause. */
   PanicWriteStderr(message);

   uint32_t n = panicCount++;
   if (n == 0) {
      if (panicHooks.stopThrottling != NULL) {
         panicHooks.stopThrottling();
      }
      Log_Info("PANIC: %s", message);
      Util_Backtrace(0, PanicLogBacktraceLine, NULL);
      if (panicDumpCore && panicHooks.coreDump != NULL) {
         panicHooks.coreDump();
      }
      if (panicPostMessage) {
         Panic_PostUserMessage("%s", message);
      }
      Log_Info("Exiting\n");
      Util_ExitImmediately(255);
   }
   if (n == 1) {
      Log_Info("PANIC: %s", message);
      Log_Info("Panic loop\n");
   }
   PanicWriteStderr("Panic loop\n");
   Util_ExitImmediately(1);
}

void Util_ExitImmediately(int status)
{
   _exit(status);
}

void Panic_PostUserMessage(const char *format, ...)
{
   if (panicHooks.msgAppend == NULL || panicHooks.msgPost == NULL) {
      return;
   }
   char message[PANIC_MESSAGE_SIZE];
   va_list args;
   va_start(args, format);
   Str_Vsnprintf(message, sizeof message, format, args);
   va_end(args);

   bool earlier = panicHooks.msgHasMessages != NULL && panicHooks.msgHasMessages();
   panicHooks.msgAppend("@&!*@*@(msg.log.error.unrecoverable)%s%s unrecoverable error: (%s)\n%s",
                        earlier ? "\n" : "", Product_GetName(), Util_GetDefaultThreadName(),
                        message);
   const char *logPath = panicHooks.logFilePath != NULL ? panicHooks.logFilePath() : NULL;
   if (logPath != NULL) {
      panicHooks.msgAppend("@&!*@*@(msg.panic.haveLog)A log file is available in \"%s\".  ",
                           logPath);
   }
   panicHooks.msgAppend("@&!*@*@(msg.panic.requestSupport.withoutLog)You can request support.  ");
   if (Product_IsPresent(PRODUCT_DESKTOP)) {
      panicHooks.msgAppend("@&!*@*@(msg.panic.collectSupport.helpMenu)To collect data to submit "
                           "for support, choose \"Collect Support Data\" from the Help menu, "
                           "or run the support script directly.\n");
   } else {
      panicHooks.msgAppend("@&!*@*@(msg.panic.collectSupport.script)To collect data to submit "
                           "for support, run the support script.\n");
   }
   if (panicHooks.msgBeforePost != NULL) {
      panicHooks.msgBeforePost();
   }
   panicHooks.msgPost(MSG_SEVERITY_ERROR,
                      "@&!*@*@(msg.panic.response)We will respond on the basis of your support "
                      "entitlement.\n");
}

/*
 * The build strips the repository root from __FILE__ (-fmacro-prefix-map);
 * only the extension is left to cut, into a per-thread buffer so that two
 * threads failing at once do not share one.
 */
const char *Panic_SourceName(const char *file)
{
   static __thread char name[256];
   const char *base = strrchr(file, '/');
   const char *dot = strrchr(base != NULL ? base : file, '.');
   if (dot == NULL) {
      return file;
   }
   size_t len = (size_t)(dot - file);
   if (len >= sizeof name) {
      len = sizeof name - 1;
   }
   memcpy(name, file, len);
   name[len] = '\0';
   return name;
}
