// Telemetry push: unsent rows posted to a fake receiver on a loopback port, and the
// instance id that every request carries.
#include "TelemetryFixture.h"

#include "FakeHttpReceiver.h"
#include "LogCapture.h"

#include <gmock/gmock.h>

using namespace Pevo;
using PevoTest::FakeHttpReceiver;
using PevoTest::Row;
using PevoTest::TelemetryTest;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// Only rows still flagged '0' are selected, and the column order here is the member order of each
// posted JSON object. Passing this query straight to CreatePayloadAndSendToAnalytics pushes the
// metrics table on its own, as the timer would.
const char kSelectMetrics[] =
    "SELECT operationID, operation, serviceName, operationStartTime, operationEndTime, "
    "timeForOperationInSec, serviceStatus, buildNumber, versionNumber FROM svcOpMetrics WHERE "
    "sentToAnalytics='0'";
// Logged once for each table push that fails. The cases below count it to tell a rejected push
// from an accepted one.
const char kSentError[] = "[PushDataToAnalytics] Error in sending the telemetry data.\n";
// Logged once for each table whose post was accepted. Two tables with unsent rows give a count of
// 2 per timer tick.
const char kSentOk[] = "Service operation metrics sent successfully.\n";
// Every request targets this path, followed by a query string that ends with the instance id.
const char kPath[] = "/analytics/telemetry/ph/api/hyper/send";

// MurmurHash64A with seed 0xc70f6907, computed by a separate implementation.
const char kHashOfAbc[] = "3663726644998027833";
// Expected when the instance file reads "instanceUuid = abc". It differs from kHashOfAbc, so the
// blanks around the equals sign reach the hash.
const char kHashOfBlankAbc[] = "6918826172177150648";
// Expected when this uuid is on the first of two instanceUuid lines, which shows that the first
// matching line wins.
const char kHashOfUuid[] = "10468358352911507382"; // "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"

// The receiver is started and its port is exported before any push. The instance file is written
// before ComputeInstanceId, so the id is the hash of "abc". Two unsent metrics rows and one
// sub-event row all share operation id op-1.
class PushTest : public TelemetryTest
{
protected:
   void SetUp() override
   {
      TelemetryTest::SetUp();
      // A failed assertion here ends SetUp, so no test body runs against a receiver that is not
      // listening.
      ASSERT_TRUE(receiver_.Start());
      // The sender finds the receiver through this environment variable. The cases below change or
      // unset it between calls, and each call follows the new value.
      UseReceiverPort(receiver_.port());
      ASSERT_TRUE(WriteMachineFile(Platform::kInstanceCfgFile, "instanceUuid=abc\n"));
      // Must come after the instance file is written. The expected request target uses kHashOfAbc,
      // which only this order produces.
      ComputeInstanceId();
      // The second row's serviceName holds double quotes, which the expected body shows escaped as
      // \"q\". Both rows use op-1, so marking by operation id has to cover both.
      Exec("INSERT INTO svcOpMetrics (operationID, operation, serviceName, operationStartTime, "
           "operationEndTime, timeForOperationInSec, serviceStatus, buildNumber, versionNumber) "
           "VALUES ('op-1', 'BATCH-START', 'alpha', '2024-05-01 10:00:00 UTC', "
           "'2024-05-01 10:00:07 UTC', '7', 'HEALTHY', '1234', '7.0.1'),"
           "('op-1', 'BATCH-START', 'beta \"q\"', '2024-05-01 10:00:00 UTC', "
           "'2024-05-01 10:00:09 UTC', '9', 'TIMED-OUT', '1234', '7.0.1');"
           "INSERT INTO svcSubEvents (serviceName, operationID, subPhase, "
           "timeForCompletetionInSec, phaseStatus, buildNumber, versionNumber) VALUES "
           "('alpha', 'op-1', 'load', '3', 'COMPLETED', '1234', '7.0.1');");
   }

   static void UseReceiverPort(int port)
   {
      // Overwrite flag 1 replaces any earlier port, so repeated calls within one test take effect.
      setenv(Platform::kAnalyticsPortVariable, std::to_string(port).c_str(), 1);
   }

   std::vector<Row> Sent(const char *table)
   {
      // Ordering by rowid keeps insertion order, so expectations can match rows by position.
      return Query(std::string("SELECT operationID, sentToAnalytics FROM ") + table +
                   " ORDER BY rowid");
   }

   // Records each request it is sent and counts connections. The connection count can show that no
   // HTTP exchange happened at all.
   FakeHttpReceiver receiver_;
};

} // namespace

TEST_F(PushTest, EachTableIsPostedAsOneCompactArrayAndMarkedSent)
{
   LogCapture log;
   // One timer tick pushes every table that has unsent rows.
   OnTelemetryPushTimer(nullptr);
   std::string text = log.Take();

   std::vector<FakeHttpReceiver::Request> requests = receiver_.Requests();
   // One request per table, not one per row: two metrics rows still make a single request.
   ASSERT_EQ(2u, requests.size());
   // The expected query string carries the instance id computed in SetUp, so a change to the hash
   // or to the instance file breaks every request.
   const std::string target = std::string(kPath) + "?_c=Tolva.7_0_1&_i=" + kHashOfAbc;
   for (const FakeHttpReceiver::Request &request : requests) {
      EXPECT_EQ("POST", request.method);
      EXPECT_EQ(target, request.target);
      // ElementsAre with a single value also checks that the header was sent exactly once.
      EXPECT_THAT(request.Header("Content-Type"), ElementsAre("application/json; charset=utf-8"));
      EXPECT_THAT(request.Header("Cache-Control"), ElementsAre("max-age=0, no-cache, no-store"));
      EXPECT_THAT(request.Header("Pragma"), ElementsAre("no-cache"));
   }
   // The body has no whitespace, keeps the SELECT column order, and appends "@type" as the last
   // member of each object. It also keeps the rows in the order the query returned them.
   EXPECT_EQ(R"([{"operationID":"op-1","operation":"BATCH-START","serviceName":"alpha",)"
             R"("operationStartTime":"2024-05-01 10:00:00 UTC",)"
             R"("operationEndTime":"2024-05-01 10:00:07 UTC","timeForOperationInSec":"7",)"
             R"("serviceStatus":"HEALTHY","buildNumber":"1234","versionNumber":"7.0.1",)"
             R"("@type":"PEVO_SERVICE_OPERATION_METRICS"},)"
             R"({"operationID":"op-1","operation":"BATCH-START","serviceName":"beta \"q\"",)"
             R"("operationStartTime":"2024-05-01 10:00:00 UTC",)"
             R"("operationEndTime":"2024-05-01 10:00:09 UTC","timeForOperationInSec":"9",)"
             R"("serviceStatus":"TIMED-OUT","buildNumber":"1234","versionNumber":"7.0.1",)"
             R"("@type":"PEVO_SERVICE_OPERATION_METRICS"}])",
             requests[0].body);
   // The sub-events table is posted second, after the metrics table, and carries its own @type.
   EXPECT_EQ(R"([{"serviceName":"alpha","operationID":"op-1","subPhase":"load",)"
             R"("timeForCompletetionInSec":"3","phaseStatus":"COMPLETED","buildNumber":"1234",)"
             R"("versionNumber":"7.0.1","@type":"PEVO_SERVICE_STARTUP_EVENTS_METRICS"}])",
             requests[1].body);

   // Both op-1 rows are flagged as sent after the accepted post.
   EXPECT_THAT(Sent("svcOpMetrics"),
               ElementsAre(ElementsAre("op-1", "1"), ElementsAre("op-1", "1")));
   EXPECT_THAT(Sent("svcSubEvents"), ElementsAre(ElementsAre("op-1", "1")));
   // Logged once per tick, not once per table.
   EXPECT_EQ(1, CountOf(text, "Processing service operation metrics from Pevo database\n"));
   EXPECT_EQ(2, CountOf(text, kSentOk));

   // Everything is sent now: the next push asks nothing of the receiver.
   LogCapture again;
   // A second tick with every row already flagged.
   OnTelemetryPushTimer(nullptr);
   EXPECT_EQ(0, CountOf(again.Take(), kSentOk));
   // Still two connections from the first tick: a table with no unsent rows never opens a
   // connection.
   EXPECT_EQ(2u, receiver_.Connections());
}

TEST_F(PushTest, WithoutUnsentRowsNoRequestIsMade)
{
   // Flags every metrics row as sent and empties sub-events, so neither table has anything unsent.
   Exec("UPDATE svcOpMetrics SET sentToAnalytics = 1; DELETE FROM svcSubEvents;");
   LogCapture log;
   OnTelemetryPushTimer(nullptr);
   std::string text = log.Take();
   EXPECT_EQ(0u, receiver_.Connections());
   EXPECT_EQ(0, CountOf(text, kSentOk));
   // Not even the error line appears: with nothing to send, the push step is skipped entirely.
   EXPECT_EQ(0, CountOf(text, "PushDataToAnalytics"));
}

TEST_F(PushTest, RowsStayUnsentUntilTheReceiverAcceptsThem)
{
   struct Case {
      const char *name;
      int status;    // 0: nothing listens on the port; -1: the sandbox names no port
      bool accepted; // the rows are marked
   } cases[] = {
       {"server error", 500, false},
       {"not found", 404, false},
       {"redirect", 302, false},
       {"receiver down", 0, false},
       {"no receiver", -1, false},
       {"no content", 204, true},
       {"ok", 200, true},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Exec("UPDATE svcOpMetrics SET sentToAnalytics = 0;");
      // The non-positive cases never reach the receiver, so they only need it left in a valid
      // state.
      receiver_.SetStatus(c.status > 0 ? c.status : 200);
      if (c.status == 0) {
         // A port with no listener, so the connection is refused.
         UseReceiverPort(FakeHttpReceiver::UnusedPort());
      } else if (c.status < 0) {
         // With the variable unset, the push fails before any request is made.
         unsetenv(Platform::kAnalyticsPortVariable);
      } else {
         UseReceiverPort(receiver_.port());
      }
      // Requests accumulate across cases, so each case compares against the count taken before its
      // own call.
      size_t before = receiver_.Requests().size();
      LogCapture log;
      CreatePayloadAndSendToAnalytics(kSelectMetrics, "PEVO_SERVICE_OPERATION_METRICS",
                                      "svcOpMetrics");
      std::string text = log.Take();
      // A request is recorded only when the receiver was reachable. In the "receiver down" case
      // the count stays equal to before.
      EXPECT_EQ(c.status > 0 ? before + 1 : before, receiver_.Requests().size());
      // Only 200 and 204 lead to the rows being flagged. The 302 redirect is not followed, so its
      // rows stay '0' like 404 and 500.
      const char *mark = c.accepted ? "1" : "0";
      EXPECT_THAT(Sent("svcOpMetrics"),
                  ElementsAre(ElementsAre("op-1", mark), ElementsAre("op-1", mark)));
      // Each rejected or failed push logs the error line exactly once, and an accepted push logs
      // none.
      EXPECT_EQ(c.accepted ? 0 : 1, CountOf(text, kSentError)) << text;
      EXPECT_EQ(c.accepted ? 1 : 0, CountOf(text, kSentOk)) << text;
   }
}

TEST_F(PushTest, AProxyFromTheEnvironmentIsNotUsedForTheLocalReceiver)
{
   // Sets variables for the test's duration and restores what was there before.
   class Environment
   {
   public:
      // Replays the saved entries in the order Set recorded them. A name that existed before gets
      // its old value back, and a name that did not exist is unset.
      ~Environment()
      {
         for (const auto &saved : saved_) {
            if (saved.second.first) {
               setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            } else {
               unsetenv(saved.first.c_str());
            }
         }
      }
      // A null value unsets the variable. Otherwise the value overwrites whatever is there.
      void Set(const char *name, const char *value)
      {
         const char *old = getenv(name);
         // The old value is copied into a std::string before setenv or unsetenv runs, because the
         // pointer returned by getenv may not survive those calls.
         saved_.emplace_back(name, std::make_pair(old != nullptr, old != nullptr ? old : ""));
         if (value != nullptr) {
            setenv(name, value, 1);
         } else {
            unsetenv(name);
         }
      }

   private:
      // For each name: whether it existed before, and its previous value.
      std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
   } environment;
   // Points at a port nothing listens on, so a request routed through this proxy would fail and
   // never reach receiver_.
   const std::string proxy = "http://127.0.0.1:" + std::to_string(FakeHttpReceiver::UnusedPort());
   environment.Set("http_proxy", proxy.c_str());
   environment.Set("all_proxy", proxy.c_str());
   // Both spellings of the exemption list are cleared, so only the sender itself can keep the
   // loopback request off the proxy.
   environment.Set("no_proxy", nullptr);
   environment.Set("NO_PROXY", nullptr);

   CreatePayloadAndSendToAnalytics(kSelectMetrics, "PEVO_SERVICE_OPERATION_METRICS",
                                   "svcOpMetrics");
   // The single request arriving at receiver_ shows it went directly to the receiver.
   EXPECT_EQ(1u, receiver_.Requests().size());
   EXPECT_THAT(Sent("svcOpMetrics"),
               ElementsAre(ElementsAre("op-1", "1"), ElementsAre("op-1", "1")));
}

TEST_F(PushTest, RowsAreMarkedByTheOperationIdsSentFromTheirOwnTable)
{
   // After this step alpha is sent and beta is unsent. op-2 gets only an id and a name, so its
   // other columns have no value, and the push still picks it up. op-3 is already flagged as sent.
   Exec("UPDATE svcOpMetrics SET sentToAnalytics = 1 WHERE serviceName = 'alpha';"
        "INSERT INTO svcOpMetrics (operationID, serviceName) VALUES ('op-2', 'gamma');"
        "INSERT INTO svcOpMetrics (operationID, serviceName, sentToAnalytics) "
        "VALUES ('op-3', 'delta', 1);");
   CreatePayloadAndSendToAnalytics(kSelectMetrics, "PEVO_SERVICE_OPERATION_METRICS",
                                   "svcOpMetrics");
   std::vector<FakeHttpReceiver::Request> requests = receiver_.Requests();
   ASSERT_EQ(1u, requests.size());
   // alpha was already sent, so it is left out of the body.
   EXPECT_EQ(0, CountOf(requests[0].body, "alpha"));
   // Two objects are posted: beta and op-2.
   EXPECT_EQ(2, CountOf(requests[0].body, "\"@type\""));
   // A column without a value travels as null rather than as an empty text.
   EXPECT_EQ(1, CountOf(requests[0].body, R"("operation":null,)"));
   EXPECT_THAT(Sent("svcOpMetrics"),
               ElementsAre(ElementsAre("op-1", "1"), ElementsAre("op-1", "1"),
                           ElementsAre("op-2", "1"), ElementsAre("op-3", "1")));
   // The other table shares an operation id but was not part of this push.
   EXPECT_THAT(Sent("svcSubEvents"), ElementsAre(ElementsAre("op-1", "0")));
}

TEST_F(PushTest, DatabaseFailuresEndThePushOfThatTableOnly)
{
   // With the metrics table gone, preparing its query fails.
   Exec("DROP TABLE svcOpMetrics;");
   LogCapture log;
   OnTelemetryPushTimer(nullptr);
   std::string text = log.Take();
   EXPECT_EQ(1, CountOf(text, "[CreatePayloadAndSendToAnalytics] PrepareSQLStmt failed.\n"));
   // The sub-events table is still posted, so one table's failure does not stop the other.
   EXPECT_EQ(1u, receiver_.Requests().size());
   EXPECT_THAT(Sent("svcSubEvents"), ElementsAre(ElementsAre("op-1", "1")));

   // Removes the database file itself.
   ASSERT_EQ(0, unlink(dbPath_.c_str()));
   LogCapture missing;
   OnTelemetryPushTimer(nullptr);
   // Each of the two tables logs its own connection failure, so every table push opens the
   // database separately.
   EXPECT_EQ(2, CountOf(missing.Take(),
                        "[CreatePayloadAndSendToAnalytics] Database connection failed.\n"));
   // Still one connection, from the earlier tick: nothing was sent without a database.
   EXPECT_EQ(1u, receiver_.Connections());
}

TEST_F(PushTest, TheInstanceIdHashesTheInstanceUuidAsWritten)
{
   struct Case {
      const char *name;
      const char *buildInfo;    // null: no file
      const char *instanceCfg;  // null: no file
      const char *applianceCfg; // null: no file
      // The cloud-gateway cases show where the uuid comes from. The exact gateway name takes it
      // from the appliance file, another name or a trailing blank falls back to the instance file,
      // and the gateway name with no appliance file yields a random id rather than a fallback.
      const char *id;           // null: random
   } cases[] = {
       {"plain", nullptr, "instanceUuid=abc\n", nullptr, kHashOfAbc},
       {"blanks around the equals sign", nullptr, "instanceUuid = abc\n", nullptr, kHashOfBlankAbc},
       {"first matching line", nullptr,
        "# instance\nname=x\ninstanceUuid=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\n"
        "instanceUuid=abc\n",
        nullptr, kHashOfUuid},
       {"cloud gateway", "BUILD:1\nCLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway\n", "instanceUuid=x\n",
        "instanceUuid=abc\n", kHashOfAbc},
       {"another cloud name", "CLOUDVM_NAME:Korvel-Other\n", "instanceUuid=abc\n",
        "instanceUuid=x\n", kHashOfAbc},
       {"cloud name with a trailing blank", "CLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway \n",
        "instanceUuid=abc\n", "instanceUuid=x\n", kHashOfAbc},
       {"no instance file", nullptr, nullptr, nullptr, nullptr},
       {"an empty instance uuid", nullptr, "instanceUuid=\n", nullptr, nullptr},
       {"cloud gateway without its file", "CLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway\n",
        "instanceUuid=abc\n", nullptr, nullptr},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      struct {
         const char *path;
         const char *contents;
      } files[] = {{Platform::kBuildInfoFile, c.buildInfo},
                   {Platform::kInstanceCfgFile, c.instanceCfg},
                   {Platform::kApplianceCfgFile, c.applianceCfg}};
      // Every file is removed first so that a file from the previous case never lingers. Only the
      // non-null contents are written back.
      for (const auto &file : files) {
         unlink(Machine(file.path).c_str());
         if (file.contents != nullptr) {
            ASSERT_TRUE(WriteMachineFile(file.path, file.contents));
         }
      }
      // Reads the files again on each call, so each case sees only its own files.
      ComputeInstanceId();
      std::string first = GetTelemetryInstanceInfo().instanceId;
      if (c.id != nullptr) {
         // With a uuid present the id is deterministic, so one computation is enough.
         EXPECT_EQ(c.id, first);
         continue;
      }
      // Without an instance uuid every computation draws a new one.
      ComputeInstanceId();
      std::string second = GetTelemetryInstanceInfo().instanceId;
      // Two random draws must differ.
      EXPECT_NE(first, second);
      for (const std::string &id : {first, second}) {
         EXPECT_FALSE(id.empty());
         // A random id also consists of decimal digits only, the same form as a hashed id.
         EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789")) << id;
      }
   }
}

// The value must follow "CLOUDVM_NAME:" directly and end the line, either at a newline or at the
// end of the file. A leading blank, a trailing blank, CR-LF, '=' or a different key all fail. Only
// the first CLOUDVM_NAME line is judged, so a later exact match does not count.
TEST_F(PushTest, OnlyTheExactCloudGatewayNameMakesACloudGateway)
{
   struct Case {
      const char *buildInfo; // null: no file
      bool gateway;
   } cases[] = {
       {"CLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway\n", true},
       {"A=1\nCLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway", true},
       {"CLOUDVM_NAME: Korvel-Lumbra-Cloud-Gateway\n", false},
       {"CLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway \n", false},
       {"CLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway\r\n", false},
       {"CLOUDVM_NAME:Korvel-Other\nCLOUDVM_NAME:Korvel-Lumbra-Cloud-Gateway\n", false},
       {"CLOUDVM_NAME=Korvel-Lumbra-Cloud-Gateway\n", false},
       {"NAME:Korvel-Lumbra-Cloud-Gateway\n", false},
       {"", false},
       {nullptr, false},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.buildInfo != nullptr ? c.buildInfo : "(no file)");
      // Removes the file so that the null case really has no file.
      unlink(Machine(Platform::kBuildInfoFile).c_str());
      if (c.buildInfo != nullptr) {
         ASSERT_TRUE(WriteMachineFile(Platform::kBuildInfoFile, c.buildInfo));
      }
      LogCapture log;
      EXPECT_EQ(c.gateway, IsCloudGatewayDeployment());
      // The deployment line is logged once for each positive check.
      EXPECT_EQ(c.gateway ? 1 : 0,
                CountOf(log.Take(), "This is a Lumbra Cloud Gateway deployment\n"));
   }
}

TEST(MurmurHash64A, EveryTailLengthMatchesAnIndependentImplementation)
{
   // Prefixes of one key, hashed with seed 0xc70f6907 by a separate implementation of the
   // published algorithm: no tail, every tail length, one and two whole words.
   const char key[] = "0123456789abcdef";
   // Entry n is the hash of the first n bytes of key. There are 17 entries, for lengths 0 through
   // 16.
   const uint64_t hashes[] = {
       6142509188972423790ULL,  2297668033614959926ULL,  16939277104541601477ULL,
       2304781960727645431ULL,  4922773860975567173ULL,  14732337111476466123ULL,
       3668540621198804444ULL,  6249936723022911255ULL,  17577775539208015928ULL,
       9289850649958642363ULL,  15068358565474034197ULL, 14857173059718877620ULL,
       12248184482977179292ULL, 13233390238734701476ULL, 15991909707842833429ULL,
       9495164986409083211ULL,  10613591747391057286ULL,
   };
   // Length 0 is the empty key, 1 to 7 are tail only, 8 is one word, 9 to 15 are a word plus a
   // tail, and 16 is two words.
   for (size_t length = 0; length < sizeof hashes / sizeof hashes[0]; length++) {
      // Streaming the length names the failing prefix in the failure message.
      EXPECT_EQ(hashes[length], MurmurHash64A(key, length, 0xc70f6907)) << length;
   }
}
