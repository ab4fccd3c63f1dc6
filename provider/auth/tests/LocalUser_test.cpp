// The local password check over a database of the test's own and hashes made
// here; the real user database is only read.
#include <gtest/gtest.h>

#include <unistd.h>

#include "FakeAccounts.h"
#include "LocalUser.h"
#include "WarnAndPanic.h"

namespace
{

// Hashed freshly in SetUp, so every test run uses new salts.
const char Right[] = "c0rrect horse";
// The phrase the check hashes second on accepted passwords, as the crypts counts below expect.
const char Dummy[] = "pevoa";

class LocalUserTest : public testing::Test
{
protected:
   void SetUp() override
   {
      FakeAccounts::Reset();
      std::string sha512 = FakeAccounts::Hash(Right, "$6$");
      std::string yescrypt = FakeAccounts::Hash(Right, "$y$");
      // rfind(prefix, 0) == 0 means the hash starts with the prefix, so the crypt library made
      // both kinds of hash. Otherwise the test stops here.
      ASSERT_EQ(sha512.rfind("$6$", 0), 0u);
      ASSERT_EQ(yescrypt.rfind("$y$", 0), 0u);
      // The accounts cover an empty passwd field, sha512 and yescrypt shadow hashes, a hash held
      // in the passwd field itself, "x" with no shadow entry, a locked "!" hash, and a non-ASCII
      // UTF-8 name.
      FakeAccounts::accounts = {
          {"open", {"", false, ""}},
          {"shadowed", {"x", true, sha512}},
          {"yes", {"x", true, yescrypt}},
          {"inline", {sha512, false, ""}},
          {"noshadow", {"x", false, ""}},
          {"locked", {"x", true, "!" + sha512}},
          {"caf\xc3\xa9", {"x", true, yescrypt}},
      };
   }
   void TearDown() override { FakeAccounts::Reset(); }
};

TEST_F(LocalUserTest, ThePasswordIsComparedWithTheStoredHash)
{
   struct Case {
      const char *user;
      const char *password;
      bool accepted;
      size_t crypts; // the second one hashes the dummy
   } cases[] = {
       // No password at all lets nobody in, whatever is given.
       {"open", "anything", false, 0},
       {"open", "", false, 0},
       {"shadowed", Right, true, 2},
       {"shadowed", "c0rrect horsE", false, 1},
       {"shadowed", "", false, 1},
       {"yes", Right, true, 2},
       {"yes", "wrong", false, 1},
       {"inline", Right, true, 2},
       {"inline", "x", false, 1},
       {"caf\xc3\xa9", Right, true, 2},
       // Without a shadow entry "x" itself is the hash, which no password matches.
       {"noshadow", "x", false, 1},
       {"noshadow", Right, false, 1},
       {"locked", Right, false, 1},
       {"nobody", Right, false, 0},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.user) + " / " + c.password);
      FakeAccounts::phrases.clear();
      // For valid UTF-8 input the check must write nothing to stderr, whether or not it accepts.
      testing::internal::CaptureStderr();
      LocalUser *user = LocalUser_CheckPasswordIn(&FakeAccounts::Db, c.user, c.password);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(user != nullptr, c.accepted);
      if (user) {
         EXPECT_STREQ(user->account.pw_name, c.user);
         // The account's strings must point into the record's own buffer, not into static storage
         // of the lookup.
         EXPECT_GE(user->account.pw_name, user->buffer);
         EXPECT_LT(user->account.pw_name, user->buffer + user->bufferSize);
      }
      // Refused cases pass null here, which LocalUser_Free accepts.
      LocalUser_Free(user);
      // An empty passwd field and an unknown user are refused without hashing anything.
      ASSERT_EQ(FakeAccounts::phrases.size(), c.crypts);
      if (c.crypts > 0) {
         EXPECT_EQ(FakeAccounts::phrases[0], c.password);
      }
      if (c.crypts > 1) {
         EXPECT_EQ(FakeAccounts::phrases[1], Dummy);
      }
   }
}

TEST_F(LocalUserTest, TextsThatAreNotUtf8AreRefusedBeforeAnyLookup)
{
   struct Case {
      const char *user;
      const char *password;
      const char *warning;
   } cases[] = {
       {"\xff\xfe", Right, "User not in UTF-8\n"},
       {"caf\xe9", Right, "User not in UTF-8\n"},
       {"\xc3\x28", "\xc3\x28", "User not in UTF-8\n"},
       {"shadowed", "\xc3\x28", "Password not in UTF-8\n"},
       {"open", "\xed\xa0\x80", "Password not in UTF-8\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.warning);
      FakeAccounts::lookups = 0;
      testing::internal::CaptureStderr();
      EXPECT_EQ(LocalUser_CheckPasswordIn(&FakeAccounts::Db, c.user, c.password), nullptr);
      // Each invalid input, including the encoded surrogate in the last case, must produce exactly
      // this warning.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
      // No lookup happens, so invalid UTF-8 is refused before the database is touched.
      EXPECT_EQ(FakeAccounts::lookups, 0);
      EXPECT_TRUE(FakeAccounts::phrases.empty());
   }
}

TEST_F(LocalUserTest, AnAccountThatCannotBeReadIsRefused)
{
   // Every lookup error, including a too-small buffer, makes both the lookup and the password
   // check return null without hashing.
   for (int error : {ERANGE, ENOMEM, EIO}) {
      FakeAccounts::lookupError = error;
      EXPECT_EQ(LocalUser_LookupIn(&FakeAccounts::Db, "open"), nullptr);
      EXPECT_EQ(LocalUser_CheckPasswordIn(&FakeAccounts::Db, "open", ""), nullptr);
   }
   EXPECT_TRUE(FakeAccounts::phrases.empty());
}

TEST(LocalUserSystemTest, RecordsHoldTheAccountInTheirOwnBuffer)
{
   long limit = sysconf(_SC_GETPW_R_SIZE_MAX);
   LocalUser *fresh = LocalUser_Alloc();
   // The buffer is four times the system's limit, or 4 × 16384 = 65536 bytes when sysconf reports
   // none.
   EXPECT_EQ(fresh->bufferSize, 4 * uint64_t(limit > 0 ? limit : 16384));
   EXPECT_EQ(fresh->account.pw_name, nullptr);
   LocalUser_Free(fresh);
   LocalUser_Free(nullptr);

   // This reads the real database and expects a root account to exist.
   LocalUser *root = LocalUser_Lookup("root");
   ASSERT_NE(root, nullptr);
   EXPECT_STREQ(root->account.pw_name, "root");
   EXPECT_EQ(root->account.pw_uid, 0u);
   EXPECT_GE(root->account.pw_dir, root->buffer);
   EXPECT_LT(root->account.pw_dir, root->buffer + root->bufferSize);
   LocalUser_Free(root);

   EXPECT_EQ(LocalUser_Lookup("pevo-no-such-user"), nullptr);
   testing::internal::CaptureStderr();
   // An unknown real user is refused silently.
   EXPECT_EQ(LocalUser_CheckPassword("pevo-no-such-user", "secret"), nullptr);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(WarnTest, TheTextGoesToStandardErrorAsItIs)
{
   testing::internal::CaptureStderr();
   Warn_Print("User not in UTF-8\n");
   Warn_Print("%s=%d", "n", 5);
   // No line break is added, and the format is applied.
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "User not in UTF-8\nn=5");
}

} // namespace
