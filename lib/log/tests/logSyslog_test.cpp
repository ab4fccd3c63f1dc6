// The syslog output through a recording sink (no syslog daemon is needed),
// and the settings reader it shares with the file output.
#include "log.h"
#include "logSyslog.h"
#include "LogTestOutput.h"
#include "logVariables.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <syslog.h>
#include <vector>

using namespace LogTest;

namespace
{

// One call the log made on the recording sink. Fields a call doesn't carry stay empty or zero:
// open events fill ident, option and facility, and writes fill priority and text.
struct SinkEvent {
   std::string what; // "open", "write" or "close"
   std::string ident;
   int option;
   int facility;
   int priority;
   std::string text;
};

// The three recorders share this list, and the fixture's SetUp clears it. A fixture test therefore
// sees only the calls made during that test.
std::vector<SinkEvent> events;

// Stands in for opening the syslog connection. A null identifier is stored as "<null>", so a test
// can tell it apart from an empty one.
void RecordOpen(const char *ident, int option, int facility)
{
   events.push_back({"open", ident != nullptr ? ident : "<null>", option, facility, 0, ""});
}

// Formats the write the way syslog would, into a 40000-byte buffer. vsnprintf cuts anything
// longer.
void RecordWrite(int priority, const char *format, va_list args)
{
   char buf[40000];
   vsnprintf(buf, sizeof buf, format, args);
   events.push_back({"write", "", 0, 0, priority, buf});
}

void RecordClose()
{
   events.push_back({"close", "", 0, 0, 0, ""});
}

// SetUp installs this sink through Log_SetSyslogSink, so the syslog output calls these three
// functions and no daemon is needed.
const LogSyslogSink recorder = {RecordOpen, RecordWrite, RecordClose};

// Lets DictionaryPtr release its dictionary with Dictionary_Free when a test or a loop case ends.
struct DictionaryDeleter {
   void operator()(Dictionary *d) const { Dictionary_Free(d); }
};
using DictionaryPtr = std::unique_ptr<Dictionary, DictionaryDeleter>;

class LogSyslog : public ::testing::Test
{
protected:
   // Each fixture test starts with an empty log, the recorder as sink, no recorded events and a
   // fresh dictionary for Create to read.
   void SetUp() override
   {
      ResetLog();
      Log_SetSyslogSink(&recorder);
      events.clear();
      dict.reset(Dictionary_Create());
   }
   // Log_Exit runs while the recorder is still installed, so closing an open syslog output is
   // recorded. The first test checks that close. Only then is the default sink restored.
   void TearDown() override
   {
      Log_Exit();
      Log_SetSyslogSink(nullptr);
   }

   // Builds a syslog output from the fixture dictionary, with null first and last arguments. Tests
   // set their keys in dict before calling it.
   LogOutput *Create() { return Log_NewSyslogOutput(nullptr, "syslog", dict.get(), nullptr); }

   // Keeps only write events, dropping open and close. Adding an output produces two opening lines
   // first, so a test's own messages start at index 2.
   std::vector<SinkEvent> Writes() const
   {
      std::vector<SinkEvent> writes;
      for (const SinkEvent &e : events) {
         if (e.what == "write") {
            writes.push_back(e);
         }
      }
      return writes;
   }

   // SetUp replaces this dictionary in every test, and the fixture frees it when it is destroyed.
   DictionaryPtr dict;
};

TEST_F(LogSyslog, OpensWithIdentifierAndFacilityAndAnnouncesTheLog)
{
   Dictionary_SetString(dict.get(), "pevo", "log.syslogID");
   Dictionary_SetInt(dict.get(), LOG_LOCAL7, "log.syslogFacility");
   LogOutput *o = Create();
   ASSERT_NE(nullptr, o);
   // The output is created but not added, so no open, write or close has reached the sink yet.
   EXPECT_TRUE(events.empty()) << "nothing is sent before the output is added";
   ASSERT_TRUE(Log_AddOutput(o));
   // The creation notice waited for the first output: it follows the opening line.
   ASSERT_EQ(3u, events.size());
   EXPECT_EQ("open", events[0].what);
   EXPECT_EQ("pevo", events[0].ident);
   // The option passed is LOG_PID. The facility arrives as 184, the value LOG_LOCAL7 has in
   // syslog.h.
   EXPECT_EQ(LOG_PID, events[0].option);
   EXPECT_EQ(184, events[0].facility);
   EXPECT_EQ(LOG_INFO, events[1].priority);
   EXPECT_EQ(std::string("Log for ") + Log_GetAppName() + " version=" + Log_GetAppVersion() +
                 " build=" + Log_GetBuild() + " option=unknown\n",
             events[1].text);
   EXPECT_EQ("Using POSIX syslog APIs\n", events[2].text);

   // A three-line message becomes three writes, each ending in a newline, even though the last
   // line had none. Indices 0 and 1 hold the two opening lines.
   Log_Info("first\nsecond\nthird");
   auto writes = Writes();
   ASSERT_EQ(5u, writes.size());
   EXPECT_EQ("first\n", writes[2].text);
   EXPECT_EQ("second\n", writes[3].text);
   EXPECT_EQ("third\n", writes[4].text);

   Log_Exit();
   // Exiting closes the connection, and the close is the last recorded event.
   EXPECT_EQ("close", events.back().what);
}

TEST_F(LogSyslog, DollarNameSelectsProgramAndExtraIdentifiers)
{
   // An identifier starting with '$' names a service. The program identifier and the extra
   // identifier are then read from the progID and extraID keys ending in that name.
   Dictionary_SetString(dict.get(), "$svc", "log.syslogID");
   Dictionary_SetString(dict.get(), "my-daemon", "log.syslog.progID.svc");
   Dictionary_SetString(dict.get(), "abc", "log.syslog.extraID.svc");
   ASSERT_TRUE(Log_AddOutput(Create()));
   Log_Warning("disk is slow");
   EXPECT_EQ("my-daemon", events[0].ident);
   auto writes = Writes();
   ASSERT_EQ(3u, writes.size());
   // The extra identifier is sent as a bracketed structured-data prefix on every write, including
   // the opening line.
   EXPECT_EQ(0u, writes[0].text.find("[msg@32473 extraID=\"abc\"] Log for "));
   EXPECT_EQ("[msg@32473 extraID=\"abc\"] disk is slow\n", writes[2].text);
   EXPECT_EQ(LOG_WARNING, writes[2].priority);
}

TEST_F(LogSyslog, WithoutIdentifierSyslogNamesTheProgram)
{
   // Without log.syslogID the identifier is passed as null, leaving the name to syslog. The
   // facility defaults to LOG_USER.
   ASSERT_TRUE(Log_AddOutput(Create()));
   EXPECT_EQ("<null>", events[0].ident);
   EXPECT_EQ(LOG_USER, events[0].facility);
}

TEST_F(LogSyslog, BadIdentifiersAndFacilitiesAreRefused)
{
   // Each case fills its own dictionary. accepted says whether Log_NewSyslogOutput should return
   // an output for it.
   struct Case {
      const char *what;
      std::function<void(Dictionary *)> set;
      bool accepted;
   } cases[] = {
       {"48 characters",
        [](Dictionary *d) {
           // 48 characters is the longest identifier accepted; the next case shows 49 is refused.
           Dictionary_SetString(d, std::string(48, 'p').c_str(), "log.syslogID");
        },
        true},
       {"49 characters",
        [](Dictionary *d) {
           Dictionary_SetString(d, std::string(49, 'p').c_str(), "log.syslogID");
        },
        false},
       {"a blank", [](Dictionary *d) { Dictionary_SetString(d, "my daemon", "log.syslogID"); },
        false},
       {"a tab", [](Dictionary *d) { Dictionary_SetString(d, "my\tdaemon", "log.syslogID"); },
        false},
       {"a control character",
        [](Dictionary *d) { Dictionary_SetString(d, "my\x01", "log.syslogID"); }, false},
       {"empty", [](Dictionary *d) { Dictionary_SetString(d, "", "log.syslogID"); }, false},
       {"dollar alone", [](Dictionary *d) { Dictionary_SetString(d, "$", "log.syslogID"); }, false},
       {"dollar name without keys",
        [](Dictionary *d) { Dictionary_SetString(d, "$svc", "log.syslogID"); }, true},
       {"empty extra identifier",
        [](Dictionary *d) {
           // A '$' name whose keys are missing is accepted (see the previous case). A key that is
           // present but empty, or that contains a blank, is refused.
           Dictionary_SetString(d, "$svc", "log.syslogID");
           Dictionary_SetString(d, "", "log.syslog.extraID.svc");
        },
        false},
       {"empty program identifier by name",
        [](Dictionary *d) {
           Dictionary_SetString(d, "$svc", "log.syslogID");
           Dictionary_SetString(d, "", "log.syslog.progID.svc");
        },
        false},
       {"program identifier by name with a blank",
        [](Dictionary *d) {
           Dictionary_SetString(d, "$svc", "log.syslogID");
           Dictionary_SetString(d, "a b", "log.syslog.progID.svc");
        },
        false},
       {"facility local7", [](Dictionary *d) { Dictionary_SetInt(d, 184, "log.syslogFacility"); },
        true},
       {"facility 0", [](Dictionary *d) { Dictionary_SetInt(d, 0, "log.syslogFacility"); }, true},
       {"facility 1016", [](Dictionary *d) { Dictionary_SetInt(d, 1016, "log.syslogFacility"); },
        true},
       {"facility 9", [](Dictionary *d) { Dictionary_SetInt(d, 9, "log.syslogFacility"); }, false},
       {"facility 1024", [](Dictionary *d) { Dictionary_SetInt(d, 1024, "log.syslogFacility"); },
        false},
       {"facility -8", [](Dictionary *d) { Dictionary_SetInt(d, -8, "log.syslogFacility"); },
        false},
   };
   // In the facility cases, multiples of 8 from 0 to 1016 are accepted. 9 is refused because it is
   // not a multiple of 8, and 1024 and -8 are refused too.
   for (const Case &c : cases) {
      DictionaryPtr d(Dictionary_Create());
      c.set(d.get());
      LogOutput *o = Log_NewSyslogOutput(nullptr, "syslog", d.get(), nullptr);
      EXPECT_EQ(c.accepted, o != nullptr) << c.what;
      // Log_FreeOutput answers true both for a refused (null) output and for a created output that
      // was never added.
      EXPECT_TRUE(Log_FreeOutput(o));
   }
   // An empty first argument is refused even without a dictionary, and so is an empty or null type
   // name.
   EXPECT_EQ(nullptr, Log_NewSyslogOutput("", "syslog", nullptr, nullptr));
   EXPECT_EQ(nullptr, Log_NewSyslogOutput(nullptr, "", nullptr, nullptr));
   EXPECT_EQ(nullptr, Log_NewSyslogOutput(nullptr, nullptr, nullptr, nullptr));
   // Outputs that were created but never added never opened the sink, so freeing them records no
   // close.
   EXPECT_TRUE(events.empty()) << "an unopened output never closes the connection";
}

TEST_F(LogSyslog, PriorityFollowsTheLevel)
{
   // Indexed by level number: audit (0) maps to LOG_NOTICE, and panic and error map to LOG_ERR.
   // Info, verbose and trivia (5 to 7) map to LOG_INFO, and every debug level (8 to 23) maps to
   // LOG_DEBUG.
   const int expected[] = {LOG_NOTICE, LOG_ERR,   LOG_ERR,   LOG_WARNING, LOG_NOTICE, LOG_INFO,
                           LOG_INFO,   LOG_INFO,  LOG_DEBUG, LOG_DEBUG,   LOG_DEBUG,  LOG_DEBUG,
                           LOG_DEBUG,  LOG_DEBUG, LOG_DEBUG, LOG_DEBUG,   LOG_DEBUG,  LOG_DEBUG,
                           LOG_DEBUG,  LOG_DEBUG, LOG_DEBUG, LOG_DEBUG,   LOG_DEBUG,  LOG_DEBUG};
   for (uint32_t level = 0; level < 24; level++) {
      EXPECT_EQ(expected[level], Log_SyslogPriority(level)) << level;
   }
   // Numbers past the table fall back to LOG_INFO, the same as the info row.
   EXPECT_EQ(LOG_INFO, Log_SyslogPriority(24));
   EXPECT_EQ(LOG_INFO, Log_SyslogPriority(31));

   // Limits the output to debug3. VMW_LOG_DEBUG_03 + 1 is above that and is never written, so only
   // the two opening lines and two messages arrive.
   Dictionary_SetString(dict.get(), "debug3", "log.syslogLevel");
   ASSERT_TRUE(Log_AddOutput(Create()));
   Log_Write(VMW_LOG_VERBOSE, "verbose");
   Log_Write(VMW_LOG_DEBUG_03, "debug3");
   Log_Write(VMW_LOG_DEBUG_03 + 1, "debug4");
   auto writes = Writes();
   ASSERT_EQ(4u, writes.size());
   // Verbose is still sent with LOG_INFO priority.
   EXPECT_EQ(LOG_INFO, writes[2].priority);
   EXPECT_EQ("verbose\n", writes[2].text);
   EXPECT_EQ(LOG_DEBUG, writes[3].priority);
   EXPECT_EQ("debug3\n", writes[3].text);
}

TEST_F(LogSyslog, LevelSettingsByName)
{
   struct Case {
      const char *value; // nullptr: not set
      int32_t level;
   } cases[] = {{nullptr, 5},    {"none", -1}, {"NoNe", -1}, {"VeRbOsE", 6},
                {"debug15", 23}, {"bogus", 5}, {"", 5}};
   for (const Case &c : cases) {
      DictionaryPtr d(Dictionary_Create());
      if (c.value != nullptr) {
         Dictionary_SetString(d.get(), c.value, "log.syslogLevel");
      }
      LogOutput *o = Log_NewSyslogOutput(nullptr, "syslog", d.get(), nullptr);
      ASSERT_NE(nullptr, o);
      EXPECT_EQ(c.level, o->minLevel) << (c.value ? c.value : "unset");
      // The syslog output's standard-error level stays -1 in every case.
      EXPECT_EQ(-1, o->stderrLevel);
      Log_FreeOutput(o);
   }
}

TEST_F(LogSyslog, CreationIsAnnouncedInTheLog)
{
   auto record = std::make_shared<Record>();
   // A file-kind output already in the list receives the notice when the syslog output is created,
   // before that output is added. In the first test there was no output yet, so the notice waited
   // for the opening.
   ASSERT_TRUE(Log_AddOutput(NewTestOutput(record, LOG_OUTPUT_KIND_FILE, "file")));
   LogOutput *o = Create();
   ASSERT_NE(nullptr, o);
   EXPECT_EQ((std::vector<std::string>{"Using POSIX syslog APIs\n"}), record->Texts());
   ASSERT_TRUE(Log_AddOutput(o)) << "a file output and a syslog output coexist";
   Log_FreeOutput(o);
}

TEST_F(LogSyslog, ProductInformationInTheOpeningLine)
{
   Log_SetProductInfo("pevo", "8.0.2", "build-123", nullptr);
   ASSERT_TRUE(Log_AddOutput(Create()));
   // Set once per process: an earlier test in this process may have set it.
   EXPECT_EQ(std::string("Log for ") + Log_GetAppName() + " version=" + Log_GetAppVersion() +
                 " build=" + Log_GetBuild() + " option=unknown\n",
             Writes()[0].text);
}

// Accessors whose answers differ from the defaults, to watch the lookup order.
std::vector<std::string> askedKeys;

// Records the key and answers "from-prefix" only for the prefixed syslogID key, so the result
// shows which lookup supplied it. Other keys get a copy of the default, or null when the default
// is null.
char *AskString(const ConfigAccessors *, const char *def, const char *key)
{
   askedKeys.push_back(key);
   if (std::string(key) == "app.log.syslogID") {
      return strdup("from-prefix");
   }
   return def != nullptr ? strdup(def) : nullptr;
}

// Answers 9 only for the key carrying the ".custom" type suffix; every other key gets its default.
int32_t AskLong(const ConfigAccessors *, int32_t def, const char *key)
{
   askedKeys.push_back(key);
   return std::string(key) == "log.keepOld.custom" ? 9 : def;
}

bool AskBool(const ConfigAccessors *, bool def, const char *key)
{
   askedKeys.push_back(key);
   return def;
}

TEST(LogFileVariables, DictionaryThenAccessorsThenPrefix)
{
   // Copies the accessor table and replaces its three getters, so the table Config_GetAccessors
   // returns is not touched.
   ConfigAccessors ca = *Config_GetAccessors();
   ca.getString = AskString;
   ca.getLong = AskLong;
   ca.getBool = AskBool;
   DictionaryPtr d(Dictionary_Create());
   Dictionary_SetString(d.get(), "from-dictionary", "log.syslogID");
   Dictionary_SetInt(d.get(), 4, "log.keepOld");
   Dictionary_SetBool(d.get(), true, "log.append");

   // Prefix "app" and type "syslog": the plain key is asked first, then the same key with "app."
   // in front, and no type suffix is added.
   LogFileVariables syslogVars = {"app", "syslog", d.get(), &ca};
   askedKeys.clear();
   char *id = LogFileVariables_GetString(&syslogVars, "log.syslogID", NULL, LOG_VAR_FULL);
   // The prefixed answer wins over both the dictionary's "from-dictionary" and the plain key.
   EXPECT_STREQ("from-prefix", id);
   free(id);
   EXPECT_EQ((std::vector<std::string>{"log.syslogID", "app.log.syslogID"}), askedKeys);

   // Type "custom" is appended to the key, giving log.keepOld.custom and then
   // app.log.keepOld.custom. The accessor's 9 for that key wins over the dictionary's 4.
   LogFileVariables customVars = {"app", "custom", d.get(), &ca};
   askedKeys.clear();
   EXPECT_EQ(9, LogFileVariables_GetLong(&customVars, "log.keepOld", 3, LOG_VAR_FULL));
   EXPECT_EQ((std::vector<std::string>{"log.keepOld.custom", "app.log.keepOld.custom"}), askedKeys);

   // With no prefix and type "file", only the plain keys are asked. The accessors return their
   // default for those keys, so the 4 and the true come from the dictionary.
   LogFileVariables fileVars = {nullptr, "file", d.get(), &ca};
   askedKeys.clear();
   EXPECT_EQ(4, LogFileVariables_GetLong(&fileVars, "log.keepOld", 3, LOG_VAR_FULL));
   EXPECT_TRUE(LogFileVariables_GetBool(&fileVars, "log.append", false, LOG_VAR_FULL));
   EXPECT_EQ((std::vector<std::string>{"log.keepOld", "log.append"}), askedKeys);

   askedKeys.clear();
   // Accessors-only mode still asks both the plain and the prefixed key. Neither answers anything
   // but the default, so -1 comes back.
   EXPECT_EQ(-1,
             LogFileVariables_GetLevel(&syslogVars, "log.stderrLevel", -1, LOG_VAR_ACCESSORS_ONLY));
   EXPECT_EQ((std::vector<std::string>{"log.stderrLevel", "app.log.stderrLevel"}), askedKeys);

   askedKeys.clear();
   // Dictionary-only mode asks no accessor. It reads the unsuffixed log.keepOld, so the custom
   // type answers 4 here, not 9.
   EXPECT_EQ(4, LogFileVariables_GetLong(&customVars, "log.keepOld", 3, LOG_VAR_DICTIONARY));
   EXPECT_TRUE(askedKeys.empty());
}

TEST(LogFileVariables, IntegerBelowItsMinimumFallsBackWithAWarning)
{
   ResetLog();
   auto record = std::make_shared<Record>();
   // This file output collects the warning that the lookup logs.
   ASSERT_TRUE(Log_AddOutput(NewTestOutput(record, LOG_OUTPUT_KIND_FILE, "file")));
   DictionaryPtr d(Dictionary_Create());
   Dictionary_SetInt(d.get(), -2, "log.throttleBytesPerSec");
   Dictionary_SetInt(d.get(), 0, "log.keepOld");
   LogFileVariables vars = {nullptr, "file", d.get(), Config_GetAccessors()};
   // The last argument is the minimum. -2 is below -1, so the default 1000 is returned and one
   // warning line is logged. In the next call, 0 meets its minimum of 0 and is taken without a
   // warning.
   EXPECT_EQ(1000, LogFileInt32(&vars, "log.throttleBytesPerSec", 1000, -1));
   EXPECT_EQ(0, LogFileInt32(&vars, "log.keepOld", 3, 0));
   EXPECT_EQ((std::vector<std::string>{
                 "LogFileInt32: log.throttleBytesPerSec (-2) is invalid. Set to 1000.\n"}),
             record->Texts());
   Log_Exit();
}

} // namespace
