// Path strings, full paths, listing and walking directories.
#include "file.h"

#include "LogCapture.h"
#include "LogToStderr.h"
#include "Take.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <errno.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using PevoTest::Take;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// These tests check the file module's path helpers, working each through tables of inputs and
// expected outputs. Full-path resolution is checked against a temporary directory holding a real
// subdirectory and a symlink to it, with expected results built on that directory's canonical
// path. Tests that change the working directory save it first and restore it at the end. The
// Directory fixture covers listing and walking directories, with their error results and how names
// that are not valid UTF-8 are handled.
TEST(FilePath, SplitPath)
{
   // Each row holds the input, the expected directory part and the expected base part. "/x"
   // expects an empty directory here, while SplitName gives "/" for the same input.
   struct Case {
      const char *path, *dir, *base;
   } const cases[] = {
       {"/var/log//app.log", "/var/log", "app.log"},
       {"app.log", "", "app.log"},
       {"/x", "", "x"},
       {"a/b/", "a/b", ""},
       {"", "", ""},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.path);
      char *dir = nullptr;
      char *base = nullptr;
      File_SplitPath(c.path, &dir, &base);
      EXPECT_EQ(Take(dir), c.dir);
      EXPECT_EQ(Take(base), c.base);
   }
}

TEST(FilePath, SplitName)
{
   // SplitName keeps the trailing separator on the directory ("/var/log/" against SplitPath's
   // "/var/log"), and the volume is expected to be empty for every row.
   struct Case {
      const char *path, *dir, *base;
   } const cases[] = {
       {"/var/log/app.log", "/var/log/", "app.log"},
       {"app.log", "", "app.log"},
       {"/x", "/", "x"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.path);
      char *volume = nullptr;
      char *dir = nullptr;
      char *base = nullptr;
      File_SplitName(c.path, &volume, &dir, &base);
      EXPECT_EQ(Take(volume), "");
      EXPECT_EQ(Take(dir), c.dir);
      EXPECT_EQ(Take(base), c.base);
   }
}

TEST(FilePath, StripTrailingSlashesAndJoin)
{
   struct Strip {
      const char *path, *result;
   } const strips[] = {{"/", ""}, {"/a/b//", "/a/b"}, {"/a/b", "/a/b"}, {"a", "a"}, {"", ""}};
   for (const Strip &c : strips) {
      EXPECT_EQ(Take(File_StripTrailingSlashes(c.path)), c.result) << c.path;
   }
   struct Join {
      const char *dir, *name, *result;
   } const joins[] = {
       {"/", "//x", "/x"}, {"/a//", "b", "/a/b"}, {"a", "/b/c", "a/b/c"}, {"", "x", "/x"}};
   for (const Join &c : joins) {
      EXPECT_EQ(Take(File_PathJoin(c.dir, c.name)), c.result) << c.dir << " + " << c.name;
   }
   EXPECT_TRUE(File_IsFullPath("/a"));
   EXPECT_FALSE(File_IsFullPath("a"));
   // A null path is accepted and reported as not full.
   EXPECT_FALSE(File_IsFullPath(nullptr));
}

TEST(FilePath, FullPathResolvesWhatExistsAndKeepsTheRest)
{
   TempDir dir;
   // The temporary directory's own path may pass through links, so expectations are built on its
   // canonical form.
   char *realBase = realpath(dir.path().c_str(), nullptr);
   std::string base = realBase;
   free(realBase);
   mkdir(dir.File("real").c_str(), 0700);
   symlink(dir.File("real").c_str(), dir.File("link").c_str());

   // The link is followed and the trailing "/./" disappears, leaving the real directory with no
   // trailing slash.
   EXPECT_EQ(Take(File_GetFullPath((dir.path() + "/link/./").c_str())), base + "/real");
   // realpath gives up on the missing x, so the rest stays as written.
   EXPECT_EQ(Take(File_GetFullPath((dir.path() + "/link/x/../y").c_str())), base + "/real/x/../y");
   EXPECT_EQ(Take(File_GetFullPath((dir.path() + "/link/not/yet/there.log").c_str())),
             base + "/real/not/yet/there.log");

   // getcwd with a null buffer allocates the result, which is freed after the working directory
   // has been restored.
   char *savedCwd = getcwd(nullptr, 0);
   ASSERT_EQ(chdir(dir.File("link").c_str()), 0);
   EXPECT_EQ(Take(File_GetFullPath("missing/deeper/file")), base + "/real/missing/deeper/file");
   // Both null and the empty string resolve to the working directory, which is the link's target.
   EXPECT_EQ(Take(File_GetFullPath(nullptr)), base + "/real");
   EXPECT_EQ(Take(File_GetFullPath("")), base + "/real");
   ASSERT_EQ(chdir(savedCwd), 0);
   free(savedCwd);
}

TEST(FilePath, CwdFollowsTheWorkingDirectory)
{
   TempDir dir;
   char *realBase = realpath(dir.path().c_str(), nullptr);
   char *savedCwd = getcwd(nullptr, 0);
   ASSERT_EQ(chdir(dir.path().c_str()), 0);
   EXPECT_EQ(Take(File_Cwd(nullptr)), std::string(realBase));
   ASSERT_EQ(chdir(savedCwd), 0);
   free(savedCwd);
   free(realBase);
}

class Directory : public PevoTest::StderrLogTest
{
protected:
   // Each taken name is copied into the vector, and then only the array itself is freed. Sorting
   // makes comparisons independent of directory order. A count of -1 skips the loop.
   static std::vector<std::string> List(const std::string &path, int *count)
   {
      char **names = nullptr;
      *count = File_ListDirectory(path.c_str(), &names);
      std::vector<std::string> out;
      for (int i = 0; i < *count; i++) {
         out.push_back(Take(names[i]));
      }
      free(names);
      std::sort(out.begin(), out.end());
      return out;
   }
};

TEST_F(Directory, EmptyDirectoryListsNothingAndGivesNoArray)
{
   TempDir dir;
   // Seeding names with its own address, a non-null value, proves that the call actively stores
   // null for an empty directory.
   char **names = (char **)&names;
   EXPECT_EQ(File_ListDirectory(dir.path().c_str(), &names), 0);
   EXPECT_EQ(names, nullptr);
}

TEST_F(Directory, ListsEveryNameButDotAndDotDot)
{
   TempDir dir;
   WriteFile(dir.File("a"), "");
   WriteFile(dir.File(".hidden"), "");
   mkdir(dir.File("sub").c_str(), 0700);
   int count;
   EXPECT_THAT(List(dir.path(), &count), ::testing::ElementsAre(".hidden", "a", "sub"));
   EXPECT_EQ(count, 3);
   // A null output pointer still returns the count.
   EXPECT_EQ(File_ListDirectory(dir.path().c_str(), nullptr), 3);
}

TEST_F(Directory, MissingDirectoryIsAnError)
{
   TempDir dir;
   // errno is cleared first, so the ENOENT that is checked must come from this call.
   errno = 0;
   EXPECT_EQ(File_ListDirectory(dir.File("missing").c_str(), nullptr), -1);
   EXPECT_EQ(errno, ENOENT);
   EXPECT_EQ(File_WalkDirectoryStart(dir.File("missing").c_str()), nullptr);
}

TEST_F(Directory, UndecodableNamesAreListedOnceAsReplacementCharacters)
{
   TempDir dir;
   WriteFile(dir.File("bad\xff"), "");
   WriteFile(dir.File("worse\xfe\xff"), "");
   WriteFile(dir.File("good"), "");
   PevoTest::LogCapture capture;
   int count;
   std::vector<std::string> names = List(dir.path(), &count);
   // The two undecodable names share a single entry, so the count is 2, not 3.
   EXPECT_THAT(names, ::testing::ElementsAre("good", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
   EXPECT_EQ(count, 2);
   // The log escapes the offending byte, here as \xFF.
   EXPECT_TRUE(capture.Contains("File_WalkDirectoryNext: file 'bad\\xFF' in directory '" +
                                dir.path() + "' cannot be converted to UTF8\n"))
       << capture.Text();
}

TEST_F(Directory, WalkHandsOutEachNameOnceThenEndsWithErrnoZero)
{
   TempDir dir;
   WriteFile(dir.File("one"), "");
   WriteFile(dir.File("two"), "");
   WalkDirContext walk = File_WalkDirectoryStart(dir.path().c_str());
   ASSERT_NE(walk, nullptr);
   std::vector<std::string> seen;
   char *name = nullptr;
   // Next returns false at the end of the walk, and errno is 0 there, which tells the end apart
   // from a failure.
   while (File_WalkDirectoryNext(walk, &name)) {
      seen.push_back(Take(name));
   }
   EXPECT_EQ(errno, 0);
   File_WalkDirectoryEnd(walk);
   std::sort(seen.begin(), seen.end());
   EXPECT_THAT(seen, ::testing::ElementsAre("one", "two"));
}

TEST_F(Directory, WritableDirectoryNeedsToBeADirectory)
{
   TempDir dir;
   WriteFile(dir.File("file"), "");
   // A regular file is rejected even if it is writable, because the path has to be a directory.
   EXPECT_TRUE(File_IsWritableDir(dir.path().c_str()));
   EXPECT_FALSE(File_IsWritableDir(dir.File("file").c_str()));
   EXPECT_FALSE(File_IsWritableDir(dir.File("missing").c_str()));
   EXPECT_TRUE(File_IsDirectory(dir.path().c_str()));
   EXPECT_FALSE(File_IsDirectory(dir.File("file").c_str()));
}

} // namespace
