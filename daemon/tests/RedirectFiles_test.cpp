// Naming and rotation of a service's redirect files, on a real directory.
#include "RedirectFiles.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace
{

using PevoTest::LogCapture;
using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

// Uses lstat, not stat, so a dangling symlink counts as existing; the link test below relies on
// this to show the old name was really moved away.
bool Exists(const std::string &path)
{
   struct stat info;
   return lstat(path.c_str(), &info) == 0;
}

TEST(RedirectFilesTest, RotationShiftsOldCopiesAndDropsTheOldest)
{
   // files before (name -> content), keep count, files after
   struct Case {
      const char *label;
      std::map<std::string, std::string> before;
      int keep;
      std::map<std::string, std::string> after;
   } cases[] = {
       {"no file: nothing happens", {}, 3, {}},
       {"first rotation", {{"web.stdout", "a"}}, 3, {{"web-0.stdout", "a"}}},
       {"full set: the oldest goes",
        {{"web.stdout", "a"}, {"web-0.stdout", "b"}, {"web-1.stdout", "c"}, {"web-2.stdout", "d"}},
        3,
        {{"web-0.stdout", "a"}, {"web-1.stdout", "b"}, {"web-2.stdout", "c"}}},
       {"gaps are kept",
        {{"web.stdout", "a"}, {"web-1.stdout", "c"}},
        3,
        {{"web-0.stdout", "a"}, {"web-2.stdout", "c"}}},
       {"keep 0 deletes the file",
        {{"web.stdout", "a"}, {"web-0.stdout", "b"}},
        0,
        {{"web-0.stdout", "b"}}},
       {"keep 1", {{"web.stdout", "a"}, {"web-0.stdout", "b"}}, 1, {{"web-0.stdout", "a"}}},
       {"other names untouched",
        {{"web.stdout", "a"}, {"web.stderr", "e"}, {"web-x.stdout", "x"}},
        2,
        {{"web-0.stdout", "a"}, {"web.stderr", "e"}, {"web-x.stdout", "x"}}},
   };
   // Each case gets a fresh directory, so files from one case never reach the next.
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      TempDir dir;
      for (const auto &[name, content] : c.before) {
         ASSERT_TRUE(WriteFile(dir.File(name), content));
      }
      LogCapture log;
      // Returns true even when web.stdout is absent, as the first case shows.
      EXPECT_TRUE(Pevo::RotateIfExists(dir.File("web.stdout"), c.keep));
      // A rotation that succeeds writes nothing to the log.
      EXPECT_EQ("", log.Text());
      std::map<std::string, std::string> after;
      // Only these names are checked. web-3.stdout is listed to catch a shift past the keep count:
      // in "full set", web-2 must be dropped, not moved to web-3.
      for (const char *name : {"web.stdout", "web.stderr", "web-0.stdout", "web-1.stdout",
                               "web-2.stdout", "web-3.stdout", "web-x.stdout"}) {
         if (Exists(dir.File(name))) {
            after[name] = ReadFile(dir.File(name));
         }
      }
      EXPECT_EQ(c.after, after);
   }
}

TEST(RedirectFilesTest, RotationMovesAndRemovesLinksNeverTheirTargets)
{
   TempDir dir;
   std::string victim = dir.File("victim");
   ASSERT_TRUE(WriteFile(victim, "precious"));
   // The oldest copy is a link to a file the daemon must not delete; the current name is
   // a dangling link that the child's open would otherwise follow.
   ASSERT_EQ(0, symlink(victim.c_str(), dir.File("web-1.stdout").c_str()));
   ASSERT_TRUE(WriteFile(dir.File("web-0.stdout"), "old"));
   // With keep 2, web-1 is the oldest slot and gets dropped, web-0 moves to web-1, and the link at
   // web.stdout moves to web-0.
   ASSERT_EQ(0, symlink(dir.File("nowhere").c_str(), dir.File("web.stdout").c_str()));

   EXPECT_TRUE(Pevo::RotateIfExists(dir.File("web.stdout"), 2));

   // Dropping web-1 removed the link itself, so its target keeps its content.
   EXPECT_EQ("precious", ReadFile(victim));
   EXPECT_FALSE(Exists(dir.File("web.stdout")));
   // Moving the dangling link did not create the file it points to.
   EXPECT_FALSE(Exists(dir.File("nowhere")));
   EXPECT_EQ("old", ReadFile(dir.File("web-1.stdout")));
   char target[4096] = {};
   // readlink adds no terminator, so the buffer is zero-filled and one byte is held back for it.
   ASSERT_GT(readlink(dir.File("web-0.stdout").c_str(), target, sizeof target - 1), 0);
   EXPECT_EQ(dir.File("nowhere"), target);
}

TEST(RedirectFilesTest, UncheckablePathFailsWithItsLogLine)
{
   TempDir dir;
   // A regular file used as a directory makes lstat fail with ENOTDIR rather than ENOENT. Rotation
   // then cannot tell whether the file exists, so it reports failure.
   ASSERT_TRUE(WriteFile(dir.File("plain"), ""));
   std::string path = dir.File("plain/web.stdout");
   LogCapture log;
   EXPECT_FALSE(Pevo::RotateIfExists(path, 3));
   EXPECT_EQ("Failed to check existence of file: " + path + ". Error: " + strerror(ENOTDIR) + "\n",
             log.Text());
}

TEST(RedirectFilesTest, NamesAreTheBaseWithStreamSuffixesAndBothRotate)
{
   TempDir dir;
   ASSERT_TRUE(WriteFile(dir.File("web.stdout"), "o"));
   ASSERT_TRUE(WriteFile(dir.File("web.stderr"), "e"));
   std::string out, err;
   // The base name gets ".stdout" and ".stderr" appended, and with keep 5 each existing file is
   // rotated to its -0 copy before the names are returned.
   EXPECT_TRUE(Pevo::GetRedirectFileNames(dir.File("web"), 5, out, err));
   EXPECT_EQ(dir.File("web.stdout"), out);
   EXPECT_EQ(dir.File("web.stderr"), err);
   EXPECT_EQ("o", ReadFile(dir.File("web-0.stdout")));
   EXPECT_EQ("e", ReadFile(dir.File("web-0.stderr")));
   EXPECT_FALSE(Exists(out));
   EXPECT_FALSE(Exists(err));

   // A base below a regular file cannot be checked, so the call fails just as RotateIfExists does.
   EXPECT_FALSE(Pevo::GetRedirectFileNames(dir.File("web-0.stdout/x"), 5, out, err));
}

} // namespace
