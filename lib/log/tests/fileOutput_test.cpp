// The file output from outside: set up as the daemon does, it writes a file
// that starts with the header, rotates into the expected copies, refuses
// unsafe paths, throttles by an injected clock and reports lost bytes.
#include "dictionary.h"
#include "log.h"
#include "logFile.h"
#include "logFileOutput.h"
#include "panic.h"

#include "ForkedChild.h"
#include "LogCapture.h"
#include "LogToStderr.h"
#include "NoCoreDump.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// Microseconds returned by the injected clock. SetUp starts it at 1000 s, and the throttle tests
// advance it to simulate elapsed time.
uint64_t fakeNowUs;

// Handed to LogFile_SetClockForTest, so throttle decisions depend only on fakeNowUs.
uint64_t FakeNow()
{
   return fakeNowUs;
}

// POSIX extended regular expressions (with GNU \\S), matched against the whole line.
bool Matches(const std::string &text, const char *pattern)
{
   // REG_NOSUB only reports whether the text matches. Anchoring comes from the ^ and $ in each
   // pattern. A pattern that fails to compile is reported as a test failure.
   regex_t re;
   if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0) {
      ADD_FAILURE() << "bad pattern " << pattern;
      return false;
   }
   bool matched = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
   regfree(&re);
   return matched;
}

// Splits on newlines without keeping them. A trailing newline adds no empty entry, so a, newline,
// b, newline gives two entries, and an empty text gives none.
std::vector<std::string> Lines(const std::string &text)
{
   std::vector<std::string> lines;
   size_t start = 0;
   while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) {
         end = text.size();
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
   }
   return lines;
}

// Lists names except . and .. in readdir order, which is why most checks use unordered matchers. A
// missing directory gives an empty list.
std::vector<std::string> ListNames(const std::string &dir)
{
   std::vector<std::string> names;
   DIR *d = opendir(dir.c_str());
   if (d == nullptr) {
      return names;
   }
   while (struct dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") {
         names.push_back(name);
      }
   }
   closedir(d);
   return names;
}

// The header lines, in order, as a file output writes them with time stamps on.
const char *const HEADER_SHAPES[] = {
    R"(^\S+ In\(05\) \S+ Log for \S+ pid=[0-9]+ version=\S+ build=\S+ option=\S+$)",
    R"(^\S+ In\(05\) \S+ The host is (64|32)-bit\.$)",
    R"(^\S+ In\(05\) \S+ Host codepage=\S+ encoding=\S+$)",
    R"(^\S+ In\(05\) \S+ Host is .+$)",
    R"(^\S+ In\(05\) \S+ Host offset from UTC is [+-][0-9]{2}:[0-9]{2}\.$)",
};

::testing::AssertionResult StartsWithHeader(const std::string &text)
{
   // Only as many lines as HEADER_SHAPES has entries are checked, each against its own shape in
   // order. Anything after them is not inspected, and a shorter text fails with the whole text
   // shown.
   std::vector<std::string> lines = Lines(text);
   size_t count = sizeof HEADER_SHAPES / sizeof HEADER_SHAPES[0];
   if (lines.size() < count) {
      return ::testing::AssertionFailure() << "only " << lines.size() << " lines:\n" << text;
   }
   for (size_t i = 0; i < count; i++) {
      if (!Matches(lines[i], HEADER_SHAPES[i])) {
         return ::testing::AssertionFailure()
                << "header line " << i << " is \"" << lines[i] << "\"";
      }
   }
   return ::testing::AssertionSuccess();
}

// Each test gets a fresh temporary directory with a logs directory inside it. The dictionary names
// logs/pevo.log with append off, and the fake clock is installed.
class FileOutput : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Removes every output left registered, so each test starts with none.
      Log_Exit();
      // Takes whatever earlier tests left in the core's ring, then echoes warnings.
      ASSERT_TRUE(PevoTest::LogToStderr(VMW_LOG_WARNING));
      // The mkdir result is not checked; an existing logs directory is acceptable.
      mkdir(LogDir().c_str(), 0700);
      fakeNowUs = 1000000000ull;
      LogFile_SetClockForTest(FakeNow);
      dict_ = Dictionary_Create();
      Dictionary_SetBool(dict_, false, "log.append");
      Dictionary_SetString(dict_, LogPath().c_str(), "log.fileName");
   }

   void TearDown() override
   {
      // Log_Exit comes first, so outputs are closed while the dictionary and the fake clock still
      // exist.
      Log_Exit();
      Dictionary_Free(dict_);
      LogFile_SetClockForTest(nullptr);
   }

   std::string LogDir() const { return dir_.File("logs"); }
   std::string LogPath(const std::string &name = "pevo.log") const { return LogDir() + "/" + name; }

   // Uses no application prefix and no accessors, so every setting comes from dict_ alone.
   LogOutput *Make() { return Log_NewFileOutput(nullptr, "file", dict_, nullptr); }

   // Makes and registers the output; false (and the output freed) when it is refused.
   bool Start()
   {
      LogOutput *output = Make();
      if (output == nullptr) {
         return false;
      }
      if (!Log_AddOutput(output)) {
         Log_FreeOutput(output);
         return false;
      }
      return true;
   }

   TempDir dir_;
   Dictionary *dict_ = nullptr;

private:
   // Declared after dir_, so it is built once dir_ exists, pointing TMPDIR at it, and restored
   // before dir_ is destroyed.
   PevoTest::ScopedEnv tmpDir_{"TMPDIR", dir_.path().c_str()};
};

// With rotateSize 100000, 600 lines of about 1000 bytes rotate several times. keepOld 3 still
// leaves only the current file plus -0, -1 and -2. Each copy starts with the header and is at most
// the limit plus 1200 bytes, about one line of slack.
TEST_F(FileOutput, DaemonSetUpRotatesIntoExactlyThreeOldCopiesEachWithTheHeader)
{
   Dictionary_SetInt(dict_, 100000, "log.rotateSize");
   Dictionary_SetInt(dict_, 3, "log.keepOld");
   ASSERT_TRUE(Start());

   std::string filler(1000, 'x');
   for (int i = 0; i < 600; i++) {
      Log_Info("line %d %s\n", i, filler.c_str());
   }
   Log_Exit();

   std::vector<std::string> names = ListNames(LogDir());
   EXPECT_THAT(names, ::testing::UnorderedElementsAre("pevo.log", "pevo-0.log", "pevo-1.log",
                                                      "pevo-2.log"));
   for (const std::string &name : names) {
      std::string text = ReadFile(LogPath(name));
      EXPECT_TRUE(StartsWithHeader(text)) << name;
      EXPECT_LE(text.size(), 100000u + 1200u) << name;
   }
   // The newest lines are in the current file, the ones before in -0.
   EXPECT_THAT(ReadFile(LogPath()), ::testing::HasSubstr("line 599 "));
   std::string previous = ReadFile(LogPath("pevo-0.log"));
   EXPECT_THAT(previous, ::testing::Not(::testing::HasSubstr("line 599 ")));
}

// keepOld 1 plus a non-empty directory at pevo-0.log makes rotation fail. 150 lines of about 1000
// bytes pass 100000 bytes once, so exactly one attempt is made.
TEST_F(FileOutput, AFailedRotationKeepsWritingTheCurrentFileIntact)
{
   Dictionary_SetInt(dict_, 100000, "log.rotateSize");
   Dictionary_SetInt(dict_, 1, "log.keepOld");
   ASSERT_TRUE(Start());
   // The name the file would move to is taken by a directory that cannot be replaced.
   mkdir(LogPath("pevo-0.log").c_str(), 0700);
   WriteFile(LogPath("pevo-0.log") + "/inside", "x");

   std::string filler(1000, 'r');
   for (int i = 0; i < 150; i++) {
      Log_Info("line %03d %s\n", i, filler.c_str());
   }
   Log_Exit();

   std::string text = ReadFile(LogPath());
   EXPECT_TRUE(StartsWithHeader(text));
   std::vector<std::string> logged;
   int failures = 0;
   // Test lines and rotation errors are told apart by their text. Every test line must appear once
   // and in order, showing the failed rotation neither truncated nor reopened the file.
   for (const std::string &line : Lines(text)) {
      if (line.find(" line ") != std::string::npos) {
         logged.push_back(line);
      } else if (line.find("FILE: FileRotateByRename: ") != std::string::npos) {
         failures++;
      }
   }
   ASSERT_EQ(logged.size(), 150u) << "every line once, none overwritten";
   for (int i = 0; i < 150; i++) {
      char expected[32];
      snprintf(expected, sizeof expected, " line %03d ", i);
      EXPECT_THAT(logged[i], ::testing::HasSubstr(expected));
   }
   // One try (a removal and a rename failing); the next waits for another 100000 bytes.
   EXPECT_EQ(failures, 2) << text.substr(0, 2000);
}

// With append off and the default keepOld, a file from an earlier run is moved to -0 unchanged.
// The new file and its header are written afterwards.
TEST_F(FileOutput, ExistingFileIsRotatedAsideWhenTheOutputOpens)
{
   ASSERT_TRUE(WriteFile(LogPath(), "from the last run\n"));
   ASSERT_TRUE(Start());
   Log_Exit();
   EXPECT_EQ(ReadFile(LogPath("pevo-0.log")), "from the last run\n");
   EXPECT_TRUE(StartsWithHeader(ReadFile(LogPath())));
}

// Append opens the existing file in place, with no header and no rotation. The directory still
// holds one name, and the file exactly two lines.
TEST_F(FileOutput, AppendKeepsTheOldContentAndWritesNoHeader)
{
   ASSERT_TRUE(WriteFile(LogPath(), "old content\n"));
   Dictionary_SetBool(dict_, true, "log.append");
   ASSERT_TRUE(Start());
   Log_Info("new line\n");
   Log_Exit();

   std::vector<std::string> lines = Lines(ReadFile(LogPath()));
   ASSERT_EQ(lines.size(), 2u);
   EXPECT_EQ(lines[0], "old content");
   EXPECT_THAT(lines[1], ::testing::MatchesRegex(R"(^\S+ In\(05\) \S+ new line$)"));
   EXPECT_TRUE(ListNames(LogDir()).size() == 1) << "append must not rotate";
}

// keepOld 0 leaves nothing to rotate into, so the earlier 5000 bytes are truncated away and the
// file restarts with the header.
TEST_F(FileOutput, WithoutAppendTheFileIsTruncatedAndStartsWithTheHeader)
{
   ASSERT_TRUE(WriteFile(LogPath(), std::string(5000, 'o') + "\n"));
   Dictionary_SetInt(dict_, 0, "log.keepOld");
   ASSERT_TRUE(Start());
   Log_Info("first\n");
   Log_Exit();

   std::string text = ReadFile(LogPath());
   EXPECT_TRUE(StartsWithHeader(text));
   EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("ooo")));
   EXPECT_THAT(Lines(text).back(), ::testing::EndsWith(" first"));
}

// Each case puts a non-regular file or a link at a fresh path and expects Start to fail with its
// warning. It then checks that any link target was neither changed nor created.
TEST_F(FileOutput, OpenRefusesPathsThatAreNotPlainFiles)
{
   struct Case {
      const char *what;
      std::function<void(const std::string &path, const std::string &target)> make;
      bool append;
      const char *warning;
   };
   const Case cases[] = {
       {"a directory", [](const std::string &p, const std::string &) { mkdir(p.c_str(), 0700); },
        false, "Rejecting '%s' because it is not an acceptable type.\n"},
       {"a fifo", [](const std::string &p, const std::string &) { mkfifo(p.c_str(), 0600); }, false,
        "Rejecting '%s' because it is not an acceptable type.\n"},
       {"a link to a file, appending",
        [](const std::string &p, const std::string &t) {
           WriteFile(t, "target\n");
           symlink(t.c_str(), p.c_str());
        },
        true, "Log file '%s' is a symbolic link.\n"},
       {"a dangling link, appending",
        [](const std::string &p, const std::string &t) { symlink(t.c_str(), p.c_str()); }, true,
        "Log file '%s' is a symbolic link.\n"},
       {"a link, without rotation",
        [](const std::string &p, const std::string &t) {
           WriteFile(t, "target\n");
           symlink(t.c_str(), p.c_str());
        },
        false, "Log file '%s' is a symbolic link.\n"},
   };
   // n numbers both the path and the target, so cases never collide.
   int n = 0;
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      std::string path = LogPath("case" + std::to_string(n) + ".log");
      std::string target = dir_.File("target" + std::to_string(n++));
      c.make(path, target);
      Dictionary_SetString(dict_, path.c_str(), "log.fileName");
      Dictionary_SetBool(dict_, c.append, "log.append");
      Dictionary_SetInt(dict_, 0, "log.keepOld");

      PevoTest::LogCapture capture;
      EXPECT_FALSE(Start());
      char warning[512];
      snprintf(warning, sizeof warning, c.warning, path.c_str());
      EXPECT_TRUE(capture.Contains(warning)) << capture.Text();
      // Whatever a link pointed at is left exactly as it was.
      struct stat st;
      // If the target exists, it must still hold its original text. Otherwise lstat must fail with
      // ENOENT, meaning nothing was created through a dangling link.
      if (lstat(target.c_str(), &st) == 0) {
         EXPECT_EQ(ReadFile(target), "target\n");
      } else {
         EXPECT_EQ(errno, ENOENT) << "the link's target must not be created";
      }
   }
}

// 50000 is raised to 100000. 70 lines of about 1000 bytes plus the header stay below it. 40 more
// pass it and cause one rotation, leaving pevo.log and pevo-0.log.
TEST_F(FileOutput, TooSmallRotateSizeIsRaisedWithAWarning)
{
   Dictionary_SetInt(dict_, 50000, "log.rotateSize");
   PevoTest::LogCapture capture;
   ASSERT_TRUE(Start());
   EXPECT_TRUE(capture.Contains("LogFileVariables: log.rotateSize (50000) is too small. Set to "
                                "100000.\n"))
       << capture.Text();

   std::string filler(1000, 'y');
   for (int i = 0; i < 70; i++) {
      Log_Info("%s\n", filler.c_str());
   }
   EXPECT_EQ(ListNames(LogDir()).size(), 1u) << "rotated before 100000 bytes";
   for (int i = 0; i < 40; i++) {
      Log_Info("%s\n", filler.c_str());
   }
   EXPECT_THAT(ListNames(LogDir()), ::testing::UnorderedElementsAre("pevo.log", "pevo-0.log"));
}

// About 300 KB go into one file when rotateSize is 0.
TEST_F(FileOutput, RotateSizeZeroNeverRotates)
{
   Dictionary_SetInt(dict_, 0, "log.rotateSize");
   ASSERT_TRUE(Start());
   std::string filler(1000, 'z');
   for (int i = 0; i < 300; i++) {
      Log_Info("%s\n", filler.c_str());
   }
   EXPECT_THAT(ListNames(LogDir()), ::testing::ElementsAre("pevo.log"));
}

// Fast rotation numbers copies after the highest existing one. pevo-7 makes the previous run
// pevo-8 at open, and the rotation after about 120 KB makes pevo-9. keepOld 2 then removes pevo-7.
TEST_F(FileOutput, FastRotationNumbersTheOldFiles)
{
   Dictionary_SetInt(dict_, 100000, "log.rotateSize");
   Dictionary_SetInt(dict_, 2, "log.keepOld");
   Dictionary_SetBool(dict_, true, "log.fastRotation");
   ASSERT_TRUE(WriteFile(LogPath("pevo-7.log"), "old\n"));
   ASSERT_TRUE(WriteFile(LogPath(), "previous run\n"));
   ASSERT_TRUE(Start());
   std::string filler(1000, 'f');
   for (int i = 0; i < 120; i++) {
      Log_Info("%s\n", filler.c_str());
   }
   EXPECT_THAT(ListNames(LogDir()),
               ::testing::UnorderedElementsAre("pevo.log", "pevo-8.log", "pevo-9.log"));
   EXPECT_EQ(ReadFile(LogPath("pevo-8.log")), "previous run\n");
}

// Level names match in any case, and none gives -1. An unknown or empty name keeps the default 5.
// stderrLevel stays -1 because it is read from accessors only, and there are none.
TEST_F(FileOutput, LevelSettings)
{
   struct Case {
      const char *value;
      int32_t level;
   } const cases[] = {{"none", -1},   {"NONE", -1}, {"VeRbOsE", 6},
                      {"warning", 3}, {"bogus", 5}, {"", 5}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.value);
      Dictionary_SetString(dict_, c.value, "log.fileLevel");
      LogOutput *output = Make();
      ASSERT_NE(output, nullptr);
      EXPECT_EQ(output->minLevel, c.level);
      EXPECT_EQ(output->stderrLevel, -1);
      Log_FreeOutput(output);
   }
}

// With level none the header is still written, but a warning is not.
TEST_F(FileOutput, FileLevelNoneTakesNothing)
{
   Dictionary_SetString(dict_, "none", "log.fileLevel");
   ASSERT_TRUE(Start());
   Log_Warning("not for the file\n");
   Log_Exit();
   std::string text = ReadFile(LogPath());
   EXPECT_TRUE(StartsWithHeader(text));
   EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("not for the file")));
}

// keepOld -5 and permissions 0 fall below their minimums. Each is replaced by its default with a
// warning, and the output is still made.
TEST_F(FileOutput, OutOfRangeIntegersFallBackToTheirDefaults)
{
   Dictionary_SetInt(dict_, -5, "log.keepOld");
   Dictionary_SetInt(dict_, 0, "log.permissions");
   PevoTest::LogCapture capture;
   LogOutput *output = Make();
   ASSERT_NE(output, nullptr);
   Log_FreeOutput(output);
   EXPECT_TRUE(capture.Contains("LogFileInt32: log.keepOld (-5) is invalid. Set to 3.\n"));
   EXPECT_TRUE(capture.Contains("LogFileInt32: log.permissions (0) is invalid. Set to 416.\n"));
}

TEST_F(FileOutput, CreatedFileHasTheConfiguredPermissions)
{
   // Only the permission bits of st_mode are compared, through the 0777 mask.
   Dictionary_SetInt(dict_, 0600, "log.permissions");
   ASSERT_TRUE(Start());
   struct stat st;
   ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With no file name set, the name is built from log.suffix and the pid. It lives in TMPDIR, which
// the fixture points at its temporary directory, and the file must exist there.
TEST_F(FileOutput, DerivedNameLivesInTheSafeTemporaryDirectory)
{
   Dictionary_SetString(dict_, nullptr, "log.fileName");
   Dictionary_SetString(dict_, "unit", "log.suffix");
   ASSERT_TRUE(Start());
   const char *path = Log_GetFileOutputPath();
   ASSERT_NE(path, nullptr);
   std::string expectedTail = "/korvel-unit-" + std::to_string(getpid()) + ".log";
   EXPECT_THAT(path, ::testing::StartsWith(dir_.path() + "/korvel-"));
   EXPECT_THAT(path, ::testing::EndsWith(expectedTail));
   struct stat st;
   ASSERT_EQ(stat(path, &st), 0);
}

// $PID in a configured name becomes the process id.
TEST_F(FileOutput, ConfiguredNameExpandsThePid)
{
   Dictionary_SetString(dict_, (LogDir() + "/app-$PID.log").c_str(), "log.fileName");
   ASSERT_TRUE(Start());
   EXPECT_EQ(std::string(Log_GetFileOutputPath()),
             LogDir() + "/app-" + std::to_string(getpid()) + ".log");
}

// An empty application prefix, or an empty or NULL type name, yields no output.
TEST_F(FileOutput, BadArgumentsMakeNoOutput)
{
   EXPECT_EQ(Log_NewFileOutput("", "file", dict_, nullptr), nullptr);
   EXPECT_EQ(Log_NewFileOutput(nullptr, "", dict_, nullptr), nullptr);
   EXPECT_EQ(Log_NewFileOutput(nullptr, nullptr, dict_, nullptr), nullptr);
}

// The second output is opened directly rather than registered. Copying puts the first file's whole
// content, header included, into it, and removes the first file after a complete copy.
TEST_F(FileOutput, CopyIntoANewOutputMovesTheOldLinesAndRemovesTheOldFile)
{
   ASSERT_TRUE(Start());
   Log_Info("written to the first file\n");
   std::string firstPath = Log_GetFileOutputPath();
   Dictionary_SetString(dict_, LogPath("second.log").c_str(), "log.fileName");
   LogOutput *second = Make();
   ASSERT_NE(second, nullptr);
   ASSERT_TRUE(second->open(second));
   EXPECT_TRUE(Log_CopyFileIntoOutput(firstPath.c_str(), second));
   second->free(second);

   std::string copied = ReadFile(LogPath("second.log"));
   EXPECT_TRUE(StartsWithHeader(copied)) << "the old file's own header comes first";
   EXPECT_THAT(copied, ::testing::HasSubstr("written to the first file"));
   struct stat st;
   EXPECT_NE(stat(firstPath.c_str(), &st), 0) << "the old file is deleted after a full copy";
}

// A missing source fails with an Open failed warning. The already opened output's own file keeps
// its header.
TEST_F(FileOutput, CopyFromAMissingFileFailsAndTouchesNothing)
{
   LogOutput *output = Make();
   ASSERT_NE(output, nullptr);
   ASSERT_TRUE(output->open(output));
   PevoTest::LogCapture capture;
   std::string missing = dir_.File("missing.log");
   EXPECT_FALSE(Log_CopyFileIntoOutput(missing.c_str(), output));
   output->free(output);
   EXPECT_TRUE(capture.Contains("Open failed on '" + missing + "': ")) << capture.Text();
   EXPECT_TRUE(StartsWithHeader(ReadFile(LogPath())));
}

/* Throttling ---------------------------------------------------------------- */

class Throttle : public FileOutput
{
protected:
   // keepOld 0 makes each Start truncate instead of leaving rotated copies.
   void Configure(int threshold, int bytesPerSec)
   {
      Dictionary_SetInt(dict_, threshold, "log.throttleThreshold");
      Dictionary_SetInt(dict_, bytesPerSec, "log.throttleBytesPerSec");
      Dictionary_SetInt(dict_, 0, "log.keepOld");
   }
   // The file's lines after the header.
   std::vector<std::string> Body()
   {
      // Drops the first five lines, one per entry of HEADER_SHAPES.
      std::vector<std::string> lines = Lines(ReadFile(LogPath()));
      lines.erase(lines.begin(), lines.begin() + 5);
      return lines;
   }
   // Cuts the first three space-separated fields, so a line such as T In(05) X hello gives hello.
   static std::string Text(const std::string &line)
   {
      size_t pos = line.find(' ');
      pos = line.find(' ', pos + 1);
      pos = line.find(' ', pos + 1);
      return line.substr(pos + 1);
   }
   std::vector<std::string> Texts()
   {
      std::vector<std::string> texts;
      for (const std::string &line : Body()) {
         texts.push_back(Text(line));
      }
      return texts;
   }
};

// Threshold 100 bytes and 100 bytes per second. The header already passes the threshold, so rate
// checks start with the first line.
TEST_F(Throttle, FastWriterIsThrottledAndItsRecentLinesFollowWhenTheRateFalls)
{
   // The header already counts: the threshold is passed from the first line on.
   Configure(100, 100);
   ASSERT_TRUE(Start());
   std::string filler(90, 'a');
   Log_Info("first %s\n", filler.c_str()); /* first rate check: slow so far */
   for (int i = 0; i < 10; i++) {
      Log_Info("burst %d %s\n", i, filler.c_str()); /* same instant: no new check */
   }
   fakeNowUs += 5000000;
   Log_Info("throttled 0 %s\n", filler.c_str()); /* 1000 bytes in 5 s: too fast */
   fakeNowUs += 30000000;
   Log_Info("throttled 1 %s\n", filler.c_str()); /* within the 60 s window: still */
   EXPECT_THAT(Texts(), ::testing::Not(::testing::Contains(::testing::StartsWith("throttled"))));
   fakeNowUs += 31000000;
   Log_Info("slow again\n"); /* 61 s since the check, few bytes: released */
   Log_Exit();

   std::vector<std::string> body = Body();
   std::vector<std::string> texts = Texts();
   // The first line and the 10-line burst are texts 0 to 10. The notice is at 11, throttled 0 and
   // throttled 1 at 12 and 13, and slow again at 14, 15 in all. The held lines therefore follow
   // the notice once the rate falls.
   ASSERT_EQ(texts.size(), 15u) << ReadFile(LogPath());
   EXPECT_THAT(body[11], ::testing::MatchesRegex(R"(^\S+ No\(00\) \S+ <<< file Throttled >>>$)"));
   EXPECT_THAT(texts[12], ::testing::StartsWith("throttled 0 "));
   EXPECT_THAT(texts[13], ::testing::StartsWith("throttled 1 "));
   EXPECT_EQ(texts[14], "slow again");
}

// With noLogAfterThreshold the notice is written once and is the last line, even though the 100 s
// gaps keep the rate low. Fewer than 40 lines get through.
TEST_F(Throttle, NoLogAfterThresholdWritesOnlyTheNotice)
{
   Configure(1500, 1000);
   Dictionary_SetBool(dict_, true, "log.noLogAfterThreshold");
   ASSERT_TRUE(Start());
   for (int i = 0; i < 40; i++) {
      Log_Info("line %02d %s\n", i, std::string(80, 'b').c_str());
      fakeNowUs += 100000000;
   }
   Log_Exit();
   std::vector<std::string> texts = Texts();
   ASSERT_FALSE(texts.empty());
   EXPECT_EQ(texts.back(), "<<< file Throttled >>>");
   EXPECT_EQ(std::count(texts.begin(), texts.end(), "<<< file Throttled >>>"), 1);
   EXPECT_LT(texts.size(), 40u);
   EXPECT_THAT(texts, ::testing::Not(::testing::Contains(::testing::StartsWith("line 39"))));
}

// A rate of 0 turns throttling off: all 50 lines of 500 bytes written every 5 s appear.
TEST_F(Throttle, BytesPerSecondZeroNeverThrottles)
{
   Configure(100, 0);
   ASSERT_TRUE(Start());
   for (int i = 0; i < 50; i++) {
      Log_Info("line %02d %s\n", i, std::string(500, 'c').c_str());
      fakeNowUs += 5000000;
   }
   Log_Exit();
   EXPECT_EQ(Texts().size(), 50u);
}

// The first Start only measures the header, using a threshold that cannot be reached. The
// threshold is then set 200 bytes past the header, inside the second 150-byte part of one
// three-line message. The whole message must still appear before the notice, and after is
// swallowed.
TEST_F(Throttle, AMultiLineMessageNeverStraddlesAChangeOfState)
{
   Configure(1, 1);
   Dictionary_SetBool(dict_, true, "log.noLogAfterThreshold");
   Dictionary_SetInt(dict_, 2000000000, "log.throttleThreshold");
   ASSERT_TRUE(Start());
   Log_Exit();

   // The header is about 400 bytes; the threshold falls inside the second line.
   std::string header = ReadFile(LogPath());
   size_t threshold = header.size() + 200;
   Dictionary_SetInt(dict_, (int)threshold, "log.throttleThreshold");
   ASSERT_TRUE(WriteFile(LogPath(), ""));
   ASSERT_TRUE(Start());
   std::string part(150, 'm');
   Log_Info("one %s\ntwo %s\nthree %s\n", part.c_str(), part.c_str(), part.c_str());
   Log_Info("after\n");
   Log_Exit();

   std::vector<std::string> texts = Texts();
   ASSERT_EQ(texts.size(), 4u) << ReadFile(LogPath());
   EXPECT_THAT(texts[0], ::testing::StartsWith("one "));
   EXPECT_THAT(texts[1], ::testing::StartsWith("two "));
   EXPECT_THAT(texts[2], ::testing::StartsWith("three "));
   EXPECT_EQ(texts[3], "<<< file Throttled >>>");
}

// The header alone passes threshold 100, so the first line is swallowed. After Log_StopThrottling
// both later lines appear, the second even after 100 s.
TEST_F(Throttle, StopThrottlingLetsEverythingThroughForGood)
{
   Configure(100, 1);
   Dictionary_SetBool(dict_, true, "log.noLogAfterThreshold");
   ASSERT_TRUE(Start());
   Log_Info("swallowed\n");
   Log_StopThrottling();
   Log_Info("through %d\n", 1);
   fakeNowUs += 100000000;
   Log_Info("through %d\n", 2);
   Log_Exit();
   std::vector<std::string> texts = Texts();
   EXPECT_THAT(texts, ::testing::Contains("through 1"));
   EXPECT_THAT(texts, ::testing::Contains("through 2"));
   EXPECT_THAT(texts, ::testing::Not(::testing::Contains("swallowed")));
}

/* Failing writes ------------------------------------------------------------ */

TEST_F(FileOutput, LostBytesAreReportedBeforeTheFirstWriteThatWorksAgain)
{
   // Runs in a child because the file size limit and the SIGXFSZ disposition apply to the whole
   // process. The returned text lists failed checks and is empty when all pass.
   std::string problems = PevoTest::RunInChild([this]() {
      PevoTest::Report report;
      // Ignoring SIGXFSZ makes over-limit writes fail with EFBIG instead of ending the child.
      signal(SIGXFSZ, SIG_IGN);
      if (!Start()) {
         return std::string("no output\n");
      }
      Log_Info("before\n");
      struct stat st;
      stat(LogPath().c_str(), &st);
      // Any write past the current size now fails with EFBIG.
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      // The soft limit equals the current size, so neither lost line can be written at all.
      struct rlimit small = {(rlim_t)st.st_size, limit.rlim_max};
      setrlimit(RLIMIT_FSIZE, &small);
      Log_Info("lost %s\n", "one");
      Log_Info("lost %s\n", "two, a bit longer");
      setrlimit(RLIMIT_FSIZE, &limit);
      Log_Info("after\n");
      Log_Exit();

      std::vector<std::string> lines = Lines(ReadFile(LogPath()));
      report.True("enough lines", lines.size() >= 8);
      if (lines.size() < 8) {
         return report.text() + ReadFile(LogPath());
      }
      const std::string &beforeLine = lines[5];
      // The before line minus its text gives the per-line prefix. Each lost line costs that prefix
      // plus its text and newline, so a 40-byte prefix gives 80 + 9 + 23 = 112 bytes.
      size_t prefixLength = beforeLine.size() - std::string("before").size();
      size_t lost = 2 * prefixLength + std::string("lost one\n").size() +
                    std::string("lost two, a bit longer\n").size();
      const std::string notice =
          " >>> Error writing log, " + std::to_string(lost) + " bytes discarded. Disk full?";
      // The notice must carry the No(00) tag and end with the exact discarded byte count.
      report.True("notice line " + lines[6],
                  Matches(lines[6], R"(^\S+ No\(00\) \S+ >>> Error writing log)") &&
                      lines[6].size() > notice.size() &&
                      lines[6].compare(lines[6].size() - notice.size(), notice.size(), notice) ==
                          0);
      report.True("after follows",
                  lines[7].size() > 5 && lines[7].compare(lines[7].size() - 5, 5, "after") == 0);
      report.Equal("line count", (size_t)8, lines.size());
      return report.text();
   });
   EXPECT_EQ(problems, "");
}

/* The panic ----------------------------------------------------------------- */

TEST_F(FileOutput, PanicLeavesItsLinesBacktraceAndExitingInTheFile)
{
   ASSERT_TRUE(Start());
   // The panic runs in a child that must exit with 255 and print boom 42. NoCoreDump is called
   // first, so the file is expected to show the zero core limit line.
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          Panic("boom %d\n", 42);
       },
       ::testing::ExitedWithCode(255), "boom 42");
   Log_Exit();

   std::string text = ReadFile(LogPath());
   std::vector<std::string> parts = {"PANIC: boom 42\n",
                                     "Backtrace:\n",
                                     "Backtrace[0] ",
                                     "SymBacktrace[0] ",
                                     "The core dump limit is set to ZERO; no core dump should be "
                                     "expected\n",
                                     "Exiting\n"};
   // Each part is searched only after the previous one, so the parts must appear in this order.
   size_t pos = 0;
   for (const std::string &part : parts) {
      size_t found = text.find(part, pos);
      ASSERT_NE(found, std::string::npos) << "missing \"" << part << "\" after " << pos << ":\n"
                                          << text;
      pos = found + part.size();
   }
}

// Threshold 1 with noLogAfterThreshold throttles the file at once. The panic's lines and Exiting
// must still reach it after the notice.
TEST_F(FileOutput, AThrottledFileStillReceivesThePanic)
{
   Dictionary_SetInt(dict_, 1, "log.throttleThreshold");
   Dictionary_SetBool(dict_, true, "log.noLogAfterThreshold");
   ASSERT_TRUE(Start());
   Log_Info("swallowed\n");
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          Panic("late %d\n", 1);
       },
       ::testing::ExitedWithCode(255), "late 1");
   Log_Exit();
   std::string text = ReadFile(LogPath());
   EXPECT_THAT(text, ::testing::HasSubstr("<<< file Throttled >>>"));
   EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("swallowed")));
   size_t panic = text.find("PANIC: late 1\n");
   ASSERT_NE(panic, std::string::npos) << text;
   EXPECT_NE(text.find("Exiting\n", panic), std::string::npos);
}

} // namespace
