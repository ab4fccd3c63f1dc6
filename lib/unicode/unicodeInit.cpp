/*
 * Once-per-process initialisation of the unicode layer: the codeset layer is
 * set up and the program's arguments and environment are replaced by UTF-8
 * copies. A spin flag guards it because it may race with early threads.
 */
#include "unicode.h"

#include "codeset.h"
#include "panic.h"
#include "str.h"
#include "unicodeInt.h"
#include "util.h"

#include <atomic>
#include <unistd.h>

static std::atomic<int> unicodeInitLock{0};
static std::atomic<bool> unicodeInitialized{false};

static const unsigned UNICODE_INIT_WAIT_US = 250000;

/* UTF-16LE vectors (ending in a null pointer) converted the same way as narrow ones. */
static char **UnicodeAllocWideList(const uint16_t *const *wide, ssize_t count)
{
   if (count < 0) {
      count = 0;
      while (wide[count] != NULL) {
         count++;
      }
      count++;
   }
   char **list = (char **)Util_CheckedCalloc((size_t)count, sizeof *list);
   for (ssize_t i = 0; i < count; i++) {
      list[i] = Unicode_Alloc(wide[i], ENCODING_UTF16LE);
   }
   return list;
}

void UnicodeInitInternal(int argc, const char *icuDataDir, const uint16_t *const *wideArgv,
                         const uint16_t *const *wideEnvp, char ***argv, char ***envp)
{
   int expected = 0;
   while (!unicodeInitLock.compare_exchange_strong(expected, 1)) {
      expected = 0;
      usleep(UNICODE_INIT_WAIT_US);
   }
   if (unicodeInitialized) {
      unicodeInitLock = 0;
      return;
   }

   CodeSet_Init(icuDataDir);

   if (!Unicode_IsEncodingValid(Unicode_GetCurrentEncoding())) {
      char message[1024];
      /* A long name from the environment is cut rather than stopping the program elsewhere. */
      Str_Snprintf(message, sizeof message, "Unsupported local character encoding \"%s\".\n",
                   CodeSet_GetCurrentCodeSet());
      unicodeInitLock = 0;
      Panic("%s", message);
   }

   if (argv != NULL) {
      *argv = wideArgv != NULL ? UnicodeAllocWideList(wideArgv, argc + 1)
                               : Unicode_AllocList(*argv, argc + 1, ENCODING_DEFAULT);
   }
   if (envp != NULL && (wideEnvp != NULL || *envp != NULL)) {
      *envp = wideEnvp != NULL ? UnicodeAllocWideList(wideEnvp, -1)
                               : Unicode_AllocList(*envp, -1, ENCODING_DEFAULT);
   }

   unicodeInitialized = true;
   unicodeInitLock = 0;
}

void Unicode_Init(int argc, char ***argv, char ***envp)
{
   UnicodeInitInternal(argc, NULL, NULL, NULL, argv, envp);
}
