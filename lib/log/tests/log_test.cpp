// The log core seen through recording outputs: filtering, line format,
// formatting limits, the early-line ring buffer and the output list rules.
#include "log.h"
#include "logFile.h"
#include "LogTestOutput.h"
#include "LogToStderr.h"
#include "RunTogether.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <time.h>

using namespace LogTest;

namespace
{

class LogCore : public ::testing::Test
{
protected:
   // Every test starts with no outputs, an empty ring and the pair 5/-1.
   void SetUp() override { ResetLog(); }
   // Log_Exit frees every output a test registered, before the next test's ResetLog.
   void TearDown() override { Log_Exit(); }

   // Registers a recording output and returns its record. The defaults give a syslog-kind output
   // named "test" with minimum level info and standard-error level -1. EXPECT is used rather than
   // ASSERT, so a refused add still returns the record.
   std::shared_ptr<Record> Add(uint32_t kind = LOG_OUTPUT_KIND_SYSLOG, const char *name = "test",
                               int32_t minLevel = VMW_LOG_INFO, int32_t stderrLevel = -1)
   {
      auto record = std::make_shared<Record>();
      EXPECT_TRUE(Log_AddOutput(NewTestOutput(record, kind, name, minLevel, stderrLevel)));
      return record;
   }
};

// Renders a header with date, milliseconds, level and thread name but not the fifth part. A failed
// format fails the test.
std::string Prefix(const LogLineHeader &header)
{
   LogPrefixFlags flags = {1, 1, 1, 1, 0};
   char buf[160];
   size_t length;
   EXPECT_TRUE(Log_FormatPrefix(&flags, &header, sizeof buf, buf, &length));
   return std::string(buf, length);
}

// 'd' in the shape stands for any decimal digit; other characters for themselves.
bool MatchesShape(const std::string &shape, const std::string &text)
{
   // Equal lengths are required first, so a shape matches only text of exactly its size.
   if (shape.size() != text.size()) {
      return false;
   }
   for (size_t i = 0; i < shape.size(); i++) {
      bool ok = shape[i] == 'd' ? isdigit((unsigned char)text[i]) != 0 : shape[i] == text[i];
      if (!ok) {
         return false;
      }
   }
   return true;
}

// Checks only each lead byte's class and that continuation bytes are 10xxxxxx. That is enough to
// catch a multi-byte character split by a cut.
bool IsValidUtf8(const std::string &s)
{
   size_t i = 0;
   while (i < s.size()) {
      unsigned char c = (unsigned char)s[i];
      // A lead byte 110xxxxx starts 2 bytes, 1110xxxx 3 and 11110xxx 4. A stray continuation byte
      // or 0xF8 and above gives n = 0 and the text is invalid.
      size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (n == 0 || i + n > s.size()) {
         return false;
      }
      for (size_t k = 1; k < n; k++) {
         if (((unsigned char)s[i + k] & 0xC0) != 0x80) {
            return false;
         }
      }
      i += n;
   }
   return true;
}

// Milliseconds since the epoch of a header's time stamp.
int64_t HeaderMillis(const LogLineHeader &h)
{
   struct tm tm = {};
   EXPECT_NE(nullptr, strptime(h.date, "%Y-%m-%dT%H:%M:%S", &tm));
   // msecs holds the dot and three digits, so +1 skips the dot. timegm reads the date as UTC,
   // matching the Z the prefix prints.
   return (int64_t)timegm(&tm) * 1000 + atoi(h.msecs + 1);
}

int64_t NowMillis()
{
   struct timeval tv;
   gettimeofday(&tv, nullptr);
   // Wall-clock milliseconds in the same units as HeaderMillis, used to bracket when lines were
   // logged.
   return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

TEST_F(LogCore, InfoLineHasTheLibraryPrefix)
{
   auto out = Add();
   Log_Info("hello %d", 42);
   ASSERT_EQ(1u, out->lines.size());
   std::string line = Prefix(out->lines[0].header) + out->lines[0].text;
   // The first 32 characters: a 19-character date, the dot and three digits, "Z ", and "In(05) "
   // for info level 5. The thread name and the text follow.
   EXPECT_TRUE(MatchesShape("dddd-dd-ddTdd:dd:dd.dddZ In(05) ", line.substr(0, 32))) << line;
   EXPECT_EQ(ThisThreadName() + " hello 42\n", line.substr(32)) << line;
}

TEST_F(LogCore, PrefixPartsFollowTheFlags)
{
   LogLineHeader h;
   // A warning header is built once; each case below changes only its continuation flag.
   Log_BuildLineHeader(VMW_LOG_WARNING, &h);
   std::string stamp = std::string(h.date);
   struct Case {
      LogPrefixFlags flags;
      bool continuation;
      std::string expected;
   } cases[] = {
       {{0, 0, 1, 0, 0}, false, "Wa(03) "},
       {{0, 0, 1, 0, 0}, true, "Wa(03)+ "},
       {{1, 0, 0, 0, 0}, false, stamp + "Z "},
       {{1, 1, 0, 0, 0}, false, stamp + h.msecs + "Z "},
       {{0, 0, 0, 1, 1}, false, ThisThreadName() + " - "},
       {{0, 0, 0, 0, 0}, false, ""},
   };
   for (const Case &c : cases) {
      h.continuation = c.continuation;
      char buf[160];
      size_t length;
      EXPECT_TRUE(Log_FormatPrefix(&c.flags, &h, sizeof buf, buf, &length));
      EXPECT_EQ(c.expected, std::string(buf, length));
   }
   LogPrefixFlags all = {1, 1, 1, 1, 1};
   char small[10];
   size_t length;
   // With every part on, 10 bytes is too small. The call fails, but length still stays inside the
   // buffer.
   EXPECT_FALSE(Log_FormatPrefix(&all, &h, sizeof small, small, &length));
   EXPECT_LT(length, sizeof small);
}

TEST_F(LogCore, MultiLineMessageArrivesLineByLineWithContinuationMarks)
{
   auto out = Add();
   Log_Info("one\ntwo\nthree");
   ASSERT_EQ(3u, out->lines.size());
   EXPECT_EQ((std::vector<std::string>{"one\n", "two\n", "three\n"}), out->Texts());
   // Offset 25 is where the level starts, after the date, the milliseconds and "Z ". Later lines
   // of the same message carry "+".
   EXPECT_EQ("In(05) ", Prefix(out->lines[0].header).substr(25, 7));
   EXPECT_EQ("In(05)+ ", Prefix(out->lines[1].header).substr(25, 8));
   EXPECT_EQ("In(05)+ ", Prefix(out->lines[2].header).substr(25, 8));
}

TEST_F(LogCore, WholeTextOutputTakesTheMessageInOneCall)
{
   auto whole = std::make_shared<Record>();
   LogOutput *o = NewTestOutput(whole, LOG_OUTPUT_KIND_FILE, "whole");
   // A whole-text output gets the formatted message, embedded newlines included, in one write. The
   // line output added beside it still gets one write per line.
   o->wholeText = 1;
   ASSERT_TRUE(Log_AddOutput(o));
   auto lines = Add(LOG_OUTPUT_KIND_SYSLOG, "lines");
   Log_Info("a\nb\n");
   EXPECT_EQ((std::vector<std::string>{"a\nb\n"}), whole->Texts());
   EXPECT_EQ((std::vector<std::string>{"a\n", "b\n"}), lines->Texts());
}

TEST_F(LogCore, EmptyAndUnterminatedMessagesGetANewline)
{
   auto out = Add();
   // An empty message still yields one line, a bare newline. Text without a final newline gets
   // one, and text that already ends in one gets no second.
   Log_Info("%s", "");
   Log_Info("x");
   Log_Info("y\n");
   EXPECT_EQ((std::vector<std::string>{"\n", "x\n", "y\n"}), out->Texts());
}

TEST_F(LogCore, LevelTableAndLookupByName)
{
   struct Case {
      uint32_t number;
      const char *name;
      const char *designator;
   } rows[] = {
       {0, "audit", "No"},  {1, "panic", "Cr"},  {2, "error", "Er"},    {3, "warning", "Wa"},
       {4, "notice", "No"}, {5, "info", "In"},   {6, "verbose", "In"},  {7, "trivia", "In"},
       {8, "debug", "Db"},  {9, "debug1", "Db"}, {23, "debug15", "Db"},
   };
   // Audit and notice share the designator "No", and info, verbose and trivia share "In", so the
   // designator alone doesn't identify a level.
   for (const Case &c : rows) {
      const LogLevel *row = Log_GetLevelInfo(c.number);
      EXPECT_EQ((int32_t)c.number, row->number);
      EXPECT_STREQ(c.name, row->name);
      EXPECT_STREQ(c.designator, row->designator);
   }
   // Numbers beyond the table answer the info row.
   EXPECT_EQ(5, Log_GetLevelInfo(24)->number);
   EXPECT_EQ(5, Log_GetLevelInfo(31)->number);

   struct Named {
      const char *name;
      int32_t number; // -1: no row
   } names[] = {
       {"verbose", 6}, {"VeRbOsE", 6}, {"DEBUG15", 23}, {"audit", 0},
       {"none", -1},   {"verbos", -1}, {"", -1},
   };
   // Lookup ignores case and needs the whole name, so "verbos" fails. There is no row for "none"
   // or the empty string, and null also gives null.
   for (const Named &n : names) {
      const LogLevel *row = Log_LevelByName(n.name);
      if (n.number < 0) {
         EXPECT_EQ(nullptr, row) << n.name;
      } else {
         ASSERT_NE(nullptr, row) << n.name;
         EXPECT_EQ(n.number, row->number);
      }
   }
   EXPECT_EQ(nullptr, Log_LevelByName(nullptr));
}

// The stack buffer holds 318 characters, the shared one 32766; longer texts
// are cut so that they still end in a newline.
TEST_F(LogCore, FormatterKeepsOrCutsAtItsExactSizes)
{
   // Edge cases: 318 characters fit the stack buffer with the newline. 319 goes whole to the
   // shared buffer, and 32766 is the longest text kept whole. 32767 and 40000 leave no room for
   // the newline and are cut to 32765 characters plus it.
   auto out = Add();
   struct Case {
      size_t input;
      size_t delivered; // including the newline
   } cases[] = {
       {318, 319}, {319, 320}, {32766, 32767}, {32767, 32766}, {40000, 32766},
   };
   for (const Case &c : cases) {
      out->lines.clear();
      std::string text(c.input, 'a');
      Log_Info("%s", text.c_str());
      ASSERT_EQ(1u, out->lines.size()) << c.input;
      const std::string &got = out->lines[0].text;
      EXPECT_EQ(c.delivered, got.size()) << c.input;
      EXPECT_EQ('\n', got.back());
      // Cutting keeps the start of the text and drops its end.
      EXPECT_EQ(std::string(c.delivered - 1, 'a'), got.substr(0, c.delivered - 1));
   }
}

TEST_F(LogCore, LongLineIsCutOnAUtf8Boundary)
{
   auto out = Add();
   struct Case {
      const char *character;
      size_t repeat;
   } cases[] = {{"\xC3\xA9", 20000}, {"\xE2\x82\xAC", 13334}, {"\xF0\x9F\x98\x80", 10000}};
   for (const Case &c : cases) {
      out->lines.clear();
      std::string text;
      for (size_t i = 0; i < c.repeat; i++) {
         text += c.character;
      }
      Log_Info("%s", text.c_str());
      ASSERT_EQ(1u, out->lines.size());
      const std::string &got = out->lines[0].text;
      EXPECT_LE(got.size(), 32766u);
      // The cut lands less than two characters' worth of bytes below 32766. Only whole characters
      // remain before the newline.
      EXPECT_GT(got.size(), 32766u - 2 * strlen(c.character));
      EXPECT_EQ('\n', got.back());
      EXPECT_TRUE(IsValidUtf8(got));
      EXPECT_EQ(0u, (got.size() - 1) % strlen(c.character));
   }
}

TEST_F(LogCore, CutLineFreesAByteForTheNewlineWithoutSplittingACharacter)
{
   struct Case {
      std::string text;
      size_t size;
      std::string expected;
   } cases[] = {
       {"abcde", 6, "abcd\n"},
       {"ab\xE2\x82\xAC", 6, "ab\n"}, // dropping a byte splits the euro sign
       {"abc\xE2\x82", 6, "ab\n"},    // an incomplete tail goes, then one byte more
       {"a", 2, "\n"},
       {"abc\xFF", 6, "ab\n"}, // a byte that can lead nothing is dropped as incomplete
       {"", 6, "\n"},
   };
   for (const Case &c : cases) {
      // At most size-1 text bytes are copied and the rest stays zero. The spare byte past size
      // lets the test check the NUL after the result.
      std::vector<char> buf(c.size + 1, '\0');
      memcpy(buf.data(), c.text.data(), std::min(c.text.size(), c.size - 1));
      // For example, "abcde" at size 6 fills the buffer, and its last byte gives way to the
      // newline, leaving "abcd\n" with length 5.
      size_t length = Log_CutLine(c.size, buf.data());
      EXPECT_EQ(c.expected, std::string(buf.data(), length));
      EXPECT_EQ('\0', buf[length]);
   }
}

// A message logged while another message holds the shared buffer is cut to
// the stack buffer instead of waiting.
TEST_F(LogCore, BusySharedBufferCutsTheSecondMessageToTheStack)
{
   auto out = Add();
   bool nested = false;
   // On the first long line only, logs again from inside the write while the outer message still
   // holds the shared buffer. nested stops this from recursing.
   out->onWrite = [&](const Captured &c) {
      if (!nested && c.text.size() > 1000) {
         nested = true;
         std::string inner(400, 'b');
         Log_Info("%s", inner.c_str());
      }
   };
   std::string outer(2000, 'a');
   Log_Info("%s", outer.c_str());
   Log_Info("after");
   ASSERT_EQ(3u, out->lines.size());
   EXPECT_EQ(outer + "\n", out->lines[0].text);
   // The 400-character inner text exceeds the stack buffer and is cut to 317 characters plus the
   // newline. It is delivered after the outer line and before "after".
   EXPECT_EQ(std::string(317, 'b') + "\n", out->lines[1].text);
   EXPECT_EQ("after\n", out->lines[2].text);
}

TEST_F(LogCore, EarlyLinesWaitAndKeepTheirHeaders)
{
   // before and after bracket the time stamps of the two early lines.
   int64_t before = NowMillis();
   std::string otherThread;
   // Logs from another thread while no output exists. Both lines are held in the ring with that
   // thread's name, their level and their time.
   std::thread t([&] {
      otherThread = ThisThreadName();
      Log_Info("early one");
      Log_Warning("early two");
   });
   t.join();
   int64_t after = NowMillis();
   // The 50 ms pause separates the late line's stamp from the early ones. This shows the early
   // lines keep the time they were logged, not the time they were delivered.
   usleep(50 * 1000);

   // Adding the first output delivers the ring's lines ahead of the new line.
   auto out = Add();
   Log_Info("late");
   ASSERT_EQ(3u, out->lines.size());
   EXPECT_EQ((std::vector<std::string>{"early one\n", "early two\n", "late\n"}), out->Texts());
   EXPECT_EQ(otherThread, out->lines[0].header.threadName);
   EXPECT_EQ(3, out->lines[1].header.level->number);
   EXPECT_NE(otherThread, out->lines[2].header.threadName);
   for (int i = 0; i < 2; i++) {
      EXPECT_GE(HeaderMillis(out->lines[i].header), before);
      EXPECT_LE(HeaderMillis(out->lines[i].header), after);
   }
   EXPECT_GE(HeaderMillis(out->lines[2].header), after + 50);
}

TEST_F(LogCore, LinesAnOutputLogsWhileWritingComeAfterwards)
{
   auto out = Add();
   // The inner line is not delivered during the outer write. It waits and comes out in the next
   // delivery, before "next".
   out->onWrite = [](const Captured &c) {
      if (c.text == "outer\n") {
         Log_Warning("inner");
      }
   };
   Log_Info("outer");
   EXPECT_EQ((std::vector<std::string>{"outer\n"}), out->Texts());
   Log_Info("next");
   EXPECT_EQ((std::vector<std::string>{"outer\n", "inner\n", "next\n"}), out->Texts());
}

// An output that logs on every write must not keep a drain going forever.
TEST_F(LogCore, DrainEndsWhenEveryWriteLogsAgain)
{
   auto out = Add();
   int writes = 0;
   // Every write logs again, up to 999 echoes. Delivery must still stop, so three messages cause
   // fewer than 10 writes.
   out->onWrite = [&](const Captured &) {
      if (++writes < 1000) {
         Log_Info("echo");
      }
   };
   Log_Info("first");
   Log_Info("second");
   Log_Info("third");
   EXPECT_LT(writes, 10);
}

TEST_F(LogCore, AuditReachesOutputsButNeverStandardError)
{
   // A minimum of 0 lets only audit (level 0) into out, while its standard-error level of 23 would
   // admit error. quiet, at -1, takes nothing.
   auto out = Add(LOG_OUTPUT_KIND_SYSLOG, "test", 0, 23);
   auto quiet = Add(LOG_OUTPUT_KIND_FILE, "quiet", -1);
   testing::internal::CaptureStderr();
   Log_Write(VMW_LOG_AUDIT, "audit line");
   Log_Write(VMW_LOG_ERROR, "error line");
   std::string err = testing::internal::GetCapturedStderr();
   // Only the error line reaches standard error; audit is kept off it despite the level 23. Error
   // is above out's minimum of 0, so out never sees it.
   EXPECT_EQ("error line\n", err);
   EXPECT_EQ((std::vector<std::string>{"audit line\n"}), out->Texts());
   EXPECT_TRUE(quiet->lines.empty());
}

TEST_F(LogCore, ModuleNamedLevelIsDropped)
{
   auto out = Add(LOG_OUTPUT_KIND_SYSLOG, "test", 23, 23);
   testing::internal::CaptureStderr();
   // Level numbers with bits above the low five, from 32 up to ERROR + 313*32, are dropped
   // everywhere. INFO + 314*32 is delivered both to the output and to standard error.
   Log_Write(VMW_LOG_INFO + 32, "module info");
   Log_Write(VMW_LOG_ERROR + 313 * 32, "last module");
   Log_Write(VMW_LOG_INFO + 314 * 32, "no module");
   EXPECT_EQ("no module\n", testing::internal::GetCapturedStderr());
   EXPECT_EQ((std::vector<std::string>{"no module\n"}), out->Texts());
}

TEST_F(LogCore, ThresholdsFollowTheOutputs)
{
   auto info = Add(LOG_OUTPUT_KIND_SYSLOG, "info", VMW_LOG_INFO);
   auto trivia = Add(LOG_OUTPUT_KIND_FILE, "trivia", VMW_LOG_TRIVIA);
   // The global output level is the highest minimum among the outputs, here trivia (7). Verbose
   // (6) passes it but reaches only the trivia output, and debug (8) reaches none.
   EXPECT_EQ(VMW_LOG_TRIVIA, Log_GetGlobalLevels().outputLevel);
   Log_Write(VMW_LOG_VERBOSE, "verbose");
   Log_Write(VMW_LOG_DEBUG_00, "debug");
   EXPECT_TRUE(info->lines.empty());
   EXPECT_EQ((std::vector<std::string>{"verbose\n"}), trivia->Texts());
}

TEST_F(LogCore, SetOutputLevelAnswersThePreviousLevelAndRecomputes)
{
   auto record = std::make_shared<Record>();
   LogOutput *o = NewTestOutput(record, LOG_OUTPUT_KIND_SYSLOG, "test", VMW_LOG_INFO, 2);
   ASSERT_TRUE(Log_AddOutput(o));
   // The output's standard-error level of 2 becomes the global one.
   EXPECT_EQ(2, Log_GetGlobalLevels().stderrLevel);
   // Returns the old minimum and recomputes the global level at once. Setting -1 then makes the
   // global level -1, so the following info line is dropped.
   EXPECT_EQ(VMW_LOG_INFO, Log_SetOutputLevel(o, VMW_LOG_DEBUG_00));
   EXPECT_EQ(VMW_LOG_DEBUG_00, Log_GetGlobalLevels().outputLevel);
   Log_Write(VMW_LOG_DEBUG_00, "debug");
   EXPECT_EQ(VMW_LOG_DEBUG_00, Log_SetOutputLevel(o, -1));
   EXPECT_EQ(-1, Log_GetGlobalLevels().outputLevel);
   Log_Info("dropped");
   EXPECT_EQ((std::vector<std::string>{"debug\n"}), record->Texts());
}

TEST_F(LogCore, LoggingKeepsErrno)
{
   auto out = Add();
   errno = ENOSPC;
   // 1001 characters exceed the stack buffer, so this covers the shared-buffer path. The second
   // call covers a message dropped by the level filter.
   Log_Info("x%s", std::string(1000, 'y').c_str());
   EXPECT_EQ(ENOSPC, errno);
   errno = EBADF;
   Log_Write(VMW_LOG_DEBUG_15, "filtered");
   EXPECT_EQ(EBADF, errno);
}

TEST_F(LogCore, EleventhOutputIsRefused)
{
   // Fills the list to LOG_MAX_OUTPUTS with distinct file-kind names, so only the count can refuse
   // the next output.
   for (int i = 0; i < LOG_MAX_OUTPUTS; i++) {
      Add(LOG_OUTPUT_KIND_FILE, ("file" + std::to_string(i)).c_str());
   }
   auto record = std::make_shared<Record>();
   LogOutput *extra = NewTestOutput(record, LOG_OUTPUT_KIND_SYSLOG, "syslog");
   EXPECT_FALSE(Log_AddOutput(extra));
   // A refused output stays with its caller and is freed only by the explicit Log_FreeOutput.
   EXPECT_FALSE(record->freed);
   EXPECT_TRUE(Log_FreeOutput(extra));
   EXPECT_TRUE(record->freed);
}

TEST_F(LogCore, OutputKindsCoexistOnlyAsAllowed)
{
   // F is the file kind and S the syslog kind; K2, K4 and K5 are the three other kinds.
   const uint32_t F = LOG_OUTPUT_KIND_FILE, S = LOG_OUTPUT_KIND_SYSLOG, K2 = LOG_OUTPUT_KIND_23456,
                  K4 = LOG_OUTPUT_KIND_45678, K5 = LOG_OUTPUT_KIND_56789;
   struct Case {
      std::vector<uint32_t> present;
      uint32_t added;
      bool accepted;
   } cases[] = {
       {{F}, S, true},    {{S}, F, true},    {{F, S}, K2, true},   {{K4}, F, false},
       {{K5}, S, false},  {{K2}, K2, false}, {{K4}, K2, false},    {{F}, K4, false},
       {{K2}, K4, false}, {{S}, K4, false},  {{K5}, K4, false},    {{}, K4, true},
       {{F}, K5, false},  {{}, K5, true},    {{}, 0x99999, false}, {{F}, F, true},
   };
   int n = 0;
   for (const Case &c : cases) {
      // Each case starts from an empty list, and n keeps the names distinct across cases, so only
      // the kinds decide. File and syslog mix with each other and with K2, but K2 is allowed only
      // once. K4 and K5 are allowed only alone, the unknown 0x99999 is refused even alone, and two
      // file outputs with different names coexist.
      Log_Exit();
      for (uint32_t kind : c.present) {
         Add(kind, ("present" + std::to_string(n++)).c_str());
      }
      auto record = std::make_shared<Record>();
      LogOutput *o = NewTestOutput(record, c.added, ("added" + std::to_string(n++)).c_str());
      bool added = Log_AddOutput(o);
      EXPECT_EQ(c.accepted, added) << std::hex << c.added;
      // The log does not free an output it refuses.
      if (!added) {
         Log_FreeOutput(o);
      }
   }
   // Same kind and same type name: refused; same name of another kind: fine.
   Log_Exit();
   Add(LOG_OUTPUT_KIND_FILE, "file");
   auto record = std::make_shared<Record>();
   LogOutput *twin = NewTestOutput(record, LOG_OUTPUT_KIND_FILE, "file");
   EXPECT_FALSE(Log_AddOutput(twin));
   Log_FreeOutput(twin);
   Add(LOG_OUTPUT_KIND_SYSLOG, "file");
}

TEST_F(LogCore, OutputThatFailsToOpenStaysWithItsCreator)
{
   auto record = std::make_shared<Record>();
   LogOutput *o = NewTestOutput(record);
   // Making the output's open fail gets the add refused, and the output is left unfreed for its
   // creator.
   AsTest(o)->openResult = false;
   EXPECT_FALSE(Log_AddOutput(o));
   EXPECT_FALSE(record->freed);
   EXPECT_TRUE(Log_FreeOutput(o));
   EXPECT_TRUE(record->freed);
}

TEST_F(LogCore, FreeOutputRefusesARegisteredOutput)
{
   // Freeing null succeeds. Freeing a registered output is refused, and the output stays alive in
   // the list.
   EXPECT_TRUE(Log_FreeOutput(nullptr));
   auto record = std::make_shared<Record>();
   LogOutput *o = NewTestOutput(record);
   ASSERT_TRUE(Log_AddOutput(o));
   EXPECT_FALSE(Log_FreeOutput(o));
   EXPECT_FALSE(record->freed);
}

TEST_F(LogCore, ReplaceOutputExchangesAndFreesTheOld)
{
   auto oldRecord = std::make_shared<Record>();
   LogOutput *oldOutput = NewTestOutput(oldRecord, LOG_OUTPUT_KIND_SYSLOG, "syslog");
   ASSERT_TRUE(Log_AddOutput(oldOutput));
   auto newRecord = std::make_shared<Record>();
   LogOutput *newOutput = NewTestOutput(newRecord, LOG_OUTPUT_KIND_SYSLOG, "syslog", 2);
   // With copy false the new output takes the old one's slot and the old one is freed. Global
   // levels are recomputed from the new minimum of 2.
   ASSERT_TRUE(Log_ReplaceOutput(oldOutput, newOutput, false));
   EXPECT_TRUE(oldRecord->freed);
   EXPECT_EQ(2, Log_GetGlobalLevels().outputLevel);
   Log_Write(VMW_LOG_ERROR, "to the new one");
   EXPECT_EQ((std::vector<std::string>{"to the new one\n"}), newRecord->Texts());
}

TEST_F(LogCore, ReplaceOutputRefusals)
{
   auto aRecord = std::make_shared<Record>();
   LogOutput *a = NewTestOutput(aRecord, LOG_OUTPUT_KIND_SYSLOG, "syslog");
   ASSERT_TRUE(Log_AddOutput(a));
   auto bRecord = std::make_shared<Record>();
   LogOutput *b = NewTestOutput(bRecord, LOG_OUTPUT_KIND_FILE, "file");
   ASSERT_TRUE(Log_AddOutput(b));

   struct Case {
      const char *what;
      uint32_t kind;
      const char *name;
      bool copy;
   } cases[] = {
       {"another kind", LOG_OUTPUT_KIND_FILE, "syslog", false},
       {"another type name", LOG_OUTPUT_KIND_SYSLOG, "other", false},
       {"copy of a syslog output", LOG_OUTPUT_KIND_SYSLOG, "syslog", true},
   };
   // A replacement must have the same kind and the same type name, and copy is refused for the
   // syslog kind. Each refused candidate is freed by the test.
   for (const Case &c : cases) {
      auto record = std::make_shared<Record>();
      LogOutput *o = NewTestOutput(record, c.kind, c.name);
      EXPECT_FALSE(Log_ReplaceOutput(a, o, c.copy)) << c.what;
      EXPECT_TRUE(Log_FreeOutput(o));
   }
   EXPECT_FALSE(Log_ReplaceOutput(a, b, false)) << "new already registered";
   EXPECT_FALSE(Log_ReplaceOutput(a, nullptr, true)) << "removal with copy";
   auto strayRecord = std::make_shared<Record>();
   LogOutput *stray = NewTestOutput(strayRecord, LOG_OUTPUT_KIND_SYSLOG, "syslog");
   EXPECT_FALSE(Log_ReplaceOutput(stray, nullptr, false)) << "old not registered";
   Log_FreeOutput(stray);

   auto failRecord = std::make_shared<Record>();
   LogOutput *failing = NewTestOutput(failRecord, LOG_OUTPUT_KIND_SYSLOG, "syslog");
   AsTest(failing)->openResult = false;
   EXPECT_FALSE(Log_ReplaceOutput(a, failing, false)) << "open fails";
   Log_FreeOutput(failing);

   // No refused replacement touched a or b: neither was freed and both still receive lines.
   EXPECT_FALSE(aRecord->freed);
   EXPECT_FALSE(bRecord->freed);
   Log_Info("both still there");
   EXPECT_EQ(1u, aRecord->lines.size());
   EXPECT_EQ(1u, bRecord->lines.size());
}

TEST_F(LogCore, RemovingAnOutputMovesTheLastIntoItsPlace)
{
   auto firstRecord = std::make_shared<Record>();
   // The head's standard-error level of -1 is the global one. The later outputs' 3 and 2 don't
   // show, because the global level follows the first output.
   LogOutput *first = NewTestOutput(firstRecord, LOG_OUTPUT_KIND_SYSLOG, "first", VMW_LOG_INFO, -1);
   ASSERT_TRUE(Log_AddOutput(first));
   auto second = Add(LOG_OUTPUT_KIND_FILE, "second", VMW_LOG_INFO, 3);
   auto third = Add(LOG_OUTPUT_KIND_FILE, "third", VMW_LOG_INFO, 2);
   EXPECT_EQ(-1, Log_GetGlobalLevels().stderrLevel);

   // The last output takes the head's place, so its standard-error level rules.
   EXPECT_TRUE(Log_ReplaceOutput(first, nullptr, false));
   EXPECT_TRUE(firstRecord->freed);
   EXPECT_EQ(2, Log_GetGlobalLevels().stderrLevel);
   Log_Info("after removal");
   EXPECT_EQ(1u, second->lines.size());
   EXPECT_EQ(1u, third->lines.size());
}

TEST_F(LogCore, CopyReplaceOfAFileOutputTakesItsPlace)
{
   auto oldRecord = std::make_shared<Record>();
   LogOutput *oldOutput = NewTestOutput(oldRecord, LOG_OUTPUT_KIND_FILE, "file");
   AsTest(oldOutput)->path = strdup("/nonexistent/old.log");
   ASSERT_TRUE(Log_AddOutput(oldOutput));
   // The path reported is the one held by the registered file output.
   EXPECT_STREQ("/nonexistent/old.log", Log_GetFileOutputPath());

   auto newRecord = std::make_shared<Record>();
   LogOutput *newOutput = NewTestOutput(newRecord, LOG_OUTPUT_KIND_FILE, "file");
   AsTest(newOutput)->path = strdup("/nonexistent/new.log");
   // A copy replace is accepted for the file kind. The new output takes the old one's place, the
   // old one is freed and the reported path changes.
   ASSERT_TRUE(Log_ReplaceOutput(oldOutput, newOutput, true));
   EXPECT_TRUE(oldRecord->freed);
   EXPECT_STREQ("/nonexistent/new.log", Log_GetFileOutputPath());
}

TEST_F(LogCore, FileOutputPathIsTheFirstFileOutputsOrNone)
{
   // No output, or only a syslog output, gives a null path.
   EXPECT_EQ(nullptr, Log_GetFileOutputPath());
   Add(LOG_OUTPUT_KIND_SYSLOG, "syslog");
   EXPECT_EQ(nullptr, Log_GetFileOutputPath());
   auto record = std::make_shared<Record>();
   LogOutput *file = NewTestOutput(record, LOG_OUTPUT_KIND_FILE, "file");
   AsTest(file)->path = strdup("/tmp/x/pevo.log");
   ASSERT_TRUE(Log_AddOutput(file));
   EXPECT_STREQ("/tmp/x/pevo.log", Log_GetFileOutputPath());
}

TEST_F(LogCore, StopThrottlingReachesEveryOutput)
{
   auto a = Add(LOG_OUTPUT_KIND_SYSLOG, "a");
   auto b = Add(LOG_OUTPUT_KIND_FILE, "b");
   // Each output's unthrottle count rises by exactly one.
   Log_StopThrottling();
   EXPECT_EQ(1, a->unthrottles);
   EXPECT_EQ(1, b->unthrottles);
}

TEST_F(LogCore, ExitFreesEveryOutputAndLaterLinesWait)
{
   auto a = Add(LOG_OUTPUT_KIND_SYSLOG, "a");
   auto b = Add(LOG_OUTPUT_KIND_FILE, "b");
   // Exit frees every output and clears the path. A line logged afterwards waits in the ring and
   // reaches the next output added, not the freed ones.
   Log_Exit();
   EXPECT_TRUE(a->freed);
   EXPECT_TRUE(b->freed);
   EXPECT_EQ(nullptr, Log_GetFileOutputPath());
   Log_Info("after exit");
   EXPECT_TRUE(a->lines.empty());
   auto c = Add();
   EXPECT_EQ((std::vector<std::string>{"after exit\n"}), c->Texts());
}

// Product information is set once per process: watch it in a fresh child.
void SetProductInfoTwice()
{
   // A fresh process reports "unknown" before any product information is set.
   bool unsetFirst = strcmp("unknown", Log_GetAppName()) == 0;
   Log_SetProductInfo("pevo", nullptr, "build-00000", nullptr);
   // The second call fills only what the first left unset. Version was null, so "1.0" is taken,
   // while name and build keep the first values and option stays "unknown".
   Log_SetProductInfo("other", "1.0", "build-1", nullptr);
   fprintf(stderr, "%d %s %s %s %s\n", unsetFirst, Log_GetAppName(), Log_GetAppVersion(),
           Log_GetBuild(), Log_GetOption());
   // _exit ends the child at once with status 0 and skips exit handlers.
   _exit(0);
}

TEST(LogCoreDeathTest, ProductInformationIsSetOnce)
{
   // The expected line is 1 for "unset at first", then name, version, build and option.
   EXPECT_EXIT(SetProductInfoTwice(), testing::ExitedWithCode(0),
               testing::HasSubstr("1 pevo 1.0 build-00000 unknown\n"));
}

TEST_F(LogCore, ManyThreadsLogWithoutLosingLines)
{
   auto out = Add();
   // Four threads log 200 messages each, alternating "small" with 500 characters of their own
   // letter.
   PevoTest::RunTogether(4, [](int t) {
      std::string big(500, (char)('a' + t));
      for (int i = 0; i < 200; i++) {
         Log_Info("%s", i % 2 ? big.c_str() : "small");
      }
   });
   ASSERT_EQ(800u, out->lines.size());
   for (const Captured &c : out->lines) {
      // A big line arrives whole (501 bytes with the newline) or cut to the stack's 317 characters
      // plus the newline (318). That happens when another thread holds the shared buffer. No line
      // is lost.
      EXPECT_TRUE(c.text == "small\n" || c.text.size() == 501u || c.text.size() == 318u);
   }
}

// Ring buffer -------------------------------------------------------------

TEST(LogRingBuffer, KeepsRecordsInOrderAcrossTheWrap)
{
   LogRingBuffer *ring = LogRingBuffer_Create(1024);
   ASSERT_NE(nullptr, ring);
   LogLineHeader h;
   Log_BuildLineHeader(VMW_LOG_INFO, &h);
   char buf[256];
   size_t length;
   // Push and pull enough records that the positions wrap several times.
   for (int i = 0; i < 50; i++) {
      std::string a = "record " + std::to_string(i) + "\n";
      // Each record is taken out right after it goes in. The read position follows the write
      // position around the 1024-byte ring, and every record must come back unchanged.
      LogRingBuffer_Put(ring, &h, a.size(), a.data());
      LogLineHeader out;
      ASSERT_TRUE(LogRingBuffer_Get(ring, sizeof buf, &out, &length, buf));
      EXPECT_EQ(a, std::string(buf, length));
      EXPECT_STREQ(h.date, out.date);
   }
   // An empty ring answers false.
   EXPECT_FALSE(LogRingBuffer_Get(ring, sizeof buf, &h, &length, buf));
   LogRingBuffer_Free(ring);
}

TEST(LogRingBuffer, FullRingDropsTheOldest)
{
   // The size one record with 10 bytes of text takes in the ring. The capacity holds three such
   // records plus 5 bytes, which is too little for a fourth.
   const size_t record = sizeof(LogLineHeader) + 2 + 10;
   LogRingBuffer *ring = LogRingBuffer_Create((uint32_t)(record * 3 + 5));
   LogLineHeader h;
   Log_BuildLineHeader(VMW_LOG_INFO, &h);
   for (int i = 0; i < 5; i++) {
      std::string text = "line " + std::to_string(i) + "...\n";
      ASSERT_EQ(10u, text.size());
      LogRingBuffer_Put(ring, &h, text.size(), text.data());
   }
   std::vector<std::string> got;
   char buf[64];
   size_t length;
   while (LogRingBuffer_Get(ring, sizeof buf, &h, &length, buf)) {
      got.emplace_back(buf, length);
   }
   EXPECT_EQ((std::vector<std::string>{"line 2...\n", "line 3...\n", "line 4...\n"}), got);
   LogRingBuffer_Free(ring);
}

TEST(LogRingBuffer, ShortBufferCutsTheTextAndSkipsTheRest)
{
   LogRingBuffer *ring = LogRingBuffer_Create(4096);
   LogLineHeader h;
   Log_BuildLineHeader(VMW_LOG_INFO, &h);
   std::string text = "0123456789abcdef\n";
   LogRingBuffer_Put(ring, &h, text.size(), text.data());
   LogRingBuffer_Put(ring, &h, 4, "next");
   char buf[8];
   size_t length;
   ASSERT_TRUE(LogRingBuffer_Get(ring, sizeof buf, &h, &length, buf));
   // With an 8-byte buffer the text is cut to six characters plus the newline. The rest of the
   // record is skipped, so the next Get starts at "next".
   EXPECT_EQ("012345\n", std::string(buf, length));
   ASSERT_TRUE(LogRingBuffer_Get(ring, sizeof buf, &h, &length, buf));
   // "next" comes back as stored, with no newline added.
   EXPECT_EQ("next", std::string(buf, length));
   LogRingBuffer_Free(ring);
}

TEST(LogRingBuffer, ResetDropsEverythingAndOversizedRecordsAreLost)
{
   LogRingBuffer *ring = LogRingBuffer_Create(512);
   LogLineHeader h;
   Log_BuildLineHeader(VMW_LOG_INFO, &h);
   LogRingBuffer_Put(ring, &h, 3, "abc");
   LogRingBuffer_Reset(ring);
   char buf[1024];
   size_t length;
   // Reset leaves nothing to read.
   EXPECT_FALSE(LogRingBuffer_Get(ring, sizeof buf, &h, &length, buf));
   std::string huge(600, 'x');
   // A 600-byte record cannot fit the 512-byte ring and is not stored. The ring still takes later
   // records.
   LogRingBuffer_Put(ring, &h, huge.size(), huge.data());
   EXPECT_FALSE(LogRingBuffer_Get(ring, sizeof buf, &h, &length, buf));
   LogRingBuffer_Put(ring, &h, 3, "abc");
   ASSERT_TRUE(LogRingBuffer_Get(ring, sizeof buf, &h, &length, buf));
   EXPECT_EQ("abc", std::string(buf, length));
   LogRingBuffer_Free(ring);
}

} // namespace

namespace
{

TEST_F(LogCore, TestingHelperSendsEveryLevelToStandardError)
{
   // After LogToStderr, debug15 and info both reach standard error, so every level is sent there.
   ASSERT_TRUE(PevoTest::LogToStderr());
   testing::internal::CaptureStderr();
   Log_Write(VMW_LOG_DEBUG_15, "debug15");
   Log_Info("info");
   EXPECT_EQ("debug15\ninfo\n", testing::internal::GetCapturedStderr());
}

} // namespace
