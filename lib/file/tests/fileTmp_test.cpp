// The safe temporary directory: found under TMPDIR, private to the caller,
// and never an existing directory that someone else could use.
#include "file.h"
#include "../fileInt.h"

#include "LogToStderr.h"
#include "ScopedEnv.h"
#include "Take.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using PevoTest::Take;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// Falls back to "uid_" plus the numeric effective uid when no password entry exists, so the
// expected directory name can still be built.
std::string UserName()
{
   struct passwd *pw = getpwuid(geteuid());
   return pw != nullptr ? pw->pw_name : "uid_" + std::to_string(geteuid());
}

// Points TMPDIR at base_ and the system temporary directory at fallback_, so every directory the
// library makes lands inside one of the two test directories.
class SafeTmpDir : public PevoTest::StderrLogTest
{
protected:
   void SetUp() override
   {
      StderrLogTest::SetUp();
      // Whatever happens, nothing is made in the real /tmp.
      FileSetSystemTmpDirForTest(fallback_.path().c_str());
   }
   // Clears the redirection before the base teardown, undoing SetUp in reverse order.
   void TearDown() override
   {
      FileSetSystemTmpDirForTest(nullptr);
      StderrLogTest::TearDown();
   }

   // Builds the expected shared directory path, korvel-<user>, inside the given directory.
   std::string Shared(const TempDir &dir) const { return dir.File("korvel-" + UserName()); }

   TempDir base_;
   TempDir fallback_;

private:
   // Declared after base_ because members are initialized in declaration order, so base_ already
   // exists when its path is read here.
   PevoTest::ScopedEnv tmpDir_{"TMPDIR", base_.path().c_str()};
};

TEST_F(SafeTmpDir, IsKorvelAndTheUserUnderTmpdirWithMode0700)
{
   std::string path = Take(File_GetSafeTmpDir(true));
   EXPECT_EQ(path, Shared(base_));
   struct stat st;
   // lstat rather than stat, so a symbolic link is reported as a link and cannot pass as the
   // directory itself.
   ASSERT_EQ(lstat(path.c_str(), &st), 0);
   EXPECT_TRUE(S_ISDIR(st.st_mode));
   // Masking with 07777 keeps the setuid, setgid and sticky bits, so only exactly 0700 passes.
   EXPECT_EQ(st.st_mode & 07777, 0700u);
   EXPECT_EQ(st.st_uid, geteuid());

   // A second call gives the same directory, made again if it vanished.
   rmdir(path.c_str());
   EXPECT_EQ(Take(File_GetSafeTmpDir(true)), path);
   EXPECT_EQ(lstat(path.c_str(), &st), 0);
}

TEST_F(SafeTmpDir, TmpdirThatIsNoDirectoryFallsThroughToTheSystemDirectory)
{
   WriteFile(base_.File("file"), "");
   // TMPDIR now names a regular file, so the library has to skip it and use the redirected system
   // directory.
   setenv("TMPDIR", base_.File("file").c_str(), 1);
   EXPECT_EQ(Take(File_GetSafeTmpDir(true)), Shared(fallback_));
}

TEST_F(SafeTmpDir, UnsafeExistingDirectoriesAreRefused)
{
   struct Case {
      const char *what;
      void (*spoil)(const std::string &path);
   } const cases[] = {
       {"mode 0755", [](const std::string &p) { chmod(p.c_str(), 0755); }},
       {"another owner", [](const std::string &p) { chown(p.c_str(), 12345, 12345); }},
       {"a link to a good directory",
        [](const std::string &p) {
           std::string real = p + "-real";
           rmdir(p.c_str());
           mkdir(real.c_str(), 0700);
           symlink(real.c_str(), p.c_str());
        }},
       {"a file",
        [](const std::string &p) {
           rmdir(p.c_str());
           WriteFile(p, "");
        }},
   };
   // Every case is skipped without root, not only the chown one.
   if (geteuid() != 0) {
      GTEST_SKIP() << "giving a directory to another owner needs root";
   }
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // The previous case left TMPDIR at its own directory; it is pointed back at base_ before
      // this case's directory is made.
      setenv("TMPDIR", base_.path().c_str(), 1);
      // A fresh base per case, so no case meets the spoiled or numbered directories left by the
      // one before.
      TempDir base;
      setenv("TMPDIR", base.path().c_str(), 1);
      std::string shared = Shared(base);
      // Made safe first, so each spoil function changes exactly one property of an otherwise good
      // directory.
      mkdir(shared.c_str(), 0700);
      c.spoil(shared);

      std::string found = Take(File_GetSafeTmpDir(true));
      EXPECT_NE(found, shared);
      // The refused name is not reused; a sibling named shared-<suffix> is made instead.
      EXPECT_THAT(found, ::testing::StartsWith(shared + "-"));
      struct stat st;
      ASSERT_EQ(lstat(found.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);

      // Once made, a numbered directory that is still safe is found again.
      EXPECT_EQ(Take(File_GetSafeTmpDir(true)), found);
   }
}

TEST_F(SafeTmpDir, AnExistingSafeNumberedDirectoryIsReused)
{
   std::string shared = Shared(base_);
   // Mode 0755 makes the plain name unsafe, so the search moves on to numbered names and finds the
   // prepared safe one.
   mkdir(shared.c_str(), 0755);
   std::string numbered = shared + "-77";
   mkdir(numbered.c_str(), 0700);
   EXPECT_EQ(Take(File_GetSafeTmpDir(true)), numbered);
}

TEST_F(SafeTmpDir, PerProcessDirectoryCarriesThePid)
{
   // With its second argument true the name gains _<pid> after the user name, still followed by a
   // '-' suffix.
   std::string path = Take(FileGetSafeTmpDir(true, true));
   EXPECT_THAT(path, ::testing::StartsWith(base_.File("korvel-" + UserName() + "_" +
                                                      std::to_string(getpid()) + "-")));
   EXPECT_TRUE(File_IsDirectory(path.c_str()));
}

} // namespace
