/*
 * sslTrampolines.cpp -- the slots behind every OpenSSL call of the library.
 *
 * Owns one slot per trampoline and the handles of the OpenSSL libraries the
 * loader opened (kept for the life of the process, since the slots point
 * into them). The slots are written at start-up and only read afterwards.
 */
#include "sslTrampolines.h"

#include "log.h"
#include "panic.h"

#include <dlfcn.h>
#include <string.h>

enum SSLTrampolineSlotIndex {
#define SSL_TRAMPOLINE_SLOT(result, name, params, args) SSL_SLOT_##name,
   SSL_TRAMPOLINES(SSL_TRAMPOLINE_SLOT)
#undef SSL_TRAMPOLINE_SLOT
       SSL_TRAMPOLINE_COUNT
};

static const char *const sslTrampolineNames[SSL_TRAMPOLINE_COUNT] = {
#define SSL_TRAMPOLINE_NAME(result, name, params, args) #name,
    SSL_TRAMPOLINES(SSL_TRAMPOLINE_NAME)
#undef SSL_TRAMPOLINE_NAME
};

static void *sslTrampolineSlots[SSL_TRAMPOLINE_COUNT];

static void SSLTrampolineUnset(const char *name) __attribute__((noreturn, cold));

static void SSLTrampolineUnset(const char *name)
{
   Panic("SSL wrapper: invoked uninitialized function %s!\n", name);
}

/*
 * The real function returns straight to the trampoline's caller: the call
 * through the slot is the trampoline's last act, so the compiler makes it a
 * jump and the caller's arguments stay where they are.
 */
#define SSL_TRAMPOLINE_DEFINE(result, name, params, args)                                          \
   extern "C" result __wrap_##name params                                                          \
   {                                                                                               \
      typedef result(*Function) params;                                                            \
      Function function = (Function)sslTrampolineSlots[SSL_SLOT_##name];                           \
      if (__builtin_expect(function == NULL, 0)) {                                                 \
         SSLTrampolineUnset(#name);                                                                \
      }                                                                                            \
      return function args;                                                                        \
   }
SSL_TRAMPOLINES(SSL_TRAMPOLINE_DEFINE)
#undef SSL_TRAMPOLINE_DEFINE

static int SSLTrampolineIndex(const char *name)
{
   for (int i = 0; i < SSL_TRAMPOLINE_COUNT; i++) {
      if (strcmp(sslTrampolineNames[i], name) == 0) {
         return i;
      }
   }
   return -1;
}

void *SSLTrampoline_GetSlot(const char *name)
{
   int i = SSLTrampolineIndex(name);
   return i < 0 ? NULL : sslTrampolineSlots[i];
}

bool SSLTrampoline_SetSlot(const char *name, void *function)
{
   int i = SSLTrampolineIndex(name);
   if (i < 0) {
      return false;
   }
   sslTrampolineSlots[i] = function;
   return true;
}

void SSLTrampoline_ClearSlots(void)
{
   memset(sslTrampolineSlots, 0, sizeof sslTrampolineSlots);
}

/*
 * The installed OpenSSL has its own locking and no locking callback; the
 * name survives only as a macro that answers "none", which this reproduces.
 */
static SSLLockingFn SSLTrampolineNoLockingCallback(void)
{
   return NULL;
}

/* Names the installed OpenSSL exports under another name with the same calling form. */
static const struct {
   const char *name;
   const char *symbol;
} sslTrampolineRenames[] = {
    {"ASN1_STRING_data", "ASN1_STRING_get0_data"},
    {"SSLv23_method", "TLS_method"},
    {"X509_STORE_CTX_get_chain", "X509_STORE_CTX_get0_chain"},
    {"X509_STORE_get_by_subject", "X509_STORE_CTX_get_by_subject"},
    {"sk_num", "OPENSSL_sk_num"},
    {"sk_pop_free", "OPENSSL_sk_pop_free"},
    {"sk_value", "OPENSSL_sk_value"},
};

static const char *const sslTrampolineLibraries[] = {"libssl.so.3", "libcrypto.so.3"};
static void *sslTrampolineHandles[2];

static const char *SSLTrampolineSymbol(const char *name)
{
   for (const auto &rename : sslTrampolineRenames) {
      if (strcmp(rename.name, name) == 0) {
         return rename.symbol;
      }
   }
   return name;
}

bool SSLTrampoline_Load(void)
{
   for (int lib = 0; lib < 2; lib++) {
      if (sslTrampolineHandles[lib] == NULL) {
         sslTrampolineHandles[lib] = dlopen(sslTrampolineLibraries[lib], RTLD_NOW | RTLD_GLOBAL);
      }
      if (sslTrampolineHandles[lib] == NULL) {
         Log_Warning("SSL wrapper: cannot load %s: %s\n", sslTrampolineLibraries[lib], dlerror());
         return false;
      }
   }

   bool complete = true;
   for (int i = 0; i < SSL_TRAMPOLINE_COUNT; i++) {
      const char *name = sslTrampolineNames[i];
      void *function = NULL;
      if (i == SSL_SLOT_CRYPTO_get_locking_callback) {
         function = (void *)SSLTrampolineNoLockingCallback;
      } else {
         const char *symbol = SSLTrampolineSymbol(name);
         for (int lib = 0; lib < 2 && function == NULL; lib++) {
            function = dlsym(sslTrampolineHandles[lib], symbol);
         }
      }
      if (function == NULL) {
         Log_Warning("SSL wrapper: cannot find %s in the OpenSSL libraries\n", name);
         complete = false;
      }
      sslTrampolineSlots[i] = function;
   }
   return complete;
}
