// Rotation in both modes, as tables: which files exist before, what each
// file holds afterwards (every file starts out holding its own name), the
// name handed back and what was logged.
#include "file.h"

#include "LogCapture.h"
#include "LogToStderr.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// name -> contents; a contents of "/" stands for a non-empty directory.
typedef std::map<std::string, std::string> Tree;

// These tests drive File_Rotate in both modes from tables. Make builds the "before" tree inside a
// fresh temporary directory, the rotation runs, and Read turns the directory back into a Tree to
// compare with "after". Because every file starts out holding its own name, the contents show
// where each file moved. Expected log lines go through Expand so they can name the temporary
// directory. The returned name is checked against the row as well. The Rotate fixture derives from
// StderrLogTest, and each case captures logging with LogCapture.
void Make(const TempDir &dir, const Tree &tree)
{
   for (const auto &entry : tree) {
      std::string path = dir.File(entry.first);
      // A non-empty directory cannot be removed as if it were a file, which is how rows force a
      // rotation step to fail.
      if (entry.second == "/") {
         mkdir(path.c_str(), 0700);
         WriteFile(path + "/inside", "x");
      } else {
         WriteFile(path, entry.second);
      }
   }
}

Tree Read(const TempDir &dir)
{
   Tree tree;
   // Tree is a std::map, so the order readdir gives does not matter when trees are compared.
   DIR *d = opendir(dir.path().c_str());
   while (struct dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") {
         continue;
      }
      struct stat st;
      // lstat reports a link as a link rather than as its target, so a link is never recorded as
      // "/". The link's content still comes from reading through it.
      lstat(dir.File(name).c_str(), &st);
      tree[name] = S_ISDIR(st.st_mode) ? "/" : ReadFile(dir.File(name));
   }
   closedir(d);
   return tree;
}

// keep is the number of old copies to keep, renumber chooses the mode, and after describes the
// whole directory once the rotation is done.
struct RotateCase {
   const char *what;
   const char *file;
   int keep;
   bool renumber;
   Tree before;
   Tree after;
   const char *newName;               /* relative to the directory, or nullptr */
   std::vector<std::string> messages; /* %D stands for the directory */
};

std::string Expand(const std::string &text, const std::string &dir)
{
   std::string out = text;
   // Each "%D" is replaced in turn: with the directory "/tmp/t", "%D/app-1.log" becomes
   // "/tmp/t/app-1.log".
   for (size_t pos; (pos = out.find("%D")) != std::string::npos;) {
      out.replace(pos, 2, dir);
   }
   return out;
}

class Rotate : public PevoTest::StderrLogTest
{
};

TEST_F(Rotate, ByRenaming)
{
   // Trace of the first row with keep 3: app-2.log is removed, then app-1.log→app-2.log,
   // app-0.log→app-1.log and app.log→app-0.log, so each copy ends up holding the next-newer name.
   // Expected messages stop at ": " because the error text that follows varies.
   const RotateCase cases[] = {
       {"a full set shifts by one and the oldest goes",
        "app.log",
        3,
        false,
        {{"app.log", "app.log"},
         {"app-0.log", "app-0.log"},
         {"app-1.log", "app-1.log"},
         {"app-2.log", "app-2.log"}},
        {{"app-0.log", "app.log"}, {"app-1.log", "app-0.log"}, {"app-2.log", "app-1.log"}},
        "app-0.log",
        {}},
       {"missing copies log nothing",
        "app.log",
        3,
        false,
        {{"app.log", "app.log"}, {"app-1.log", "app-1.log"}},
        {{"app-0.log", "app.log"}, {"app-2.log", "app-1.log"}},
        "app-0.log",
        {}},
       {"no '.' means no extension",
        "data",
        2,
        false,
        {{"data", "data"}, {"data-0", "data-0"}},
        {{"data-0", "data"}, {"data-1", "data-0"}},
        "data-0",
        {}},
       {"a keep count of 0 deletes the file itself",
        "app.log",
        0,
        false,
        {{"app.log", "app.log"}, {"app-0.log", "app-0.log"}},
        {{"app-0.log", "app-0.log"}},
        nullptr,
        {}},
       {"no current file: the old ones still shift and no name comes back",
        "app.log",
        2,
        false,
        {{"app-0.log", "app-0.log"}},
        {{"app-1.log", "app-0.log"}},
        nullptr,
        {}},
       {"each failing step is logged and the others still run",
        "app.log",
        2,
        false,
        {{"app.log", "app.log"}, {"app-0.log", "/"}, {"app-1.log", "/"}},
        {{"app.log", "app.log"}, {"app-0.log", "/"}, {"app-1.log", "/"}},
        nullptr,
        {"FILE: FileRotateByRename: failed to remove %D/app-1.log: ",
         "FILE: FileRotateByRename: rename of %D/app-0.log -> %D/app-1.log failed: ",
         "FILE: FileRotateByRename: rename of %D/app.log -> %D/app-0.log failed: "}},
   };
   for (const RotateCase &c : cases) {
      SCOPED_TRACE(c.what);
      TempDir dir;
      Make(dir, c.before);
      PevoTest::LogCapture capture;
      // The non-null sentinel proves that rows expecting nullptr get null written back rather than
      // the value left alone.
      char *newName = (char *)"untouched";
      File_Rotate(dir.File(c.file).c_str(), c.keep, c.renumber, &newName);
      EXPECT_EQ(Read(dir), c.after);
      if (c.newName == nullptr) {
         EXPECT_EQ(newName, nullptr);
      } else {
         EXPECT_EQ(std::string(newName != nullptr ? newName : "(null)"), dir.File(c.newName));
      }
      // The sentinel points to a string literal and must not be freed.
      free(newName == (char *)"untouched" ? nullptr : newName);
      std::string logged = capture.Text();
      for (const std::string &message : c.messages) {
         EXPECT_THAT(logged, ::testing::HasSubstr(Expand(message, dir.path())));
      }
      // An empty message list requires the log to be exactly empty, not merely free of the listed
      // messages.
      if (c.messages.empty()) {
         EXPECT_EQ(logged, "");
      }
   }
}

TEST_F(Rotate, ByRenumbering)
{
   // Row one: only app-3 and app-7 count, since a leading zero or a different extension
   // disqualifies a name. The new copy takes 7+1=8, and with keep 2 the smallest, app-3, goes. Row
   // two: 4294967295 is the largest 32-bit unsigned value, so no higher number exists. The old
   // copies are first packed down in order (12→1, top→2), and the new copy takes 3.
   const RotateCase cases[] = {
       {"only base-N.ext with N from 1-9 counts; the smallest go",
        "app.log",
        2,
        true,
        {{"app.log", "app.log"},
         {"app-3.log", "3"},
         {"app-7.log", "7"},
         {"app-07.log", "07"},
         {"app-5.txt", "5txt"}},
        {{"app-8.log", "app.log"}, {"app-7.log", "7"}, {"app-07.log", "07"}, {"app-5.txt", "5txt"}},
        "app-8.log",
        {}},
       {"the top number packs the old files down first",
        "app.log",
        5,
        true,
        {{"app.log", "app.log"}, {"app-4294967295.log", "top"}, {"app-12.log", "12"}},
        {{"app-1.log", "12"}, {"app-2.log", "top"}, {"app-3.log", "app.log"}},
        "app-3.log",
        {}},
       {"the top number with a small keep count",
        "app.log",
        1,
        true,
        {{"app.log", "app.log"}, {"app-4294967295.log", "top"}},
        {{"app-2.log", "app.log"}},
        "app-2.log",
        {}},
       {"no copies yet: number 1",
        "app.log",
        3,
        true,
        {{"app.log", "app.log"}},
        {{"app-1.log", "app.log"}},
        "app-1.log",
        {}},
       {"no '.' means no extension",
        "data",
        3,
        true,
        {{"data", "data"}, {"data-1", "1"}, {"data-x", "x"}},
        {{"data-1", "1"}, {"data-2", "data"}, {"data-x", "x"}},
        "data-2",
        {}},
       {"a failed rename deletes nothing, so no extra old file is lost",
        "app.log",
        2,
        true,
        {{"app-1.log", "1"}, {"app-2.log", "2"}, {"app-3.log", "3"}},
        {{"app-1.log", "1"}, {"app-2.log", "2"}, {"app-3.log", "3"}},
        nullptr,
        {}},
       {"a copy that cannot be removed is logged",
        "app.log",
        1,
        true,
        {{"app.log", "app.log"}, {"app-1.log", "/"}},
        {{"app-1.log", "/"}, {"app-2.log", "app.log"}},
        "app-2.log",
        {"FILE: FileRotateByRenumber: failed to remove %D/app-1.log: "}},
   };
   for (const RotateCase &c : cases) {
      SCOPED_TRACE(c.what);
      TempDir dir;
      Make(dir, c.before);
      PevoTest::LogCapture capture;
      // Unlike renaming, this loop starts from null, so free is always given either null or an
      // allocated name.
      char *newName = nullptr;
      File_Rotate(dir.File(c.file).c_str(), c.keep, c.renumber, &newName);
      EXPECT_EQ(Read(dir), c.after);
      if (c.newName == nullptr) {
         EXPECT_EQ(newName, nullptr);
      } else {
         EXPECT_EQ(std::string(newName != nullptr ? newName : "(null)"), dir.File(c.newName));
      }
      free(newName);
      std::string logged = capture.Text();
      for (const std::string &message : c.messages) {
         EXPECT_THAT(logged, ::testing::HasSubstr(Expand(message, dir.path())));
      }
      if (c.messages.empty()) {
         EXPECT_EQ(logged, "");
      }
   }
}

TEST_F(Rotate, ADotInADirectoryNameIsNoExtension)
{
   TempDir dir;
   std::string sub = dir.File("logs.d");
   mkdir(sub.c_str(), 0700);
   WriteFile(sub + "/data", "data");
   // Both modes share one directory, so the file is rewritten on each pass because the previous
   // pass moved it away.
   for (bool renumber : {false, true}) {
      SCOPED_TRACE(renumber ? "renumbering" : "renaming");
      char *newName = nullptr;
      WriteFile(sub + "/data", "data");
      File_Rotate((sub + "/data").c_str(), 3, renumber, &newName);
      ASSERT_NE(newName, nullptr);
      // The dot in "logs.d" is not treated as an extension, so the suffix goes straight after
      // "data".
      EXPECT_EQ(std::string(newName), sub + (renumber ? "/data-1" : "/data-0"));
      EXPECT_EQ(ReadFile(newName), "data");
      free(newName);
   }
}

TEST_F(Rotate, RenumberingALinkMovesTheLinkNotItsTarget)
{
   TempDir dir;
   WriteFile(dir.File("target"), "target");
   symlink(dir.File("target").c_str(), dir.File("app.log").c_str());
   WriteFile(dir.File("app-1.log"), "1");
   // A null pointer for the new name is accepted.
   File_Rotate(dir.File("app.log").c_str(), 1, true, nullptr);
   EXPECT_EQ(ReadFile(dir.File("target")), "target");
   struct stat st;
   ASSERT_EQ(lstat(dir.File("app-2.log").c_str(), &st), 0);
   EXPECT_TRUE(S_ISLNK(st.st_mode));
   // With keep 1, the old app-1.log is removed once the link takes number 2.
   EXPECT_NE(lstat(dir.File("app-1.log").c_str(), &st), 0);
}

TEST_F(Rotate, RenamingDeletesTheOldestLinkItselfNotItsTarget)
{
   TempDir dir;
   WriteFile(dir.File("precious"), "keep me");
   WriteFile(dir.File("app.log"), "app.log");
   symlink(dir.File("precious").c_str(), dir.File("app-0.log").c_str());
   // With keep 1, the oldest copy app-0.log, a link, is removed before app.log takes its name, so
   // the link's target survives.
   File_Rotate(dir.File("app.log").c_str(), 1, false, nullptr);
   EXPECT_EQ(ReadFile(dir.File("precious")), "keep me");
   EXPECT_EQ(ReadFile(dir.File("app-0.log")), "app.log");
}

} // namespace
