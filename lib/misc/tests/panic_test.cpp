// Panic, the assertion macros and the panic's user message.
//
// Every panic runs in a death-test child with core dumps off. Hooks write
// markers to standard error, so the order of the steps can be read there.
#include "panic.h"
#include "util.h"

#include "ContainsInOrder.h"
#include "LogToStderr.h"
#include "NoCoreDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

using PevoTest::ContainsInOrder;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace
{

// Writes straight to the descriptor without stdio buffering, so markers land in standard error in
// the order the hooks run and survive the panic's exit; the result is stored and cast to void only
// to silence the unused-result warning.
void Mark(const char *text)
{
   ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
   (void)ignored;
}

// Formats into a 2048-byte buffer, so longer text is cut to 2047 bytes; the va_list is consumed,
// so each caller uses it once between va_start and va_end.
std::string Format(const char *format, va_list args)
{
   char buf[2048];
   vsnprintf(buf, sizeof buf, format, args);
   return buf;
}

void MarkStopThrottling()
{
   Mark("[stopThrottling]");
}
void MarkCoreDump()
{
   Mark("[coreDump]");
}
void MarkBeforePost()
{
   Mark("[beforePost]");
}
void MarkAppend(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Mark(("[append " + Format(format, args) + "]").c_str());
   va_end(args);
}
void MarkPost(unsigned int severity, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Mark(("[post " + std::to_string(severity) + " " + Format(format, args) + "]").c_str());
   va_end(args);
}

// Fills five slots and leaves every other slot null; each hook writes a bracketed marker, with the
// formatted text for appends and posts, so a death test can read the order of the panic's steps
// from standard error.
void InstallMarkingHooks()
{
   PanicHooks hooks = {};
   hooks.stopThrottling = MarkStopThrottling;
   hooks.coreDump = MarkCoreDump;
   hooks.msgAppend = MarkAppend;
   hooks.msgBeforePost = MarkBeforePost;
   hooks.msgPost = MarkPost;
   Panic_SetHooks(&hooks);
}

} // namespace

// Each macro must exit with 255 and start its output with the macro name, the source name without
// extension, and the line of the failing lambda; VERIFY_BUG adds the bug number.
TEST(PanicDeathTest, AssertionsNameSourceAndLineAndExit255)
{
   struct Case {
      void (*fail)();
      const char *format;
      int line;
   };
   // Each lambda sits on the line its expected text names.
   const Case cases[] = {
       {[] { VERIFY(strlen("x") == 2); }, "VERIFY %s:%d\n", __LINE__},
       {[] { VERIFY_BUG(4711, strlen("x") == 2); }, "VERIFY %s:%d bugNr=4711\n", __LINE__},
       {[] { NOT_REACHED(); }, "NOT_REACHED %s:%d\n", __LINE__},
       {[] { NOT_IMPLEMENTED(); }, "NOT_IMPLEMENTED %s:%d\n", __LINE__},
       {[] { MEM_ALLOC_FAILED(); }, "MEM_ALLOC %s:%d\n", __LINE__},
   };
   for (const Case &c : cases) {
      char expected[256];
      // Builds, for example, "VERIFY lib/misc/tests/panic_test:N\n" from the first case, where N
      // is the line captured by __LINE__ beside the lambda.
      snprintf(expected, sizeof expected, c.format, "lib/misc/tests/panic_test", c.line);
      EXPECT_EXIT(
          {
             PevoTest::NoCoreDump();
             c.fail();
          },
          testing::ExitedWithCode(255), StartsWith(expected))
          << expected;
   }
}

// Panic_SourceName drops only the final extension: "lib/public/str.h" gives "lib/public/str", and
// the dot in "odd.dir" stays because the last component has none.
TEST(PanicSourceName, IsRepositoryPathWithoutExtension)
{
   struct Case {
      const char *file;
      const char *name;
   };
   const Case cases[] = {
       {__FILE__, "lib/misc/tests/panic_test"},
       {"lib/log/fileOutput.cpp", "lib/log/fileOutput"},
       {"lib/public/str.h", "lib/public/str"},
       {"daemon/src/posix/SignalHandlers.cpp", "daemon/src/posix/SignalHandlers"},
       {"lib/odd.dir/noExtension", "lib/odd.dir/noExtension"},
   };
   for (const Case &c : cases) {
      EXPECT_STREQ(c.name, Panic_SourceName(c.file)) << c.file;
   }
}

// The message is written first, then stopThrottling runs and coreDump comes before the user
// message; with no log-path slot, the message gets three appends (reason with thread, support
// without log, collect hint), then beforePost, then one post at severity 3, and no step panics
// again, so "Panic loop" never appears.
TEST(PanicDeathTest, FirstPanicRunsItsStepsInOrder)
{
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          InstallMarkingHooks();
          Panic("boom %d\n", 7);
       },
       testing::ExitedWithCode(255),
       AllOf(StartsWith("boom 7\n[stopThrottling]"),
             ContainsInOrder(std::vector<std::string>{
                 "[coreDump]",
                 "[append @&!*@*@(msg.log.error.unrecoverable)Pevo unrecoverable error: (host-",
                 ")\nboom 7\n]",
                 "[append @&!*@*@(msg.panic.requestSupport.withoutLog)You can request support.  ]",
                 "[append @&!*@*@(msg.panic.collectSupport.script)",
                 "[beforePost]",
                 "[post 3 @&!*@*@(msg.panic.response)We will respond on the basis of your support "
                 "entitlement.\n]",
             }),
             Not(HasSubstr("Panic loop"))));
}

// The log stand-in writes to standard error; once the log core lands, this
// reads the log file instead.
TEST(PanicDeathTest, LogReceivesPanicLineBacktraceThenExiting)
{
   // Expected order: stopThrottling, the PANIC line in the log, raw frames, then symbolized
   // frames, then coreDump, then "Exiting"; only two frames of each kind are required.
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          PevoTest::LogToStderr();
          InstallMarkingHooks();
          Panic("boom\n");
       },
       testing::ExitedWithCode(255),
       ContainsInOrder(std::vector<std::string>{
           "[stopThrottling]", "PANIC: boom\n", "Backtrace:\n", "Backtrace[0] ", "Backtrace[1] ",
           "SymBacktrace[0] ", "SymBacktrace[1] ", "[coreDump]", "Exiting\n"}));
}

namespace
{
// Each re-enters Panic from inside a hook; the append and post variants match the signatures of
// their slots.
void PanicAgain()
{
   Panic("inner\n");
}
void PanicAgainAppend(const char *, ...)
{
   Panic("inner\n");
}
void PanicAgainPost(unsigned int, const char *, ...)
{
   Panic("inner\n");
}
} // namespace

// A panic from any step is caught as a loop: the process exits with status 1, its output ends with
// "Panic loop", and the outer panic never reaches "Exiting".
TEST(PanicDeathTest, PanicInsideThePanicIsALoopWithStatus1)
{
   struct Case {
      const char *step;
      PanicHooks hooks;
   };
   // Value-initialized, so every hook slot not set below stays null.
   Case cases[4] = {};
   cases[0].step = "stopThrottling";
   cases[0].hooks.stopThrottling = PanicAgain;
   cases[1].step = "coreDump";
   cases[1].hooks.coreDump = PanicAgain;
   cases[2].step = "msgAppend";
   cases[2].hooks.msgAppend = PanicAgainAppend;
   // Without a post slot no user message is composed (see NothingIsPostedWithoutTheMessageSystem),
   // so the append hook would never run; here the post slot panics too.
   cases[2].hooks.msgPost = PanicAgainPost;
   cases[3].step = "msgPost";
   cases[3].hooks.msgAppend = MarkAppend;
   cases[3].hooks.msgPost = PanicAgainPost;
   for (const Case &c : cases) {
      EXPECT_EXIT(
          {
             PevoTest::NoCoreDump();
             Panic_SetHooks(&c.hooks);
             Panic("outer\n");
          },
          testing::ExitedWithCode(1),
          AllOf(StartsWith("outer\n"), ContainsInOrder(std::vector<std::string>{"inner\n"}),
                EndsWith("Panic loop\n"), Not(HasSubstr("Exiting"))))
          << c.step;
   }
}

// The message is limited to 1023 bytes and cut back to the start of any UTF-8 character the limit
// would split: a two-byte character at bytes 1023 and 1024 is dropped to leave 1022, a three-byte
// one at 1022 to 1024 leaves 1021, and a two-byte one ending at byte 1023 is kept.
TEST(PanicDeathTest, LongMessageIsCutAtAWholeCharacter)
{
   struct Case {
      std::string message;
      std::string kept; // what reaches standard error, before the first hook's marker
   };
   const std::string a1021(1021, 'a');
   const Case cases[] = {
       {std::string(1100, 'a'), std::string(1023, 'a')},
       {a1021 + "a\xC3\xA9tail", a1021 + "a"},       // two-byte character split
       {a1021 + "\xE2\x82\xACtail", a1021},          // three-byte character split
       {a1021 + "\xC3\xA9tail", a1021 + "\xC3\xA9"}, // character ends at the limit
   };
   for (const Case &c : cases) {
      // Only stopThrottling is hooked, so its marker directly follows the written message and
      // shows where the kept part ends.
      EXPECT_EXIT(
          {
             PevoTest::NoCoreDump();
             PanicHooks hooks = {};
             hooks.stopThrottling = MarkStopThrottling;
             Panic_SetHooks(&hooks);
             Panic("%s", c.message.c_str());
          },
          testing::ExitedWithCode(255), StartsWith(c.kept + "[stopThrottling]"))
          << c.kept.size();
   }
}

// The log stand-in writes to standard error: the log's copy is cut too.
TEST(PanicDeathTest, LongMessageIsCutInTheLogToo)
{
   // 1022 bytes and then a two-byte character crossing the 1023-byte limit: the log line holds
   // just the 1022 bytes before "Backtrace:", and no lead byte of the character appears anywhere.
   std::string message = std::string(1022, 'a') + "\xC3\xA9" + "tail";
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          PevoTest::LogToStderr();
          Panic("%s", message.c_str());
       },
       testing::ExitedWithCode(255),
       AllOf(HasSubstr("PANIC: " + std::string(1022, 'a') + "\nBacktrace:\n"),
             Not(HasSubstr("\xC3"))));
}

// The user message, composed in this process through recording hooks.
class PanicUserMessageTest : public testing::Test
{
protected:
   // Hooks are assigned static functions with no context argument, so what they read and record
   // lives in this one static instance.
   struct Recorded {
      std::vector<std::string> appended;
      std::vector<std::string> posted;
      bool hasMessages = false;
      const char *logPath = nullptr;
      int beforePost = 0;
   };
   // Reset by SetUp and again for each case, so counts such as beforePost start at zero.
   static Recorded rec;

   static bool HasMessages() { return rec.hasMessages; }
   static const char *LogPath() { return rec.logPath; }
   static void BeforePost() { rec.beforePost++; }
   static void Append(const char *format, ...)
   {
      va_list args;
      va_start(args, format);
      rec.appended.push_back(Format(format, args));
      va_end(args);
   }
   static void Post(unsigned int severity, const char *format, ...)
   {
      va_list args;
      va_start(args, format);
      rec.posted.push_back(std::to_string(severity) + " " + Format(format, args));
      va_end(args);
   }

   void SetUp() override { rec = Recorded(); }
   // Passing NULL clears every slot, so later tests start without these recording hooks.
   void TearDown() override { Panic_SetHooks(NULL); }
};
PanicUserMessageTest::Recorded PanicUserMessageTest::rec;

// Without earlier messages the reason follows the id directly; with them it starts with a newline,
// and a log path adds a haveLog line naming it before the support line; beforePost runs once, and
// one post at severity 3 follows.
TEST_F(PanicUserMessageTest, TellsProductThreadReasonAndWhereTheLogIs)
{
   struct Case {
      bool earlier;
      const char *logPath;
      std::vector<std::string> appended;
   };
   const std::string thread = Util_GetDefaultThreadName();
   const std::string support = "@&!*@*@(msg.panic.requestSupport.withoutLog)You can request "
                               "support.  ";
   const std::string hint = "@&!*@*@(msg.panic.collectSupport.script)To collect data to submit "
                            "for support, run the support script.\n";
   const Case cases[] = {
       {false,
        nullptr,
        {"@&!*@*@(msg.log.error.unrecoverable)Pevo unrecoverable error: (" + thread + ")\nboom 3\n",
         support, hint}},
       {true,
        "/var/log/pevo/pevo.log",
        {"@&!*@*@(msg.log.error.unrecoverable)\nPevo unrecoverable error: (" + thread +
             ")\nboom 3\n",
         "@&!*@*@(msg.panic.haveLog)A log file is available in \"/var/log/pevo/pevo.log\".  ",
         support, hint}},
   };
   for (const Case &c : cases) {
      rec = Recorded();
      rec.hasMessages = c.earlier;
      rec.logPath = c.logPath;
      // Two modules install their own slots; neither clears the other's.
      PanicHooks logHooks = {};
      logHooks.logFilePath = LogPath;
      Panic_SetHooks(&logHooks);
      PanicHooks msgHooks = {};
      msgHooks.msgHasMessages = HasMessages;
      msgHooks.msgAppend = Append;
      msgHooks.msgBeforePost = BeforePost;
      msgHooks.msgPost = Post;
      Panic_SetHooks(&msgHooks);

      // Called directly, it composes and posts the message without ending the process, so the
      // recorded hook calls can be checked here.
      Panic_PostUserMessage("boom %d\n", 3);

      EXPECT_EQ(c.appended, rec.appended);
      EXPECT_EQ(1, rec.beforePost);
      EXPECT_EQ(std::vector<std::string>{"3 @&!*@*@(msg.panic.response)We will respond on the "
                                         "basis of your support entitlement.\n"},
                rec.posted);
   }
}

// The post slot is checked before anything is appended: the append hook is installed yet records
// nothing.
TEST_F(PanicUserMessageTest, NothingIsPostedWithoutTheMessageSystem)
{
   Panic_SetHooks(NULL); // the message system installs its slots when it is linked in
   PanicHooks hooks = {};
   hooks.msgAppend = Append; // no post slot: the message could never be shown
   Panic_SetHooks(&hooks);
   Panic_PostUserMessage("boom\n");
   EXPECT_TRUE(rec.appended.empty());
}
