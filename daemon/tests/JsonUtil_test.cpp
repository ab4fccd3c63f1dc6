// Reading JSON files with comment lines, the typed getters, %NAME% expansion and
// the state-file writer.
#include "JsonUtil.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Pevo;
using PevoTest::CountOf;
using PevoTest::LogCapture;
using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// Parses `text` as a document for the getter tests.
rapidjson::Document Parse(const char *text)
{
   rapidjson::Document document;
   document.Parse(text);
   EXPECT_TRUE(document.IsObject()) << text;
   return document;
}

} // namespace

// The cases show lines whose first non-blank characters are "//" being dropped, while "//" after a
// value or inside a string stays. The remaining lines are joined with nothing between them, so the
// offset case parses {"a": tru}. Offset 8 falls inside that joined text, not at its place in the
// file, where the comment line comes first.
TEST(ReadJsonFile, ReadsFilesAndRefusesWhatIsNotAnObject)
{
   // One file per case: the contents are written, read back through ReadJsonFile, and the captured
   // log is searched for each logged text and checked to lack each notLogged text.
   struct Case {
      const char *name;
      const char *contents;
      bool ok;
      std::vector<std::string> logged;    // texts the log must hold ("%s" is the path)
      std::vector<std::string> notLogged; // texts it must not hold
   } cases[] = {
       {"indented comment lines vanish",
        "  // header\n{\n\t// a comment\n  \"a\": 1,\n   //\"b\": 2,\n  \"c\": \"x // y\"\n}\n",
        true,
        {},
        {"Invalid Json"}},
       {"a comment after a value stays in the text",
        "{\"a\": 1, // trailing\n\"b\": 2}\n",
        false,
        {"Invalid Json formatted file %s\n", "Parse Error: "},
        {}},
       {"an array at the root is refused without a parse error",
        "[1, 2]\n",
        false,
        {"Invalid Json formatted file %s\n"},
        {"Parse Error"}},
       {"the offset is counted in the joined text, not in the file",
        "// a comment line\n{\"a\":\n tru}\n",
        false,
        {"Parse Error: 3. Offset: 8\n"},
        {}},
       {"an empty file is not JSON", "", false, {"Parse Error: 1. Offset: 0\n"}, {}},
       {"a single slash opening a line stays", "/\n{}\n", false, {"Invalid Json"}, {}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Each case gets its own TempDir, so a file left by one case never feeds the next.
      TempDir dir;
      const std::string path = dir.File("c.json");
      ASSERT_TRUE(WriteFile(path, c.contents));
      rapidjson::Document document;
      // The capture starts after WriteFile, so only what ReadJsonFile logs is inspected.
      LogCapture log;
      EXPECT_EQ(c.ok, ReadJsonFile(document, path));
      std::string text = log.Take();
      for (std::string expected : c.logged) {
         // Only the first "%s" in an expected text is replaced by the file path; e.g. "Invalid
         // Json formatted file %s\n" becomes that text with the temp path spliced in.
         size_t at = expected.find("%s");
         if (at != std::string::npos) {
            expected.replace(at, 2, path);
         }
         EXPECT_NE(std::string::npos, text.find(expected))
             << "missing: " << expected << "\nin " << text;
      }
      for (const std::string &absent : c.notLogged) {
         EXPECT_EQ(std::string::npos, text.find(absent)) << text;
      }
   }
}

TEST(ReadJsonFile, CommentLinesAreDroppedAndLinesJoinedWithoutSeparators)
{
   TempDir dir;
   const std::string path = dir.File("c.json");
   ASSERT_TRUE(
       WriteFile(path, "{\n  // \"skipped\": true,\n  \"n\": 1\n2,\n  \"c\": \"x // y\"\n}"));
   rapidjson::Document document;
   ASSERT_TRUE(ReadJsonFile(document, path));
   EXPECT_FALSE(document.HasMember("skipped"));
   int32_t n = 0;
   EXPECT_TRUE(GetInt(document, "n", n));
   // Joined without a separator, the line ending in "1" and the next line "2," read as 12 rather
   // than as two values that fail to parse.
   EXPECT_EQ(12, n);
   std::string c;
   EXPECT_TRUE(GetString(document, "c", false, c));
   EXPECT_EQ("x // y", c);
}

TEST(ReadJsonFile, MissingOrUnreadableFilesFailAndDropTheOldContent)
{
   TempDir dir;
   ASSERT_TRUE(WriteFile(dir.File("good.json"), "{\"a\": 1}"));
   rapidjson::Document document;
   ASSERT_TRUE(ReadJsonFile(document, dir.File("good.json")));

   {
      LogCapture log;
      EXPECT_FALSE(ReadJsonFile(document, dir.File("missing.json")));
      EXPECT_NE(std::string::npos,
                log.Take().find("Failed to open file " + dir.File("missing.json") +
                                ". Error: No such file or directory\n"));
      // After a failed open the earlier object is gone: the document is expected not to be an
      // object, so no content from the previous read survives.
      EXPECT_FALSE(document.IsObject());
   }
   {
      // A directory opens but cannot be read.
      LogCapture log;
      // A directory path passes the open step but the read fails with EISDIR, so two lines are
      // logged: the read error and the config-level failure naming the path.
      EXPECT_FALSE(ReadJsonFile(document, dir.path()));
      std::string text = log.Take();
      EXPECT_NE(std::string::npos, text.find("Error reading file. Details Is a directory\n"));
      EXPECT_NE(std::string::npos, text.find("Failed to read json config " + dir.path() + "\n"));
   }
}

TEST(JsonGetters, ScalarsAreTakenOnlyWhenPresentAndOfTheRightType)
{
   rapidjson::Document d =
       Parse("{\"i\":7, \"f\":7.0, \"s\":\"7\", \"big\":4294967296, \"neg\":-5,"
             " \"max\":2147483647, \"over\":2147483648, \"min\":-2147483648, \"t\":true,"
             " \"no\":false, \"one\":1, \"u\":18446744073709551615, \"m1\":-1, \"half\":0.5}");
   // Per key, the expected outcome of each of the three getters on the same document; the value
   // fields only matter when the matching ok flag is true.
   struct Case {
      const char *key;
      bool intOk;
      int32_t intValue;
      bool boolOk;
      bool boolValue;
      bool uintOk;
      uint64_t uintValue;
   } cases[] = {
       {"i", true, 7, false, false, true, 7},
       {"f", false, 0, false, false, false, 0},
       {"s", false, 0, false, false, false, 0},
       {"big", false, 0, false, false, true, 4294967296ull},
       {"neg", true, -5, false, false, false, 0},
       {"max", true, 2147483647, false, false, true, 2147483647},
       {"over", false, 0, false, false, true, 2147483648ull},
       {"min", true, INT32_MIN, false, false, false, 0},
       {"t", false, 0, true, true, false, 0},
       {"no", false, 0, true, false, false, 0},
       {"one", true, 1, false, false, true, 1},
       {"u", false, 0, false, false, true, UINT64_MAX},
       {"m1", true, -1, false, false, false, 0},
       {"half", false, 0, false, false, false, 0},
       {"absent", false, 0, false, false, false, 0},
   };
   // The table pins the type rules: 7.0 and 0.5 are doubles and refused by both integer getters.
   // 2147483648 and 4294967296 overflow int32 but fit uint64. Negatives are refused by GetUint64,
   // and 1 is not a bool.
   for (const Case &c : cases) {
      SCOPED_TRACE(c.key);
      // 99 is a sentinel: a failed GetInt must leave the target untouched, so i still reads 99
      // afterwards.
      int32_t i = 99;
      EXPECT_EQ(c.intOk, GetInt(d, c.key, i));
      EXPECT_EQ(c.intOk ? c.intValue : 99, i);
      // b starts as the opposite of the expected value, so a success that did not write it would
      // be caught.
      bool b = !c.boolValue;
      EXPECT_EQ(c.boolOk, GetBool(d, c.key, b));
      EXPECT_EQ(c.boolOk ? c.boolValue : !c.boolValue, b);
      uint64_t u = 99;
      EXPECT_EQ(c.uintOk, GetUint64(d, c.key, u));
      EXPECT_EQ(c.uintOk ? c.uintValue : 99u, u);
   }
}

TEST(JsonGetters, StartupTypeFollowsThePrefixRuleAndWarnsAboutOtherStrings)
{
   rapidjson::Document d =
       Parse("{\"auto\":\"AUTO\", \"empty\":\"\", \"lower\":\"auto\", \"num\":1}");
   // "AUTO" maps to AUTOMATIC and "" to MANUAL, while lowercase "auto" is refused with a warning
   // that quotes it; a number or a missing key fails without any log line.
   struct Case {
      const char *key;
      bool ok;
      StartupType value;
      const char *warning;
   } cases[] = {
       {"auto", true, StartupType::AUTOMATIC, nullptr},
       {"empty", true, StartupType::MANUAL, nullptr},
       {"lower", false, StartupType::DISABLED, "Invalid startup type auto\n"},
       {"num", false, StartupType::DISABLED, nullptr},
       {"absent", false, StartupType::DISABLED, nullptr},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.key);
      StartupType type = StartupType::DISABLED;
      LogCapture log;
      EXPECT_EQ(c.ok, GetStartupType(d, c.key, type));
      EXPECT_EQ(c.value, type);
      std::string text = log.Take();
      // The whole log is compared, so any extra line from a case fails the test.
      EXPECT_EQ(c.warning ? c.warning : "", text);
   }
}

TEST(ExpandEnvVars, ReplacesNamesAndReportsWhatItCannotExpand)
{
   // setenv overwrites the process environment for the rest of the run; the name holding a '%'
   // exercises escaping inside a name.
   setenv("PEVO_TEST_HOME", "/home/op", 1);
   setenv("PEVO_TEST_PCT%", "in", 1);
   unsetenv("PEVO_TEST_UNSET");
   // "%%" is a literal '%' and "%NAME%" is replaced by the variable's value. In
   // "%PEVO_TEST_PCT%%%" the "%%" after PEVO_TEST_PCT is read as a '%' inside the name, so the
   // lookup is of "PEVO_TEST_PCT%" and the result is "in". In "%%%PEVO_TEST_HOME%/x" the leading
   // "%%" gives '%' and the rest expands to "/home/op/x". An unpaired '%' as in "50% off" fails
   // with a log line.
   struct Case {
      const char *input;
      bool ok;
      const char *output; // when ok
      const char *error;  // logged when not
   } cases[] = {
       {"PATH=%PEVO_TEST_HOME%/bin", true, "PATH=/home/op/bin", nullptr},
       {"100%%", true, "100%", nullptr},
       {"%%%PEVO_TEST_HOME%/x", true, "%/home/op/x", nullptr},
       {"%PEVO_TEST_PCT%%%", true, "in", nullptr},
       {"plain", true, "plain", nullptr},
       {"", true, "", nullptr},
       {"50% off", false, nullptr, "Missing ending % in 50% off\n"},
       {"%PEVO_TEST_UNSET%", false, nullptr, "Env variable PEVO_TEST_UNSET is not set\n"},
       {"%%", true, "%", nullptr},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.input);
      std::string out;
      LogCapture log;
      EXPECT_EQ(c.ok, ExpandEnvVars(c.input, out));
      std::string text = log.Take();
      // On success nothing may be logged; on failure the log must equal the one error line
      // exactly.
      if (c.ok) {
         EXPECT_EQ(c.output, out);
         EXPECT_EQ("", text);
      } else {
         EXPECT_EQ(c.error, text);
      }
   }
}

TEST(JsonGetters, StringsExpandOnlyWhenAskedAndKeepTheTargetWhenExpansionFails)
{
   setenv("PEVO_TEST_HOME", "/home/op", 1);
   unsetenv("PEVO_TEST_UNSET");
   rapidjson::Document d =
       Parse("{\"p\":\"%PEVO_TEST_HOME%/bin\", \"bad\":\"%PEVO_TEST_UNSET%\", \"n\":5}");
   std::string s = "old";
   // With expand false the %NAME% text is returned as stored; with true it is expanded.
   EXPECT_TRUE(GetString(d, "p", false, s));
   EXPECT_EQ("%PEVO_TEST_HOME%/bin", s);
   EXPECT_TRUE(GetString(d, "p", true, s));
   EXPECT_EQ("/home/op/bin", s);
   // A failed expansion, a number and an absent key each return false and leave s at "old"; only
   // the expansion failure logs anything.
   s = "old";
   LogCapture log;
   EXPECT_FALSE(GetString(d, "bad", true, s));
   EXPECT_FALSE(GetString(d, "n", true, s));
   EXPECT_FALSE(GetString(d, "absent", true, s));
   EXPECT_EQ("old", s);
   EXPECT_EQ("Env variable PEVO_TEST_UNSET is not set\n", log.Take());
}

TEST(JsonGetters, ListsAreRebuiltFromTheirValidEntries)
{
   setenv("PEVO_TEST_HOME", "/home/op", 1);
   unsetenv("PEVO_TEST_UNSET");
   rapidjson::Document d = Parse("{\"mixed\":[\"a\", 1, \"b\"],"
                                 " \"env\":[\"%PEVO_TEST_HOME%\", \"%PEVO_TEST_UNSET%\", \"c\"],"
                                 " \"ints\":[1, \"2\", 3.5, 4, 4294967296],"
                                 " \"empty\":[], \"notList\":\"a\"}");
   // When the key holds an array, the target list is cleared and rebuilt, so "keep" disappears
   // even for an empty array. A non-array or absent key returns false and leaves the list as it
   // was. An entry whose expansion fails logs the env error, then the invalid-entry warning, and
   // is skipped.
   struct Case {
      const char *key;
      bool expand;
      bool ok;
      std::vector<std::string> strings;
      std::string warnings;
   } stringCases[] = {
       {"mixed", false, true, {"a", "b"}, "Non String entry in mixed field. Skipping...\n"},
       {"env",
        true,
        true,
        {"/home/op", "c"},
        "Env variable PEVO_TEST_UNSET is not set\nInvalid string entry in env field. "
        "Skipping...\n"},
       {"env", false, true, {"%PEVO_TEST_HOME%", "%PEVO_TEST_UNSET%", "c"}, ""},
       {"empty", false, true, {}, ""},
       {"notList", false, false, {"keep"}, ""},
       {"absent", false, false, {"keep"}, ""},
   };
   for (const Case &c : stringCases) {
      SCOPED_TRACE(c.key);
      std::vector<std::string> list{"keep"};
      LogCapture log;
      EXPECT_EQ(c.ok, GetStringArray(d, c.key, c.expand, list));
      EXPECT_EQ(c.strings, list);
      EXPECT_EQ(c.warnings, log.Take());
   }

   std::vector<int32_t> ints{9};
   LogCapture log;
   EXPECT_TRUE(GetIntArray(d, "ints", ints));
   EXPECT_EQ((std::vector<int32_t>{1, 4}), ints);
   // Of [1, "2", 3.5, 4, 4294967296] only 1 and 4 survive; the string, the double and the value
   // beyond int32 each produce one skip warning, hence three.
   EXPECT_EQ(3, CountOf(log.Take(), "Non Int entry in ints field. Skipping...\n"));
   ints = {9};
   EXPECT_FALSE(GetIntArray(d, "notList", ints));
   EXPECT_EQ((std::vector<int32_t>{9}), ints);
}

TEST(JsonGetters, RecoveryActionListsKeepTheActionsTheyName)
{
   rapidjson::Document d =
       Parse("{\"mixed\":[\"RESTART_SERVICE\", 3], \"bogus\":[\"BOGUS\"],"
             " \"prefix\":[\"RESTART_SY\", \"\"], \"empty\":[], \"str\":\"x\"}");
   // As the table expects, "RESTART_SY" gives RESTART_SYSTEM and "" gives NO_ACTION. An unknown
   // name is logged and dropped, and a list with nothing valid still succeeds with an empty
   // result.
   struct Case {
      const char *key;
      bool ok;
      RecoveryActionList actions;
      std::string warnings;
   } cases[] = {
       {"mixed",
        true,
        {RecoveryAction::RESTART_SERVICE},
        "Non String entry in mixed field. Skipping...\n"},
       {"bogus", true, {}, "Invalid recovery action entry BOGUS\n"},
       {"prefix", true, {RecoveryAction::RESTART_SYSTEM, RecoveryAction::NO_ACTION}, ""},
       {"empty", true, {}, ""},
       {"str", false, {RecoveryAction::HAFAILOVER}, ""},
       {"absent", false, {RecoveryAction::HAFAILOVER}, ""},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.key);
      // HAFAILOVER is the prior content, expected to remain only when the call fails.
      RecoveryActionList list{RecoveryAction::HAFAILOVER};
      LogCapture log;
      EXPECT_EQ(c.ok, GetRecoveryActionList(d, c.key, list));
      EXPECT_EQ(c.actions, list);
      EXPECT_EQ(c.warnings, log.Take());
   }
}

TEST(JsonGetters, MemberNamesAreAppendedInDocumentOrder)
{
   rapidjson::Document d = Parse("{\"b\":1, \"a\":{\"x\":1}, \"c\":[]}");
   // Names are appended after the existing "z" in document order, not sorted, and nested members
   // are not included; the array under "c" is not an object, so the call returns false.
   std::vector<std::string> names{"z"};
   EXPECT_TRUE(GetMemberNames(d, names));
   EXPECT_EQ((std::vector<std::string>{"z", "b", "a", "c"}), names);
   EXPECT_FALSE(GetMemberNames(d["c"], names));
}

TEST(JsonGetters, RecoveryActionProfilesReplaceTheProfilesTheyNameAndKeepTheOthers)
{
   rapidjson::Document d = Parse("{\"RecoveryActionProfiles\": {"
                                 "  \"FAILOVER\": {\"CRASH\": [\"RESTART_SYSTEM\"], \"MADEUP\": [],"
                                 "                 \"HEALTHFAIL\": [], \"COREDUMP\": \"no list\"},"
                                 "  \"X\": 1,"
                                 "  \"BOGUS\": {\"CRASH\": []}"
                                 "}, \"notObject\": []}");
   typedef std::map<FailureType, RecoveryActionList> FailureMap;
   const FailureMap previousDefault{{FailureType::CRASH, {RecoveryAction::HAFAILOVER}}};
   // DEFAULT starts with a CRASH entry and FAILOVER with a COREDUMP entry, so the test can see
   // which profiles are replaced and which are kept.
   RecoveryActionProfiles profiles;
   profiles[RecoveryActionProfile::DEFAULT] = previousDefault;
   profiles[RecoveryActionProfile::FAILOVER] =
       FailureMap{{FailureType::COREDUMP, {RecoveryAction::HAFAILOVER}}};

   LogCapture log;
   EXPECT_TRUE(GetRecoveryActionProfiles(d, "RecoveryActionProfiles", profiles));
   // The three lines are expected in this order: MADEUP is not a failure type and BOGUS is not a
   // profile. Neither "X" nor the string under COREDUMP contributes an entry.
   EXPECT_EQ("Invalid service failure type MADEUP\n"
             "Invalid recovery action profiles field type. Key RecoveryActionProfiles\n"
             "Invalid recovery action profile BOGUS\n",
             log.Take());
   // An empty list is kept: it means "no action" for that failure type.
   EXPECT_EQ((FailureMap{{FailureType::CRASH, {RecoveryAction::RESTART_SYSTEM}},
                         {FailureType::HEALTHFAIL, {}}}),
             profiles[RecoveryActionProfile::FAILOVER]);
   // DEFAULT is not named in the document, so it keeps its old map. FAILOVER is replaced whole,
   // dropping its old COREDUMP entry, and BOGUS adds no key, leaving two profiles.
   EXPECT_EQ(previousDefault, profiles[RecoveryActionProfile::DEFAULT]);
   EXPECT_EQ(2u, profiles.size());

   // A non-object or missing key returns false without touching any profile.
   RecoveryActionProfiles before = profiles;
   EXPECT_FALSE(GetRecoveryActionProfiles(d, "notObject", profiles));
   EXPECT_FALSE(GetRecoveryActionProfiles(d, "absent", profiles));
   EXPECT_EQ(before, profiles);
}

TEST(JsonGetters, RecoveryActionProfilesSkipEntriesThatNameNoAction)
{
   rapidjson::Document d =
       Parse("{\"P\": {\"DEF\": {\"CRASH\": [\"NO_ACTION\", 7, \"NOPE\", \"HA\"],"
             " \"CRASH\": [\"RESTART\"]}}}");
   RecoveryActionProfiles profiles;
   LogCapture log;
   // "DEF" is read as the DEFAULT profile. In the first CRASH list the 7 logs the field-type line
   // with the key and "NOPE" logs an invalid entry.
   EXPECT_TRUE(GetRecoveryActionProfiles(d, "P", profiles));
   EXPECT_EQ("Invalid recovery action field type. Key P\n"
             "Invalid recovery action entry NOPE\n",
             log.Take());
   // A repeated failure type replaces the list of the earlier one.
   typedef std::map<FailureType, RecoveryActionList> FailureMap;
   // The second CRASH key wins, and its "RESTART" entry is expected to give RESTART_SERVICE.
   EXPECT_EQ((FailureMap{{FailureType::CRASH, {RecoveryAction::RESTART_SERVICE}}}),
             profiles[RecoveryActionProfile::DEFAULT]);
}

TEST(ConfigWriter, WritesOneCompactObjectWithoutNewline)
{
   TempDir dir;
   // Each case writes through the writer's calls and compares the whole file: keys in call order,
   // no spaces, no trailing newline, and a 3000-character value written in full.
   struct Case {
      const char *name;
      void (*write)(ConfigWriter &);
      std::string expected;
   } cases[] = {
       {"statistics",
        [](ConfigWriter &w) {
           w.WriteInt("ApiHealthFailCount", 0);
           w.WriteInt("ProcessCrashCount", 2);
           w.WriteInt("ProcessCoredumpCount", 0);
        },
        "{\"ApiHealthFailCount\":0,\"ProcessCrashCount\":2,\"ProcessCoredumpCount\":0}"},
       {"nothing", [](ConfigWriter &) {}, "{}"},
       {"strings are escaped, numbers signed",
        [](ConfigWriter &w) {
           w.WriteString("RunAsUser", "a\"b\\c\n\x01");
           w.WriteInt("N", -2147483647 - 1);
        },
        "{\"RunAsUser\":\"a\\\"b\\\\c\\n\\u0001\",\"N\":-2147483648}"},
       {"output larger than the buffer",
        [](ConfigWriter &w) { w.WriteString("k", std::string(3000, 'x')); },
        "{\"k\":\"" + std::string(3000, 'x') + "\"}"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Every case reuses the same path, so the exact comparison also checks that Open truncates
      // what the previous case wrote, e.g. "{}" after the statistics object.
      const std::string path = dir.File("out");
      ConfigWriter writer;
      ASSERT_TRUE(writer.Open(path));
      c.write(writer);
      EXPECT_TRUE(writer.Close());
      EXPECT_EQ(c.expected, ReadFile(path));
   }
}

TEST(ConfigWriter, WhatItWritesReadsBack)
{
   TempDir dir;
   const std::string path = dir.File(".state_a.json");
   {
      ConfigWriter writer;
      ASSERT_TRUE(writer.Open(path));
      writer.WriteString("StartupType", "MANUAL");
      writer.WriteInt("ProcessCrashCount", 2);
      // The destructor closes a writer that is still open.
   }
   // Reading back through ReadJsonFile and the getters shows the compact output is a valid object
   // for the reader.
   rapidjson::Document document;
   ASSERT_TRUE(ReadJsonFile(document, path));
   StartupType type = StartupType::AUTOMATIC;
   int32_t crashes = 0;
   EXPECT_TRUE(GetStartupType(document, "StartupType", type));
   EXPECT_TRUE(GetInt(document, "ProcessCrashCount", crashes));
   EXPECT_EQ(StartupType::MANUAL, type);
   EXPECT_EQ(2, crashes);
}

TEST(ConfigWriter, OpenFailureIsLoggedAndAClosedWriterClosesCleanly)
{
   TempDir dir;
   const std::string path = dir.File("no/such/dir/x");
   ConfigWriter writer;
   LogCapture log;
   // Open fails because the parent directories do not exist. WriteInt on the unopened writer is
   // expected to do nothing, and Close on it returns true, so the only log line is the open error.
   EXPECT_FALSE(writer.Open(path));
   writer.WriteInt("ignored", 1);
   EXPECT_TRUE(writer.Close());
   EXPECT_EQ("Failed to open file " + path + ". Error: No such file or directory\n", log.Take());
}

namespace
{

// Runs in a child of its own: the file-size limit makes the kernel refuse the write.
void WriteBeyondTheFileSizeLimit(const std::string &path)
{
   // The death test runs this in a child; core dumps are disabled so the expected failure leaves
   // no core file.
   struct rlimit noCore = {0, 0};
   setrlimit(RLIMIT_CORE, &noCore);
   // SIGXFSZ is ignored before the limit is lowered, so exceeding it makes the write fail with
   // EFBIG instead of the signal ending the process.
   signal(SIGXFSZ, SIG_IGN);
   struct rlimit small = {100, 100};
   // A 100-byte limit cannot hold the 5000-character string plus its key.
   setrlimit(RLIMIT_FSIZE, &small);
   ConfigWriter writer;
   if (!writer.Open(path)) {
      // Exit code 2 separates an open failure from a close that succeeded or set another errno,
      // which exits with 1.
      _exit(2);
   }
   writer.WriteString("k", std::string(5000, 'x'));
   bool closed = writer.Close();
   // errno is read right after Close, so the test requires Close to return false with the write's
   // EFBIG still in errno. _exit leaves the child without running destructors or atexit handlers.
   _exit(!closed && errno == EFBIG ? 0 : 1);
}

} // namespace

TEST(ConfigWriter, AWriteThatDoesNotFitFailsTheCloseWithItsErrno)
{
   TempDir dir;
   // Only exit code 0 passes; the empty pattern accepts any stderr from the child.
   EXPECT_EXIT(WriteBeyondTheFileSizeLimit(dir.File("big")), testing::ExitedWithCode(0), "");
}
