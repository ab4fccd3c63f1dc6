// The OpenSSL trampolines: an empty slot stops the process naming the
// function, a filled slot sees the caller's arguments and hands back its
// result, and the loader fills every slot from the installed OpenSSL.
#include "sslTrampolines.h"

#include "NoCoreDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

namespace
{

// Puts a fake in one slot for the life of the object.
class SlotOverride
{
public:
   // The slot's current contents are saved before the fake goes in, so the destructor can put them
   // back. A rejected name is reported as a test failure, yet the destructor still writes the
   // saved value back.
   SlotOverride(const char *name, void *function) : name_(name), saved_(SSLTrampoline_GetSlot(name))
   {
      EXPECT_TRUE(SSLTrampoline_SetSlot(name, function));
   }
   // Restoring on destruction keeps a fake from leaking into later cases or tests. The result of
   // this second SSLTrampoline_SetSlot is not checked.
   ~SlotOverride() { SSLTrampoline_SetSlot(name_, saved_); }

private:
   const char *name_;
   void *saved_;
};

// This record is shared by every fake, and each fake overwrites it on each call. The forwarding
// test resets it before each call, so calls counts only what that one trampoline call reached.
struct Seen {
   std::string args;
   int calls = 0;
} seen;

int FakeRead(SSL *s, void *buf, int num)
{
   seen.calls++;
   // Pointers are rendered as decimal integers, so the (SSL *)0x1000 passed in the first case
   // shows up as 4096 in the expected text.
   seen.args = std::to_string((uintptr_t)s) + "," + std::to_string((uintptr_t)buf) + "," +
               std::to_string(num);
   return -7;
}

long FakeCtrl(SSL *s, int cmd, long larg, void *parg)
{
   seen.calls++;
   seen.args = std::to_string((uintptr_t)s) + "," + std::to_string(cmd) + "," +
               std::to_string(larg) + "," + std::to_string((uintptr_t)parg);
   // The result is wider than 32 bits, so a trampoline that narrowed a long result on its way back
   // would no longer compare equal.
   return 0x123456789abL;
}

int FakeCheckHost(X509 *x, const char *name, size_t length, unsigned int flags, char **peer)
{
   seen.calls++;
   seen.args = std::to_string((uintptr_t)x) + "," + name + "," + std::to_string(length) + "," +
               std::to_string(flags) + "," + std::to_string((uintptr_t)peer);
   return 1;
}

int FakeExNewIndex(int classIndex, long argl, void *argp, CRYPTO_EX_new *newFn,
                   CRYPTO_EX_dup *dupFn, CRYPTO_EX_free *freeFn)
{
   seen.calls++;
   seen.args = std::to_string(classIndex) + "," + std::to_string(argl) + "," +
               std::to_string((uintptr_t)argp) + "," + std::to_string((uintptr_t)newFn) + "," +
               std::to_string((uintptr_t)dupFn) + "," + std::to_string((uintptr_t)freeFn);
   return 42;
}

void FakeClearError(void)
{
   seen.calls++;
   seen.args = "none";
}

const char *FakeErrorString(long error)
{
   seen.calls++;
   seen.args = std::to_string(error);
   return "fake text";
}

struct ForwardCase {
   const char *name;
   void *fake;
   std::function<std::string()> call; // makes the call, renders its result
   std::string expectedArgs;
   std::string expectedResult;
};

TEST(SSLTrampolines, FilledSlotReceivesTheArgumentsAndItsResultComesBack)
{
   // The expected argument strings are the decimal forms of the hex pointers, for example 0x10→16,
   // 0x30→48, 0x40→64, 0x50→80 and 0x60→96. The 0x70, 0x80 and 0x90 in the ex-index case become
   // 112, 128 and 144.
   const ForwardCase cases[] = {
       {"SSL_read", (void *)FakeRead,
        [] { return std::to_string(__wrap_SSL_read((SSL *)0x1000, (void *)0x2000, 512)); },
        "4096,8192,512", "-7"},
       {"SSL_ctrl", (void *)FakeCtrl,
        [] { return std::to_string(__wrap_SSL_ctrl((SSL *)0x10, 55, -3L, (void *)0x30)); },
        "16,55,-3,48", std::to_string(0x123456789abL)},
       {"X509_check_host", (void *)FakeCheckHost,
        [] {
           return std::to_string(
               __wrap_X509_check_host((X509 *)0x40, "host.example", 12, 0x5u, (char **)0x50));
        },
        "64,host.example,12,5,80", "1"},
       {"CRYPTO_get_ex_new_index", (void *)FakeExNewIndex,
        [] {
           return std::to_string(
               __wrap_CRYPTO_get_ex_new_index(0, 9L, (void *)0x60, (CRYPTO_EX_new *)0x70,
                                              (CRYPTO_EX_dup *)0x80, (CRYPTO_EX_free *)0x90));
        },
        "0,9,96,112,128,144", "42"},
       {"ERR_clear_error", (void *)FakeClearError,
        [] {
           __wrap_ERR_clear_error();
           return std::string("void");
        },
        "none", "void"},
       {"X509_verify_cert_error_string", (void *)FakeErrorString,
        [] { return std::string(__wrap_X509_verify_cert_error_string(23)); }, "23", "fake text"},
   };
   for (const ForwardCase &c : cases) {
      SCOPED_TRACE(c.name);
      // The override lives inside the loop body, so each case's slot is restored at the end of its
      // iteration, before the next case fills a slot of its own.
      SlotOverride fake(c.name, c.fake);
      // The reset comes after the override is installed, so the counted call and the recorded
      // arguments come only from c.call().
      seen = Seen();
      EXPECT_EQ(c.expectedResult, c.call());
      EXPECT_EQ(1, seen.calls);
      EXPECT_EQ(c.expectedArgs, seen.args);
   }
}

TEST(SSLTrampolines, EmptySlotStopsTheProcessNamingTheFunction)
{
   // The "threadsafe" style runs the death-test body in a freshly re-executed copy of the test
   // binary, not in a plain fork of the current process.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const struct {
      const char *name;
      std::function<void()> call;
   } cases[] = {
       {"SSL_read", [] { __wrap_SSL_read(NULL, NULL, 0); }},
       {"X509_STORE_CTX_get_chain", [] { __wrap_X509_STORE_CTX_get_chain(NULL); }},
       {"ERR_clear_error", [] { __wrap_ERR_clear_error(); }},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      std::string message =
          std::string("SSL wrapper: invoked uninitialized function ") + c.name + "!\n";
      // In the child, every slot is emptied first, so the call is sure to hit an empty slot. The
      // child must then exit with status 255 and put the message naming that function on stderr,
      // which is what HasSubstr is matched against.
      EXPECT_EXIT(
          {
             PevoTest::NoCoreDump();
             SSLTrampoline_ClearSlots();
             c.call();
          },
          testing::ExitedWithCode(255), testing::HasSubstr(message));
   }
}

TEST(SSLTrampolines, OnlyKnownNamesHaveSlots)
{
   // Slots are looked up by the plain OpenSSL name: an unknown name is refused and has no slot,
   // and the "__wrap_" form of a real name is refused too.
   EXPECT_FALSE(SSLTrampoline_SetSlot("SSL_no_such_function", (void *)FakeRead));
   EXPECT_EQ(nullptr, SSLTrampoline_GetSlot("SSL_no_such_function"));
   EXPECT_FALSE(SSLTrampoline_SetSlot("__wrap_SSL_read", (void *)FakeRead));
}

TEST(SSLTrampolines, LoaderFillsEverySlotWithTheInstalledOpenSSL)
{
   // Clearing first means every non-null slot and every working call below must come from
   // SSLTrampoline_Load itself.
   SSLTrampoline_ClearSlots();
   ASSERT_TRUE(SSLTrampoline_Load());

   // Names kept only as macros by the installed OpenSSL reach their replacements.
   EXPECT_NE(nullptr, SSLTrampoline_GetSlot("sk_num"));
   EXPECT_NE(nullptr, SSLTrampoline_GetSlot("X509_STORE_CTX_get_chain"));
   EXPECT_NE(nullptr, __wrap_SSLv23_method());
   EXPECT_EQ(nullptr, __wrap_CRYPTO_get_locking_callback());
   // Getting OpenSSL's own text for this code back through the trampoline shows the slot reached
   // the installed library rather than a fake.
   EXPECT_STREQ("certificate has expired", __wrap_X509_verify_cert_error_string(10));

   // A memory BIO round trip goes through four loaded slots: writing 5 bytes must return 5, and
   // the free must return 1.
   BIO *bio = __wrap_BIO_new(__wrap_BIO_s_mem());
   ASSERT_NE(nullptr, bio);
   EXPECT_EQ(5, __wrap_BIO_write(bio, "hello", 5));
   EXPECT_EQ(1, __wrap_BIO_free(bio));
}

} // namespace
