// Message lists and message-format arguments: collection, errors, formatting
// from the collected array, and logging.
#include "LogTestOutput.h"
#include "err.h"
#include "log.h"
#include "msgList.h"
#include "msgfmt.h"
#include "NoCoreDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

using namespace LogTest;

namespace
{

// Collects with MsgFmt_GetArgs; answers the error text ("" on success).
std::string Collect(MsgFmt_Arg **args, int *count, const char *format, ...)
{
   // The variadic arguments are passed on as a va_list. The error text is heap-allocated by the
   // callee and freed here once it has been copied.
   va_list va;
   va_start(va, format);
   char *error = nullptr;
   bool ok = MsgFmt_GetArgs(format, va, args, count, &error);
   va_end(va);
   std::string text = error != nullptr ? error : "";
   // Success and a null error must always go together.
   EXPECT_EQ(ok, error == nullptr);
   free(error);
   return text;
}

std::string Format(const char *format, const MsgFmt_Arg *args, int count)
{
   // "<null>" marks a failed format. Otherwise the reported length must match the text's actual
   // length.
   size_t length = 0;
   char *text = MsgFmt_Asprintf(&length, format, args, count);
   if (text == nullptr) {
      return "<null>";
   }
   std::string s(text);
   EXPECT_EQ(s.size(), length);
   free(text);
   return s;
}

TEST(MsgFmt, PositionsFixTheArgumentTypes)
{
   MsgFmt_Arg *args = nullptr;
   int count = 0;
   // Arguments are stored by position, not by order of appearance, so args[0] is the int even
   // though %1$d comes last.
   EXPECT_EQ("", Collect(&args, &count, "%2$s %1$d", 5, "five"));
   ASSERT_EQ(2, count);
   EXPECT_EQ(MSGFMT_ARG_INT32, args[0].type);
   EXPECT_EQ(5, args[0].v.signed32);
   EXPECT_EQ(MSGFMT_ARG_STRING8, args[1].type);
   EXPECT_STREQ("five", args[1].v.string8);
   EXPECT_EQ("five 5", Format("%2$s %1$d", args, count));
   MsgFmt_FreeArgs(args, count);
}

TEST(MsgFmt, TypesBySizeAndConversion)
{
   MsgFmt_Arg *args = nullptr;
   int count = 0;
   static const int32_t wide[] = {'w', 0};
   int x = 0;
   EXPECT_EQ("", Collect(&args, &count, "%hhd %ld %lld %zu %c %f %p %ls %S %Id %I64d %I32d", (int)1,
                         (long)2, (long long)3, (size_t)4, 'c', 1.5, (void *)&x, wide, wide,
                         (size_t)5, (long long)6, (int)7));
   const int expected[] = {MSGFMT_ARG_INT32, MSGFMT_ARG_INT64,    MSGFMT_ARG_INT64,
                           MSGFMT_ARG_INT64, MSGFMT_ARG_INT32,    MSGFMT_ARG_FLOAT64,
                           MSGFMT_ARG_PTR,   MSGFMT_ARG_STRING32, MSGFMT_ARG_STRING32,
                           MSGFMT_ARG_INT64, MSGFMT_ARG_INT64,    MSGFMT_ARG_INT32};
   ASSERT_EQ(12, count);
   for (int i = 0; i < count; i++) {
      EXPECT_EQ(expected[i], args[i].type) << i;
   }
   EXPECT_EQ(6, args[10].v.signed64);
   EXPECT_EQ(7, args[11].v.signed32);
   MsgFmt_FreeArgs(args, count);
}

TEST(MsgFmt, CollectionErrors)
{
   struct Case {
      const char *format;
      std::string error;
   } cases[] = {
       {"%1$s %1$d",
        "MsgFmtGetArg1: incompatible specifiers for argument 1, old type 6, new type 1, pos \"1\", "
        "type \"d\""},
       {"%1$s %3$s", "MsgFmt_GetArgs: gap in arguments at position 2"},
       {"%s %2$s", "MsgFmt_GetArgs: error in format string"},
       {"%Lf", "MsgFmtGetArg1: %Lf not supported, pos \"\", type \"Lf\""},
       {"%2$jg", "MsgFmtGetArg1: %jg not supported, pos \"2\", type \"jg\""},
       {"%n", "MsgFmtGetArg1: %n not supported, pos \"\", type \"n\""},
       {"%*d", "MsgFmt_GetArgs: error in format string"},
       {"%.*s", "MsgFmt_GetArgs: error in format string"},
       {"%k", "MsgFmt_GetArgs: error in format string"},
       {"ends in %-", "MsgFmt_GetArgs: error in format string"},
       {"%2147483648$d", "MsgFmt_GetArgs: error in format string"},
   };
   for (const Case &c : cases) {
      // The outputs start as garbage (1 and -1), so the checks below prove that a failure always
      // resets them to null and 0.
      MsgFmt_Arg *args = reinterpret_cast<MsgFmt_Arg *>(1);
      int count = -1;
      // Mixed numbered and plain directives, gaps, * widths, %n, %Lf, unknown letters, a trailing
      // "%-" and a position too big for an int are all rejected during collection.
      EXPECT_EQ(c.error, Collect(&args, &count, c.format, "s", 1, 2.0)) << c.format;
      EXPECT_EQ(nullptr, args);
      EXPECT_EQ(0, count);
   }
}

TEST(MsgFmt, StringCopiesKeepOnlyThePrecision)
{
   MsgFmt_Arg *args = nullptr;
   int count = 0;
   static const int32_t wide[] = {'a', 'b', 'c', 'd', 0};
   // Precision limits the stored copy: "abcdef" with %.3s keeps "abc", and %.2ls keeps two wide
   // characters and then a 0. A null %s is stored as null and printed as "(null)".
   EXPECT_EQ("", Collect(&args, &count, "%.3s %.2ls %s", "abcdef", wide, (const char *)nullptr));
   EXPECT_STREQ("abc", args[0].v.string8);
   EXPECT_EQ('b', args[1].v.string32[1]);
   EXPECT_EQ(0, args[1].v.string32[2]);
   EXPECT_EQ(nullptr, args[2].v.string8);
   EXPECT_EQ("abc ab (null)", Format("%.3s %.2ls %s", args, count));
   MsgFmt_FreeArgs(args, count);
}

TEST(MsgFmt, LibraryErrnoTextsBecomeErrnoArguments)
{
   MsgFmt_Arg *args = nullptr;
   int count = 0;
   // A pointer returned by Err_ErrnoToString is stored as an errno argument with its number, and
   // it formats back to the same text. Other strings stay plain strings.
   EXPECT_EQ("", Collect(&args, &count, "%s / %s", Err_ErrnoToString(ENOENT), "just text"));
   EXPECT_EQ(MSGFMT_ARG_ERRNO, args[0].type);
   EXPECT_EQ(MSGFMT_ERROR_ERRNO, args[0].e.type);
   EXPECT_EQ(ENOENT, args[0].e.number);
   EXPECT_EQ(MSGFMT_ARG_STRING8, args[1].type);
   EXPECT_EQ(std::string(Err_ErrnoToString(ENOENT)) + " / just text",
             Format("%s / %s", args, count));
   MsgFmt_FreeArgs(args, count);
}

TEST(MsgFmt, NullArrayPointerFreesTheCollection)
{
   int count = 0;
   // With a null array pointer, the collected arguments are freed inside, but count still reports
   // 2.
   EXPECT_EQ("", Collect(nullptr, &count, "%s %d", "x", 1));
   EXPECT_EQ(2, count);
}

TEST(MsgFmt, FormattingFromTheArray)
{
   static const int32_t wide[] = {0x48, 0xE9, 0x20AC, 0};
   MsgFmt_Arg a[8] = {};
   a[0].type = MSGFMT_ARG_INT32;
   a[0].v.signed32 = -42;
   a[1].type = MSGFMT_ARG_INT64;
   a[1].v.signed64 = 1234567890123LL;
   a[2].type = MSGFMT_ARG_FLOAT64;
   a[2].v.float64 = 3.14159;
   a[3].type = MSGFMT_ARG_STRING8;
   // The text begins with a message-id marker. Formatting prints only what follows the marker, as
   // case %4$s shows.
   a[3].v.string8 = const_cast<char *>("@&!*@*@(msg.some.id)Shown text");
   a[4].type = MSGFMT_ARG_STRING32;
   a[4].v.string32 = const_cast<int32_t *>(wide);
   a[5].type = MSGFMT_ARG_PTR;
   a[5].v.ptr = reinterpret_cast<void *>(0x1f);
   a[6].type = MSGFMT_ARG_INT32;
   a[6].v.signed32 = 'Z';
   a[7].type = MSGFMT_ARG_STRING8;
   a[7].v.string8 = const_cast<char *>("\xC3\xA9t\xC3\xA9");

   struct Case {
      const char *format;
      std::string expected;
   } cases[] = {
       {"%1$d|%1$5d|%1$-5d|%1$+d", "-42|  -42|-42  |-42"},
       {"%2$lld %2$ld %2$jd %2$zd", "1234567890123 1234567890123 1234567890123 1234567890123"},
       {"%2$llx %2$#llX", "11f71fb04cb 0X11F71FB04CB"},
       {"%3$.2f|%3$8.3f|%3$e", "3.14|   3.142|3.141590e+00"},
       {"%4$s|%4$.5s|%4$12s", "Shown text|Shown|  Shown text"},
       {"%5$S|%5$ls", "H\xC3\xA9\xE2\x82\xAC|H\xC3\xA9\xE2\x82\xAC"},
       {"%6$p", "1F"},
       {"%7$c%7$c", "ZZ"},
       {"%8$.1s|", "\xC3|"},
       {"100%% %1$d", "100% -42"},
       {"trailing %", "trailing "},
       {"%1$d %1$k", "-42 k"},
       {"no directives", "no directives"},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.expected, Format(c.format, a, 8)) << c.format;
   }
}

TEST(MsgFmt, FormattingFailsOnMissingOrMismatchedArguments)
{
   MsgFmt_Arg a[2] = {};
   a[0].type = MSGFMT_ARG_INT32;
   a[0].v.signed32 = 1;
   a[1].type = MSGFMT_ARG_STRING8;
   a[1].v.string8 = const_cast<char *>("s");
   struct Case {
      const char *format;
   } cases[] = {{"%d %s %d"}, {"%s"}, {"%1$d %2$d"}, {"%3$d"}, {"%n"}, {"%1$lld"}, {"%f"}};
   for (const Case &c : cases) {
      EXPECT_EQ("<null>", Format(c.format, a, 2)) << c.format;
   }
}

TEST(MsgFmt, WidthAndPrecisionFromArguments)
{
   MsgFmt_Arg a[4] = {};
   a[0].type = MSGFMT_ARG_INT32;
   a[0].v.signed32 = 6;
   a[1].type = MSGFMT_ARG_INT32;
   a[1].v.signed32 = 42;
   a[2].type = MSGFMT_ARG_INT32;
   a[2].v.signed32 = -4;
   a[3].type = MSGFMT_ARG_STRING8;
   a[3].v.string8 = const_cast<char *>("abcdef");
   // * takes the width from the next argument, so 6 pads 42 to "    42". Unlike collection,
   // formatting from an array accepts * directives.
   EXPECT_EQ("    42", Format("%*d", a, 2));
   MsgFmt_Arg b[3] = {a[2], a[1], a[3]};
   // A negative width such as -4 left-justifies in four columns: "42  |".
   EXPECT_EQ("42  |", Format("%*d|", b, 2));
   MsgFmt_Arg c[2] = {};
   c[0].type = MSGFMT_ARG_INT32;
   c[0].v.signed32 = 2;
   c[1] = a[3];
   EXPECT_EQ("ab", Format("%.*s", c, 2));
   // The numbered form "%2$.*1$s" takes precision 2 from argument 1 and the string from argument
   // 2, with the same result.
   EXPECT_EQ("ab", Format("%2$.*1$s", c, 2));
}

// MsgList -------------------------------------------------------------------

class MsgListTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      ResetLog();
      record = std::make_shared<Record>();
      ASSERT_TRUE(Log_AddOutput(NewTestOutput(record)));
      // The lines are cleared after the output is added, so each test sees only its own messages.
      record->lines.clear();
   }
   void TearDown() override { Log_Exit(); }
   std::shared_ptr<Record> record;
};

TEST_F(MsgListTest, PlainTextIsStoredAsALiteral)
{
   MsgList *list = nullptr;
   // Text without a message-id marker is stored as id msg.literal with format "%s" and the text as
   // the sole argument, so a % inside it is never parsed.
   const char *text = "50% done"; // "% d" would be a directive if it were parsed
   MsgList_Append(&list, text);
   ASSERT_NE(nullptr, list);
   EXPECT_STREQ("msg.literal", list->id);
   EXPECT_STREQ("%s", list->format);
   ASSERT_EQ(1, list->numArgs);
   EXPECT_STREQ("50% done", list->args[0].v.string8);
   MsgList_Log(list);
   EXPECT_EQ((std::vector<std::string>{"[msg.literal] 50% done\n"}), record->Texts());
   MsgList_Free(list);
}

TEST_F(MsgListTest, InsertionIsAtTheGivenPosition)
{
   MsgList *list = nullptr;
   // MsgList_Append inserts at the link it is given, so msg.b ends up ahead of msg.a. Passing
   // &list->next->next places msg.c at the end.
   MsgList_Append(&list, "@&!*@*@(msg.a)first %d", 1);
   MsgList_Append(&list, "@&!*@*@(msg.b)second");
   EXPECT_STREQ("msg.b", list->id);
   EXPECT_STREQ("msg.a", list->next->id);
   MsgList_Append(&list->next->next, "@&!*@*@(msg.c)third %s\n", "x");
   MsgList_Log(list);
   // Each message is logged as "[id] text" followed by one newline. The newline at the end of
   // msg.c's format is not doubled.
   EXPECT_EQ(
       (std::vector<std::string>{"[msg.b] second\n", "[msg.a] first 1\n", "[msg.c] third x\n"}),
       record->Texts());
   MsgList_Free(list);
   // A null list pointer makes both append and free do nothing.
   MsgList_Append(nullptr, "@&!*@*@(msg.d)ignored");
   MsgList_Free(nullptr);
}

TEST_F(MsgListTest, LogShowsNullWhenTheTextCannotBeFormatted)
{
   MsgList *list = MsgList_Create("@&!*@*@(msg.broken)%d", 5);
   // Changing the stored type to a pointer mismatches the %d directive, so the text cannot be
   // formatted and is logged as "(null)".
   list->args[0].type = MSGFMT_ARG_PTR;
   MsgList_Log(list);
   EXPECT_EQ((std::vector<std::string>{"[msg.broken] (null)\n"}), record->Texts());
   MsgList_Free(list);
}

TEST(MsgListId, ParsingTheMarker)
{
   struct Case {
      const char *text;
      bool hasId;
      std::string id;
      std::string shown;
   } cases[] = {
       {"@&!*@*@(msg.x)Text", true, "msg.x", "Text"},
       {"@&!*@*@(msg.x)Text (with parens)", true, "msg.x", "Text (with parens)"},
       {"@&!*@*@()Empty id", true, "", "Empty id"},
       {"@&!*@*@msg.x)Text", false, "", "@&!*@*@msg.x)Text"},
       {"@&!*@*@(msg.x Text", false, "", "@&!*@*@(msg.x Text"},
       {"plain", false, "", "plain"},
   };
   for (const Case &c : cases) {
      const char *id = nullptr;
      size_t length = 0;
      const char *text = nullptr;
      // A marker counts only when it is followed by "(" and later by ")". The id ends at the first
      // ")", so later parentheses stay in the text. An empty id is still an id.
      EXPECT_EQ(c.hasId, Msg_ParseMsgID(c.text, &id, &length, &text)) << c.text;
      if (c.hasId) {
         EXPECT_EQ(c.id, std::string(id, length));
      }
      // Without a valid marker, Msg_StripMSGID returns the text unchanged.
      EXPECT_EQ(c.shown, Msg_StripMSGID(c.text));
   }
}

void AppendMixedFormat()
{
   PevoTest::NoCoreDump();
   MsgList *list = nullptr;
   const char *mixed = "@&!*@*@(msg.bad)%s %2$s";
   // "%s" mixed with "%2$s" cannot be collected, so the append ends the process with exit code 255
   // after printing the error and the format.
   MsgList_Append(&list, mixed, "a", "b");
}

TEST(MsgListDeathTest, UncollectableFormatPanics)
{
   EXPECT_EXIT(AppendMixedFormat(), testing::ExitedWithCode(255),
               testing::HasSubstr("MsgList_VAppend error: MsgFmt_GetArgs: error in format string\n"
                                  "format <%s %2$s>\n"));
}

} // namespace
