// Console messages: per-thread lists, posting to the log and to the post
// callback, texts to show, and the panic's user message.
#include "LogTestOutput.h"
#include "LogToStderr.h"
#include "err.h"
#include "log.h"
#include "logFile.h"
#include "msg.h"
#include "panic.h"
#include "product.h"
#include "NoCoreDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <locale.h>
#include <string.h>
#include <thread>

using namespace LogTest;
using testing::HasSubstr;

namespace
{

// One call of the post callback as RecordPost saw it; both strings are copied into std::string, so
// the record does not depend on how long the caller keeps its buffers.
struct Posted {
   unsigned int severity;
   std::string idText;
   std::string text;
};

// Shared by every test in this file and cleared in SetUp, so each test sees only its own posts;
// there is no lock, and ThreadsKeepTheirOwnLists writes it from a second thread only before join.
std::vector<Posted> posts;

// Installed as the only non-null slot of MsgCallback, so every post made by a test in the fixture
// ends up here instead of on standard error.
void RecordPost(unsigned int severity, const char *idText, const char *text)
{
   posts.push_back({severity, idText, text});
}

class MsgTest : public ::testing::Test
{
protected:
   // The log is reset before the test output is added, so nothing from an earlier test stays in
   // the record; the lines are cleared after the output is added so the checks start empty
   // whatever Log_AddOutput writes itself.
   void SetUp() override
   {
      ResetLog();
      record = std::make_shared<Record>();
      ASSERT_TRUE(Log_AddOutput(NewTestOutput(record)));
      record->lines.clear();
      posts.clear();
      MsgCallback cb = {RecordPost, nullptr, nullptr, nullptr};
      Msg_SetCallback(&cb);
   }
   void TearDown() override
   {
      // Clearing the callback leaves tests outside the fixture, such as
      // DefaultCallbackWritesToStandardError, with the default output.
      Msg_SetCallback(nullptr);
      Log_Exit();
   }
   std::shared_ptr<Record> record;
};

// Appended messages wait in the calling thread's list; the post adds its own text as the last one
// and hands all of them to the callback in one call, each ending in one newline: "First 1\n" keeps
// its newline, and "Second two" and "Third" each gain one. The callback's idText is the post's own
// format with its id, and the list is empty afterwards.
TEST_F(MsgTest, PostShowsEveryWaitingMessageInOrder)
{
   Msg_Append("@&!*@*@(msg.test.one)First %d\n", 1);
   Msg_Append("@&!*@*@(msg.test.two)Second %s", "two");
   EXPECT_TRUE(Msg_HasMessages());
   Msg_Post(MSG_WARNING, "@&!*@*@(msg.test.three)Third");
   ASSERT_EQ(1u, posts.size());
   EXPECT_EQ((unsigned)MSG_WARNING, posts[0].severity);
   EXPECT_EQ("@&!*@*@(msg.test.three)Third", posts[0].idText);
   EXPECT_EQ("First 1\nSecond two\nThird\n", posts[0].text);
   EXPECT_FALSE(Msg_HasMessages());
}

// The log gets a title naming the severity, one line per message with its id in brackets before
// the text, then 40 dashes; the trailing newline of "Giving up.\n" is not doubled.
TEST_F(MsgTest, PostedListIsLoggedBetweenTitleAndDashes)
{
   Msg_Append("@&!*@*@(msg.test.a)Disk %s is full", "/var");
   Msg_Post(MSG_ERROR, "@&!*@*@(msg.test.b)Giving up.\n");
   EXPECT_EQ((std::vector<std::string>{"Msg_Post: Error\n", "[msg.test.a] Disk /var is full\n",
                                       "[msg.test.b] Giving up.\n", std::string(40, '-') + "\n"}),
             record->Texts());
}

TEST_F(MsgTest, SeverityTitles)
{
   struct Case {
      unsigned int severity;
      const char *title;
   } cases[] = {{0, "Information"}, {1, "Information"}, {2, "Warning"}, {3, "Error"}};
   for (const Case &c : cases) {
      // Cleared each round so lines[0] is the title written by this round's post.
      record->lines.clear();
      Msg_Post(c.severity, "@&!*@*@(msg.test.x)x");
      ASSERT_FALSE(record->lines.empty());
      EXPECT_EQ(std::string("Msg_Post: ") + c.title + "\n", record->lines[0].text);
   }
}

// Lists are per thread: the new thread sees none of the main thread's messages and posts only its
// own text, while the main thread's message waits and comes first in the main thread's next post.
TEST_F(MsgTest, ThreadsKeepTheirOwnLists)
{
   Msg_Append("@&!*@*@(msg.test.main)main thread");
   // Starts true, so a thread body that never ran would fail the check below.
   bool otherHad = true;
   std::thread t([&] {
      otherHad = Msg_HasMessages();
      Msg_Post(MSG_INFO, "@&!*@*@(msg.test.other)other thread");
   });
   t.join();
   EXPECT_FALSE(otherHad);
   ASSERT_EQ(1u, posts.size());
   EXPECT_EQ("other thread\n", posts[0].text);
   EXPECT_TRUE(Msg_HasMessages());
   Msg_Post(MSG_INFO, "@&!*@*@(msg.test.again)again");
   EXPECT_EQ("main thread\nagain\n", posts[1].text);
}

// An argument that is itself a message id is replaced by its text before formatting; in these
// button texts a single underscore is dropped and a doubled one becomes one, so "_OK" gives "OK"
// and "Snake__Case_X" gives "Snake_CaseX", while the msg.plain argument keeps "keep_this" as it
// is.
TEST_F(MsgTest, ArgumentsThatAreMessageIdsShowTheirText)
{
   Msg_Post(MSG_INFO, "@&!*@*@(msg.test.choice)Press %s or %s (%s).", "@&!*@*@(button.ok)_OK",
            "@&!*@*@(button.under)Snake__Case_X", "@&!*@*@(msg.plain)keep_this");
   ASSERT_EQ(1u, posts.size());
   EXPECT_EQ("Press OK or Snake_CaseX (keep_this).\n", posts[0].text);
}

// Both Err_ErrnoToString through a post and Locale_Errno2LocalString called directly must match
// strerror_l in the messages locale built from the environment (the empty locale name).
TEST_F(MsgTest, ErrnoArgumentsUseTheMessagesLocaleOfTheEnvironment)
{
   locale_t env = newlocale(LC_MESSAGES_MASK, "", (locale_t)0);
   ASSERT_NE((locale_t)0, env);
   // Copied into a std::string before freelocale releases the locale the returned text belongs to.
   std::string expected = strerror_l(EACCES, env);
   freelocale(env);
   Msg_Post(MSG_ERROR, "@&!*@*@(msg.test.errno)Cannot open: %s", Err_ErrnoToString(EACCES));
   ASSERT_EQ(1u, posts.size());
   EXPECT_EQ("Cannot open: " + expected + "\n", posts[0].text);

   // Returns a heap string that the caller frees.
   char *text = Locale_Errno2LocalString(ENOENT);
   env = newlocale(LC_MESSAGES_MASK, "", (locale_t)0);
   EXPECT_STREQ(strerror_l(ENOENT, env), text);
   freelocale(env);
   free(text);
}

// Only the first lookup of the process reports: watch it in a fresh child.
void LookUpErrnoTwice()
{
   // Sends the log to standard error, where the death test reads the locale report.
   PevoTest::LogToStderr();
   free(Locale_Errno2LocalString(EPERM));
   free(Locale_Errno2LocalString(EPERM));
   // _exit ends the child at once with status 0, the code ExitedWithCode(0) waits for.
   _exit(0);
}

TEST(MsgDeathTest, FirstErrnoLookupReportsTheLocale)
{
   // The regex is anchored at both ends, so the two report lines of the first lookup must be the
   // child's whole output: the second lookup adds nothing.
   std::string all = setlocale(LC_ALL, NULL);
   EXPECT_EXIT(LookUpErrnoTwice(), testing::ExitedWithCode(0),
               testing::ContainsRegex("^Locale_Errno2LocalString: \"" + all +
                                      "\" locale found\\. LC_ALL=.*, LANG=.*\n"
                                      "Locale_Errno2LocalString: locale\\(LC_ALL\\)=" +
                                      all + " locale\\(LC_MESSAGES\\)=.*\n$"));
}

// The text after the id is returned, an id with no text gives an empty string, and a string
// without an id comes back as it is; each result is a new allocation freed here.
TEST(MsgLocalize, DefaultTextOrTheTextItself)
{
   struct Case {
      const char *in;
      const char *out;
   } cases[] = {
       {"@&!*@*@(msg.x)Shown", "Shown"},
       {"@&!*@*@(msg.x)", ""},
       {"no id here", "no id here"},
   };
   for (const Case &c : cases) {
      char *text = Msg_LocalizeText(c.in);
      EXPECT_STREQ(c.out, text);
      free(text);
   }
}

// An empty id and one of 129 characters stop the process with a VERIFY report and status 255;
// NoCoreDump keeps these intended failures from leaving core files.
TEST(MsgDeathTest, MalformedIdsAreInternalErrors)
{
   std::string tooLong = "@&!*@*@(" + std::string(129, 'i') + ")text";
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          free(Msg_LocalizeText("@&!*@*@()empty id"));
       },
       testing::ExitedWithCode(255), HasSubstr("VERIFY lib/misc/msg:"));
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          free(Msg_LocalizeText(tooLong.c_str()));
       },
       testing::ExitedWithCode(255), HasSubstr("VERIFY lib/misc/msg:"));
   // 128 characters is the longest id accepted, so this case runs in this process and keeps the
   // text.
   std::string longest = "@&!*@*@(" + std::string(128, 'i') + ")text";
   char *text = Msg_LocalizeText(longest.c_str());
   EXPECT_STREQ("text", text);
   free(text);
}

// With no callback set, a post writes a blank line, the product name with the severity title, the
// text, and a blank line to standard error.
TEST(MsgDeathTest, DefaultCallbackWritesToStandardError)
{
   EXPECT_EXIT(
       {
          Msg_Post(MSG_WARNING, "@&!*@*@(msg.test.stderr)Check %s", "this");
          _exit(0);
       },
       testing::ExitedWithCode(0),
       HasSubstr(std::string("\n") + Product_GetName() + " Warning:\nCheck this\n\n"));
}

// The whole panic: the user is told where the log is.
TEST(MsgDeathTest, PanicTellsTheUserWhereTheLogIs)
{
   // A file-kind output with a path makes the panic's user message name that path; the message
   // appended earlier is shown first under its own Error heading, before the unrecoverable-error
   // line with the thread name in parentheses.
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          auto record = std::make_shared<Record>();
          LogOutput *file = NewTestOutput(record, LOG_OUTPUT_KIND_FILE, "file");
          AsTest(file)->path = strdup("/var/log/korvel/pevo.log");
          Log_AddOutput(file);
          Msg_Append("@&!*@*@(msg.test.earlier)Earlier message");
          Panic("broken invariant\n");
       },
       testing::ExitedWithCode(255),
       testing::AllOf(HasSubstr(" Error:\nEarlier message\n\n"),
                      HasSubstr(std::string(" unrecoverable error: (") + "host-"),
                      HasSubstr("broken invariant\n"),
                      HasSubstr("A log file is available in \"/var/log/korvel/pevo.log\".  \n"),
                      HasSubstr("We will respond on the basis of your support entitlement.\n")));
}

} // namespace
