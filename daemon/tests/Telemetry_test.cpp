// Telemetry recording: operations noted as batches and requests would note them, flushed
// into a real SQLite database in the sandbox, and read back with plain queries.
#include "TelemetryFixture.h"

#include "LogCapture.h"

#include <gmock/gmock.h>

#include <ctype.h>
#include <string.h>

using namespace Pevo;
using PevoTest::Row;
using PevoTest::TelemetryTest;
using PevoTest::WriteFile;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// Reads every column, including sentToAnalytics, in insertion order.
const char kMetrics[] = "SELECT operationID, operation, serviceName, operationStartTime, "
                        "operationEndTime, timeForOperationInSec, serviceStatus, buildNumber, "
                        "versionNumber, sentToAnalytics FROM svcOpMetrics ORDER BY rowid";
// Sorting by build within each service gives a stable order when a service has rows for several
// builds.
const char kCounts[] = "SELECT serviceName, buildNumber, versionNumber, startOperationCount, "
                       "stopOperationCount, restartOperationCount FROM svcOpCounts "
                       "ORDER BY serviceName, buildNumber";
// Reads back the rows that the flush takes from the startup events files.
const char kStages[] = "SELECT serviceName, operationID, subPhase, timeForCompletetionInSec, "
                       "phaseStatus, buildNumber, versionNumber FROM svcSubEvents ORDER BY rowid";

// 8-4-4-4-12 lower-case hex digits, version 4, variant 10xx.
bool IsVersion4Uuid(const std::string &text)
{
   // 36 characters: 32 hex digits and 4 dashes.
   if (text.size() != 36) {
      return false;
   }
   for (size_t i = 0; i < text.size(); i++) {
      // Dashes belong at indexes 8, 13, 18 and 23 and nowhere else.
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      // isxdigit accepts upper case, so the isupper check is needed to require lower-case digits.
      if (dash != (text[i] == '-') || (!dash && !isxdigit(text[i])) || isupper(text[i])) {
         return false;
      }
   }
   // Index 14 holds the version digit. Index 19 holds the variant nibble, which must be 8, 9, a or
   // b.
   return text[14] == '4' && strchr("89ab", text[19]) != nullptr;
}

class RecordingTest : public TelemetryTest
{
protected:
   void SetUp() override
   {
      TelemetryTest::SetUp();
      // Service configurations are read from this directory, which Initialize passes along.
      configDir_ = dir_.File("svcCfgfiles");
      ASSERT_EQ(0, mkdir(configDir_.c_str(), 0755));
      // Build 1234 and version 7.0.1 are the values every expected row below carries.
      ASSERT_TRUE(
          WriteMachineFile(Platform::kUpdateConfFile, R"({"build":"1234","version":"7.0.1"})"));
   }

   void Initialize(const std::vector<std::string> &names)
   {
      // Forwards the fixture's configuration directory, so each test names only its services.
      InitializeSvcOpCount(names, configDir_);
   }

   // A service configuration naming its startup-events file, and that file's contents.
   std::string AddEventsFile(const std::string &service, const std::string &contents)
   {
      // The events file is placed in dir_, outside configDir_.
      std::string events = dir_.File(service + "-events.json");
      // The configuration holds the service name and the absolute path of its events file.
      EXPECT_TRUE(WriteFile(configDir_ + "/" + service + ".json",
                            R"({"Name":")" + service + R"(","ServiceStartupEventsFile":")" +
                                events + "\"}"));
      EXPECT_TRUE(WriteFile(events, contents));
      return events;
   }

   std::string configDir_;
};

} // namespace

TEST_F(RecordingTest, BatchStartOfThreeServicesWritesRowsSharingOneOperationId)
{
   Initialize({"alpha", "beta", "gamma"});
   // Begun in an order other than name order, to show that the rows are written sorted.
   for (const char *name : {"gamma", "alpha", "beta"}) {
      BeginTelemetryOp(name, TelemetryOp::BATCH_START, TelemetryOpStatus::UNHEALTHY,
                       TelemetryPhaseStatus::PENDING);
   }
   // The expected start time formats as 1000 seconds past the epoch, so ending at 1007 gives a
   // duration of 7 seconds.
   now_ = 1007;
   for (const char *name : {"alpha", "beta", "gamma"}) {
      EndTelemetryOp(name, TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
   }
   // The flush writes the metrics rows and adds each finished operation to its service's counts.
   UpdateSvcsOperationCount();

   std::vector<Row> rows = Query(kMetrics);
   ASSERT_EQ(3u, rows.size());
   // All three rows carry the operation id of this flush period.
   const std::string id = rows[0][0];
   EXPECT_TRUE(IsVersion4Uuid(id)) << id;
   const char *names[] = {"alpha", "beta", "gamma"}; // written in name order
   for (size_t i = 0; i < rows.size(); i++) {
      EXPECT_THAT(rows[i],
                  ElementsAre(id, "BATCH-START", names[i], "1970-01-01 00:16:40 UTC",
                              "1970-01-01 00:16:47 UTC", "7", "HEALTHY", "1234", "7.0.1", "0"));
   }
   // Each service gets one start for the running build.
   EXPECT_THAT(Query(kCounts), ElementsAre(ElementsAre("alpha", "1234", "7.0.1", "1", "0", "0"),
                                           ElementsAre("beta", "1234", "7.0.1", "1", "0", "0"),
                                           ElementsAre("gamma", "1234", "7.0.1", "1", "0", "0")));

   // The next flush period draws a new operation id.
   BeginTelemetryOp("alpha", TelemetryOp::STOP, TelemetryOpStatus::STOPPING,
                    TelemetryPhaseStatus::PENDING);
   EndTelemetryOp("alpha", TelemetryOpStatus::STOPPED, TelemetryPhaseStatus::COMPLETED);
   UpdateSvcsOperationCount();
   rows = Query(kMetrics);
   ASSERT_EQ(4u, rows.size());
   EXPECT_TRUE(IsVersion4Uuid(rows[3][0])) << rows[3][0];
   EXPECT_NE(id, rows[3][0]);
   EXPECT_EQ("STOP", rows[3][1]);
   // Counts accumulate across flushes: alpha now has one start and one stop.
   EXPECT_THAT(Query(kCounts)[0], ElementsAre("alpha", "1234", "7.0.1", "1", "1", "0"));
}

TEST_F(RecordingTest, EachOperationIsCountedForTheRunningBuildAndStartsRecordTheirStages)
{
   // A row left by an older build must come out of every flush unchanged.
   Exec("INSERT INTO svcOpCounts VALUES ('svc', '1000', '6.5', 7, 8, 9)");
   AddEventsFile("svc", R"({"stages":[{"p":"load","t":"3","s":"COMPLETED"}]})");
   Initialize({"svc"});
   struct Case {
      TelemetryOp op;
      const char *counts[3]; // start, stop, restart after the flush
      size_t stageRows;
   } cases[] = {
       {TelemetryOp::START, {"1", "0", "0"}, 1},   {TelemetryOp::BATCH_START, {"1", "0", "0"}, 1},
       {TelemetryOp::STOP, {"0", "1", "0"}, 0},    {TelemetryOp::BATCH_STOP, {"0", "1", "0"}, 0},
       {TelemetryOp::RESTART, {"0", "0", "1"}, 1},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(TelemetryOpText(c.op));
      // Zeroes the counts of the running build and clears the stage rows, so each case sees the
      // effect of one operation only.
      Exec("UPDATE svcOpCounts SET startOperationCount = 0, stopOperationCount = 0, "
           "restartOperationCount = 0 WHERE buildNumber = '1234'; DELETE FROM svcSubEvents;");
      BeginTelemetryOp("svc", c.op, TelemetryOpStatus::UNHEALTHY, TelemetryPhaseStatus::PENDING);
      EndTelemetryOp("svc", TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
      UpdateSvcsOperationCount();
      // START and BATCH_START count as starts, STOP and BATCH_STOP as stops, and RESTART as a
      // restart. The row for build 1000 keeps 7, 8 and 9.
      EXPECT_THAT(Query(kCounts), ElementsAre(ElementsAre("svc", "1000", "6.5", "7", "8", "9"),
                                              ElementsAre("svc", "1234", "7.0.1", c.counts[0],
                                                          c.counts[1], c.counts[2])));
      // Only the start and restart operations write stage rows.
      EXPECT_EQ(c.stageRows, Query(kStages).size());
   }
}

TEST_F(RecordingTest, AnOperationStillRunningAtTheFlushIsCountedButHasNoMetricsRow)
{
   AddEventsFile("svc", R"({"stages":[{"p":"load","t":"3","s":"PENDING"}]})");
   Initialize({"svc"});
   BeginTelemetryOp("svc", TelemetryOp::START, TelemetryOpStatus::UNHEALTHY,
                    TelemetryPhaseStatus::PENDING);
   // Flushed while the operation is still open.
   UpdateSvcsOperationCount();

   EXPECT_THAT(Query(kMetrics), IsEmpty());
   EXPECT_THAT(Query(kCounts), ElementsAre(ElementsAre("svc", "1234", "7.0.1", "1", "0", "0")));
   std::vector<Row> stages = Query(kStages);
   ASSERT_EQ(1u, stages.size());
   EXPECT_TRUE(IsVersion4Uuid(stages[0][1]));
   EXPECT_THAT(stages[0],
               ElementsAre("svc", stages[0][1], "load", "3", "PENDING", "1234", "7.0.1"));

   // The flush forgot the operation: its late end has nothing to update.
   EndTelemetryOp("svc", TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
   UpdateSvcsOperationCount();
   EXPECT_THAT(Query(kMetrics), IsEmpty());
   EXPECT_EQ(1u, Query(kStages).size());
   // The late end does not count the operation a second time.
   EXPECT_EQ("1", Query(kCounts)[0][3]);
}

TEST_F(RecordingTest, AnEndWithStatusNoneLeavesNoTraceOfTheOperation)
{
   Initialize({"svc"});
   BeginTelemetryOp("svc", TelemetryOp::STOP, TelemetryOpStatus::STOPPING,
                    TelemetryPhaseStatus::PENDING);
   // Status NONE discards the operation: it produces no row and no count.
   EndTelemetryOp("svc", TelemetryOpStatus::NONE, TelemetryPhaseStatus::COMPLETED);
   UpdateSvcsOperationCount();
   EXPECT_THAT(Query(kMetrics), IsEmpty());
   EXPECT_THAT(Query(kCounts), ElementsAre(ElementsAre("svc", "1234", "7.0.1", "0", "0", "0")));
}

TEST_F(RecordingTest, AStopAfterTheStartupBatchEndsTheBatchRecord)
{
   Initialize({"svc"});
   BeginTelemetryOp("svc", TelemetryOp::BATCH_START, TelemetryOpStatus::UNHEALTHY,
                    TelemetryPhaseStatus::PENDING);
   // Ends the batch without a flush.
   now_ = 1004;
   EndTelemetryOp("svc", TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
   // The start-up batch does not flush; a client's stop arrives before anything does.
   now_ = 1010;
   BeginTelemetryOp("svc", TelemetryOp::STOP, TelemetryOpStatus::STOPPING,
                    TelemetryPhaseStatus::PENDING);
   now_ = 1012;
   // The stop is folded into the pending batch record. The end time becomes 1012, the duration
   // 1012 - 1000 = 12, and the status STOPPED. The stop is not counted.
   EndTelemetryOp("svc", TelemetryOpStatus::STOPPED, TelemetryPhaseStatus::COMPLETED);
   UpdateSvcsOperationCount();

   std::vector<Row> rows = Query(kMetrics);
   ASSERT_EQ(1u, rows.size());
   EXPECT_THAT(rows[0],
               ElementsAre(rows[0][0], "BATCH-START", "svc", "1970-01-01 00:16:40 UTC",
                           "1970-01-01 00:16:52 UTC", "12", "STOPPED", "1234", "7.0.1", "0"));
   EXPECT_THAT(Query(kCounts), ElementsAre(ElementsAre("svc", "1234", "7.0.1", "1", "0", "0")));
}

TEST_F(RecordingTest, OnlyWellFormedStagesOfAStartupEventsFileAreWritten)
{
   struct Case {
      const char *name;
      const char *contents;
      std::vector<std::string> phases; // the rows' sub-phases, in order
      // The cases show the rules. Members are taken by position whatever their names, and each
      // stage needs exactly three string members. Elements that are not objects are skipped
      // silently. A file that is not JSON, or has no "stages" array, yields no stages and no
      // warning.
      int malformed;                   // stages skipped with a warning
   } cases[] = {
       {"two stages",
        R"({"stages":[{"p":"load","t":"3","s":"COMPLETED"},{"x":"init","y":"12","z":"PENDING"}]})",
        {"load", "init"},
        0},
       {"not JSON", R"({"stages":[{"p":"load","t":"3","s":"COMPLETED"})", {}, 0},
       {"stages not an array", R"({"stages":{"p":"load","t":"3","s":"COMPLETED"}})", {}, 0},
       {"no stages", R"({"stage":[{"p":"load","t":"3","s":"COMPLETED"}]})", {}, 0},
       {"root is an array", R"([{"p":"load","t":"3","s":"COMPLETED"}])", {}, 0},
       {"elements that are not objects",
        R"({"stages":["load",3,null,{"p":"a","t":"1","s":"C"}]})",
        {"a"},
        0},
       {"more members than places",
        R"({"stages":[{"p":"a","t":"1","s":"C","extra":"x"},{"p":"b","t":"2","s":"C"}]})",
        {"b"},
        1},
       {"fewer members", R"({"stages":[{"p":"a","t":"1"},{}]})", {}, 2},
       {"a member that is not a string", R"({"stages":[{"p":"a","t":1,"s":"C"}]})", {}, 1},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Clears the recorder's in-memory state, so no operation or configuration carries over from
      // the previous case.
      TelemetryTesting::Reset();
      Exec("DELETE FROM svcSubEvents; DELETE FROM svcOpCounts;");
      AddEventsFile("svc", c.contents);
      Initialize({"svc"});
      BeginTelemetryOp("svc", TelemetryOp::START, TelemetryOpStatus::UNHEALTHY,
                       TelemetryPhaseStatus::PENDING);
      EndTelemetryOp("svc", TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
      LogCapture log;
      UpdateSvcsOperationCount();
      std::string text = log.Take();

      std::vector<std::string> phases;
      for (const Row &row : Query(kStages)) {
         phases.push_back(row[2]);
         // Build and version come from the update file, not from the events file.
         EXPECT_THAT(row, ElementsAre("svc", row[1], row[2], row[3], row[4], "1234", "7.0.1"));
      }
      EXPECT_EQ(c.phases, phases);
      EXPECT_EQ(c.malformed, CountOf(text, "[ReadSvcSubStartupData] Malformed startup stage of "
                                           "svc skipped.\n"));
      // Counting every mention of the prefix shows that a file that does not parse logs nothing
      // under it.
      EXPECT_EQ(c.malformed, CountOf(text, "ReadSvcSubStartupData")) << text;
      // A bad events file costs the stages only, never the operation's own row.
      EXPECT_EQ(1u, Query(kMetrics).size());
      // Clears the metrics rows so that the next case's count starts at zero.
      Exec("DELETE FROM svcOpMetrics;");
   }
}

TEST_F(RecordingTest, StageValuesAreStoredAsWrittenInMemberOrder)
{
   // Members arrive in the order status, phase, t and are stored by position. subPhase gets
   // "COMPLETED", the time column gets the phase text with its apostrophe and semicolon unchanged,
   // and phaseStatus gets the empty string.
   AddEventsFile("svc",
                 R"({"stages":[{"status":"COMPLETED","phase":"it's; DROP TABLE x","t":""}]})");
   Initialize({"svc"});
   // A restart left open at the flush still writes its stage rows.
   BeginTelemetryOp("svc", TelemetryOp::RESTART, TelemetryOpStatus::HEALTHY,
                    TelemetryPhaseStatus::PENDING);
   UpdateSvcsOperationCount();
   std::vector<Row> stages = Query(kStages);
   ASSERT_EQ(1u, stages.size());
   EXPECT_THAT(stages[0], ElementsAre("svc", stages[0][1], "COMPLETED", "it's; DROP TABLE x", "",
                                      "1234", "7.0.1"));
}

TEST_F(RecordingTest, AStartWithoutAnEventsFileHasNoStagesButItsRow)
{
   ASSERT_TRUE(WriteFile(configDir_ + "/svc.json", R"({"Name":"svc","ServiceStartupEventsFile":")" +
                                                       dir_.File("missing") + "\"}"));
   // "other" has no configuration file at all, and "svc" names an events file that does not exist.
   // Both log the same line.
   Initialize({"svc", "other"});
   BeginTelemetryOp("svc", TelemetryOp::START, TelemetryOpStatus::UNHEALTHY,
                    TelemetryPhaseStatus::PENDING);
   BeginTelemetryOp("other", TelemetryOp::BATCH_START, TelemetryOpStatus::UNHEALTHY,
                    TelemetryPhaseStatus::PENDING);
   EndTelemetryOp("svc", TelemetryOpStatus::TIMED_OUT, TelemetryPhaseStatus::COMPLETED);
   EndTelemetryOp("other", TelemetryOpStatus::CRASHED, TelemetryPhaseStatus::COMPLETED);
   LogCapture log;
   UpdateSvcsOperationCount();
   std::string text = log.Take();
   EXPECT_EQ(1, CountOf(text, "[ReadSvcSubStartupData] No startup information from svc.\n"));
   EXPECT_EQ(1, CountOf(text, "[ReadSvcSubStartupData] No startup information from other.\n"));
   std::vector<Row> rows = Query(kMetrics);
   ASSERT_EQ(2u, rows.size());
   // Rows are written in name order, so "other" comes first. The status text uses a dash:
   // TIMED-OUT.
   EXPECT_EQ("CRASHED", rows[0][6]);
   EXPECT_EQ("TIMED-OUT", rows[1][6]);
   EXPECT_THAT(Query(kStages), IsEmpty());
}

TEST_F(RecordingTest, EventsFilesAreNamedByTheServiceConfigurationsAsWritten)
{
   // A directory whose name looks like a variable: the path is taken without expansion.
   setenv("PEVO_TEST_EVENTS_DIR", "/nonexistent", 1);
   // The literal percent-sign name is a real directory, and the variable points elsewhere. The row
   // for "a" can therefore only come from the unexpanded path.
   std::string literalDir = dir_.File("%PEVO_TEST_EVENTS_DIR%");
   ASSERT_EQ(0, mkdir(literalDir.c_str(), 0755));
   ASSERT_TRUE(WriteFile(literalDir + "/a.json", R"({"stages":[{"p":"a","t":"1","s":"C"}]})"));
   ASSERT_TRUE(WriteFile(configDir_ + "/a.json", R"({"Name":"a","ServiceStartupEventsFile":")" +
                                                     literalDir + "/a.json\"}"));
   // An empty events path counts as no startup information. The configuration without a Name, the
   // non-JSON file and the subdirectory must not stop the scan.
   ASSERT_TRUE(WriteFile(configDir_ + "/b.json", R"({"Name":"b","ServiceStartupEventsFile":""})"));
   ASSERT_TRUE(WriteFile(configDir_ + "/c.json", R"({"ServiceStartupEventsFile":"/x"})"));
   ASSERT_TRUE(WriteFile(configDir_ + "/notes.txt", "not json"));
   ASSERT_EQ(0, mkdir((configDir_ + "/subdir").c_str(), 0755));
   Initialize({"a", "b"});
   for (const char *name : {"a", "b"}) {
      BeginTelemetryOp(name, TelemetryOp::START, TelemetryOpStatus::UNHEALTHY,
                       TelemetryPhaseStatus::PENDING);
   }
   LogCapture log;
   UpdateSvcsOperationCount();
   std::string text = log.Take();
   std::vector<Row> stages = Query(kStages);
   ASSERT_EQ(1u, stages.size());
   EXPECT_EQ("a", stages[0][0]);
   EXPECT_EQ(1, CountOf(text, "No startup information from b.\n"));
}

TEST_F(RecordingTest, ALaterDaemonStartKeepsTheCountsOfItsBuild)
{
   Initialize({"a", "b"});
   BeginTelemetryOp("a", TelemetryOp::RESTART, TelemetryOpStatus::HEALTHY,
                    TelemetryPhaseStatus::PENDING);
   UpdateSvcsOperationCount();

   // A Reset followed by a new Initialize starts afresh against the same database.
   TelemetryTesting::Reset();
   Initialize({"a", "b", "c"});
   // a keeps its restart for build 1234, b keeps its zero row, and c gets a new row.
   EXPECT_THAT(Query(kCounts), ElementsAre(ElementsAre("a", "1234", "7.0.1", "0", "0", "1"),
                                           ElementsAre("b", "1234", "7.0.1", "0", "0", "0"),
                                           ElementsAre("c", "1234", "7.0.1", "0", "0", "0")));

   // A new build gets rows of its own; without build information the numbers are empty.
   ASSERT_EQ(0, unlink(Machine(Platform::kUpdateConfFile).c_str()));
   // Initializing again without the update file yields empty build and version.
   TelemetryTesting::Reset();
   Initialize({"a"});
   EXPECT_EQ("", GetTelemetryInstanceInfo().buildNumber);
   EXPECT_EQ("", GetTelemetryInstanceInfo().versionNumber);
   // The empty build sorts before "1234", so its row comes first.
   EXPECT_THAT(Query(kCounts)[0], ElementsAre("a", "", "", "0", "0", "0"));
   // Three rows for build 1234 plus the new one for the empty build.
   EXPECT_EQ(4u, Query(kCounts).size());
}

TEST_F(RecordingTest, BuildInformationTakesOnlyStringMembers)
{
   struct Case {
      const char *contents;
      const char *build;
      const char *version;
   } cases[] = {
       {R"({"build":"99","version":"8.0"})", "99", "8.0"},
       {R"({"build":99,"version":"8.0"})", "", "8.0"},
       {R"({"version":"8.0"})", "", "8.0"},
       {R"({"build":"99")", "", ""},
       {R"(["99"])", "", ""},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.contents);
      ASSERT_TRUE(WriteMachineFile(Platform::kUpdateConfFile, c.contents));
      // Even with no services, initialization reads the build information.
      Initialize({});
      EXPECT_EQ(c.build, GetTelemetryInstanceInfo().buildNumber);
      EXPECT_EQ(c.version, GetTelemetryInstanceInfo().versionNumber);
   }
}

TEST_F(RecordingTest, AFailedInsertAbandonsTheWholeWrite)
{
   struct Case {
      const char *name;
      const char *trigger;
      const char *warning;
      size_t metricsRows;
      // In the metrics and stages cases one refused row wipes out all three metrics rows and all
      // stage rows, yet "a" is still counted. In the counts case the rows stay, but the update of
      // "a" is undone as well.
      const char *countOfA; // startOperationCount of "a" afterwards
   } cases[] = {
       {"metrics",
        "CREATE TRIGGER refuse BEFORE INSERT ON svcOpMetrics WHEN NEW.serviceName = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
        "[InsertSvcsOpDataToDb] Insert operation failed.\n", 0, "1"},
       {"stages",
        "CREATE TRIGGER refuse BEFORE INSERT ON svcSubEvents WHEN NEW.serviceName = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
        "[ReadSvcSubStartupData] Insert operation failed.\n", 0, "1"},
       {"counts",
        "CREATE TRIGGER refuse BEFORE UPDATE ON svcOpCounts WHEN NEW.serviceName = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
        "[UpdateSvcsOperationCount] Insertion of data failed.\n", 3, "0"},
   };
   // Created once. The events files stay in place for every case.
   for (const char *name : {"a", "b", "c"}) {
      AddEventsFile(name, R"({"stages":[{"p":"load","t":"3","s":"COMPLETED"}]})");
   }
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Clears in-memory state and the tables before each case, so every case starts from the same
      // point.
      TelemetryTesting::Reset();
      Exec("DELETE FROM svcOpMetrics; DELETE FROM svcSubEvents; DELETE FROM svcOpCounts;");
      Initialize({"a", "b", "c"});
      // Installed after Initialize, so only the flush runs into the refusal.
      Exec(c.trigger);
      for (const char *name : {"a", "b", "c"}) {
         BeginTelemetryOp(name, TelemetryOp::BATCH_START, TelemetryOpStatus::UNHEALTHY,
                          TelemetryPhaseStatus::PENDING);
         EndTelemetryOp(name, TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
      }
      LogCapture log;
      UpdateSvcsOperationCount();
      std::string text = log.Take();
      EXPECT_EQ(1, CountOf(text, c.warning)) << text;
      EXPECT_EQ(c.metricsRows, Query(kMetrics).size());
      EXPECT_EQ(c.metricsRows, Query(kStages).size());
      EXPECT_EQ(c.countOfA, Query(kCounts)[0][3]);
      // Removed before the next case creates a trigger with the same name.
      Exec("DROP TRIGGER refuse;");

      // The failed flush dropped its operations and the next period starts afresh.
      BeginTelemetryOp("c", TelemetryOp::STOP, TelemetryOpStatus::STOPPING,
                       TelemetryPhaseStatus::PENDING);
      EndTelemetryOp("c", TelemetryOpStatus::STOPPED, TelemetryPhaseStatus::COMPLETED);
      UpdateSvcsOperationCount();
      // Exactly one new row, for c's stop: none of the batch operations is retried.
      EXPECT_EQ(c.metricsRows + 1, Query(kMetrics).size());
   }
}

TEST_F(RecordingTest, WithoutTheDatabaseTheOperationsAreDroppedAndNoDatabaseIsCreated)
{
   // Removes the database file before initialization.
   ASSERT_EQ(0, unlink(dbPath_.c_str()));
   LogCapture initLog;
   Initialize({"svc"});
   std::string text = initLog.Take();
   // The open failure names the database path.
   EXPECT_EQ(1, CountOf(text, "Can't open database connection at " + dbPath_ + ", error "));
   EXPECT_EQ(1, CountOf(text, "[InitializeSvcOpCount] Database connection failed.\n"));
   // The rest of the initialization still happens.
   EXPECT_EQ("1234", GetTelemetryInstanceInfo().buildNumber);
   EXPECT_FALSE(GetTelemetryInstanceInfo().instanceId.empty());

   BeginTelemetryOp("svc", TelemetryOp::START, TelemetryOpStatus::UNHEALTHY,
                    TelemetryPhaseStatus::PENDING);
   EndTelemetryOp("svc", TelemetryOpStatus::HEALTHY, TelemetryPhaseStatus::COMPLETED);
   LogCapture flushLog;
   UpdateSvcsOperationCount();
   text = flushLog.Take();
   EXPECT_EQ(1, CountOf(text, "[InsertSvcsOpDataToDb] Database connection failed.\n"));
   EXPECT_EQ(1, CountOf(text, "[UpdateSvcsOperationCount] Database connection failed.\n"));
   struct stat st;
   // The failed opens do not create the database file.
   EXPECT_NE(0, stat(dbPath_.c_str(), &st));
}

TEST_F(RecordingTest, WithoutTheTablesEveryStepFailsAlone)
{
   // svcSubEvents is kept, while the metrics and counts tables are gone.
   Exec("DROP TABLE svcOpMetrics; DROP TABLE svcOpCounts;");
   LogCapture initLog;
   Initialize({"svc"});
   // Initialization reports the missing counts table once.
   EXPECT_EQ(1, CountOf(initLog.Take(), "[InitializeSvcOpCount] PrepareSQLStmt failed.\n"));
   BeginTelemetryOp("svc", TelemetryOp::START, TelemetryOpStatus::UNHEALTHY,
                    TelemetryPhaseStatus::PENDING);
   LogCapture emptyLog;
   UpdateSvcsOperationCount();
   std::string text = emptyLog.Take();
   EXPECT_EQ(1, CountOf(text, "[InsertSvcsOpDataToDb] PrepareSQLStmt failed.\n"));
   // The update of svc's counts fails, and the flush then logs its own failure.
   EXPECT_EQ(1, CountOf(text, "[PrepareAndBindSql] Update query for service svc failed.\n"));
   EXPECT_EQ(1, CountOf(text, "[UpdateSvcsOperationCount] Insertion of data failed.\n"));
   // With no events file configured, the stages table stays empty as well.
   EXPECT_THAT(Query(kStages), IsEmpty());
}
