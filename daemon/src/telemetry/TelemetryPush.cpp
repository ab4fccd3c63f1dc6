// The push: unsent rows to the analytics receiver over HTTP, and the instance id every
// request carries.
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryDb.h"

#include "platform/Platform.h"

#include "log.h"

#include <curl/curl.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <set>

namespace Pevo
{

namespace
{

// The collector id and path make up every push URL, the seed feeds the instance-id hash, and the
// gateway name is compared whole against the value read from the build-info file.
const char kCollectorId[] = "Tolva.7_0_1";
const char kAnalyticsPath[] = "/analytics/telemetry/ph/api/hyper/send";
const uint64_t kInstanceIdSeed = 0xc70f6907;
const char kCloudGatewayName[] = "Korvel-Lumbra-Cloud-Gateway";

// Both selects return only rows not yet sent. Their column names become the JSON keys, and the
// column named operationID is what the later marking step keys on.
const char kSelectOpMetrics[] =
    "SELECT operationID, operation, serviceName, operationStartTime, operationEndTime, "
    "timeForOperationInSec, serviceStatus, buildNumber, versionNumber FROM svcOpMetrics WHERE "
    "sentToAnalytics='0'";
const char kSelectSubEvents[] =
    "SELECT serviceName, operationID, subPhase, timeForCompletetionInSec, phaseStatus, "
    "buildNumber, versionNumber FROM svcSubEvents WHERE sentToAnalytics='0'";
// Rows are marked by operation id, so every row that shares a sent id is marked. The statement
// runs once per distinct id.
const char kMarkOpMetrics[] = "UPDATE svcOpMetrics SET sentToAnalytics = 1 WHERE operationID = ?";
const char kMarkSubEvents[] = "UPDATE svcSubEvents SET sentToAnalytics = 1 WHERE operationID = ?";

// Releases whatever part of a transfer was set up, on every path out of the push.
class CurlTransfer
{
public:
   CurlTransfer() = default;
   // Frees in reverse order of set-up: the header list, then the easy handle, then the global
   // state only if its init succeeded. Every field starts null or false, so a transfer that was
   // only partly set up is still released correctly.
   ~CurlTransfer()
   {
      curl_slist_free_all(headers_);
      if (easy_ != nullptr) {
         curl_easy_cleanup(easy_);
      }
      if (globalInit_) {
         curl_global_cleanup();
      }
   }
   CurlTransfer(const CurlTransfer &) = delete;
   CurlTransfer &operator=(const CurlTransfer &) = delete;

   bool globalInit_ = false;
   CURL *easy_ = nullptr;
   struct curl_slist *headers_ = nullptr;
};

/*
 * One POST of the body. True only when the receiver took it, that is answered
 * with a 2xx status: after anything else the rows must stay unsent so that
 * the next push offers them again.
 */
bool PushDataToAnalytics(const std::string &body)
{
   static const char kName[] = "PushDataToAnalytics";
   int port;
   // Without the receiver's port no URL can be built, so nothing is sent and the rows stay unsent.
   if (!Platform::GetAnalyticsPort(port)) {
      Log_Warning("[%s] Error in sending the telemetry data.\n", kName);
      return false;
   }
   // Declared before the first curl call so that every return below releases whatever was set up.
   CurlTransfer transfer;
   if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
      Log_Info("[%s] Failed to send telemetry data because global libcurl initialization "
               "failed.\n",
               kName);
      return false;
   }
   transfer.globalInit_ = true;
   transfer.easy_ = curl_easy_init();
   if (transfer.easy_ == nullptr) {
      return false;
   }
   // If any append fails, the whole list is dropped and the POST goes out without these headers
   // rather than with only some of them.
   for (const char *header : {"Content-Type: application/json; charset=utf-8",
                              "Cache-Control: max-age=0, no-cache, no-store", "Pragma: no-cache"}) {
      struct curl_slist *list = curl_slist_append(transfer.headers_, header);
      if (list == nullptr) {
         curl_slist_free_all(transfer.headers_);
         transfer.headers_ = nullptr;
         break;
      }
      transfer.headers_ = list;
   }

   const std::string &instanceId = GetTelemetryInstanceInfo().instanceId;
   char url[512];
   snprintf(url, sizeof url, "http://127.0.0.1:%d%s?_c=%s&_i=%s", port, kAnalyticsPath,
            kCollectorId, instanceId.c_str());
   char errorBuffer[CURL_ERROR_SIZE];
   errorBuffer[0] = '\0';
   CURL *easy = transfer.easy_;
   // POSTFIELDS is given the body's buffer with an explicit size, so the body must stay alive
   // through curl_easy_perform below. The one-second timeout caps the whole transfer, which blocks
   // the caller while it runs.
   if (curl_easy_setopt(easy, CURLOPT_URL, url) != CURLE_OK ||
       curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str()) != CURLE_OK ||
       curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size())) != CURLE_OK ||
       curl_easy_setopt(easy, CURLOPT_TIMEOUT, 1L) != CURLE_OK ||
       curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers_) != CURLE_OK ||
       curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer) != CURLE_OK ||
       // The receiver is on this machine: a proxy from the environment must not relay to it.
       curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") != CURLE_OK) {
      Log_Warning("[%s] Any one of the curl setting has failed.\n", kName);
      return false;
   }
   long status = 0;
   // A completed transfer that gets a 4xx or 5xx status still returns CURLE_OK, so the response
   // code is checked separately. For example, 204 is accepted and 302 is not.
   if (curl_easy_perform(easy) != CURLE_OK ||
       curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 ||
       status > 299) {
      Log_Warning("[%s] Error in sending the telemetry data.\n", kName);
      return false;
   }
   Log_Info("Service operation metrics sent successfully.\n");
   return true;
}

// Marks every row of the table carrying one of the sent operation ids.
void UpdateProcessedSvcsData(const char *tableName, const std::set<std::string> &operationIds)
{
   static const char kName[] = "UpdateProcessedSvcsData";
   // Opens its own connection, because the select's connection was closed before the POST.
   TelemetryConnection connection(OpenTelemetryDatabase(TelemetryDatabasePath()));
   if (connection.get() == nullptr) {
      Log_Warning("[%s] Database connection failed.\n", kName);
      return;
   }
   // All marks go into one transaction. Any return before COMMIT closes the connection with the
   // transaction still open, which rolls it back and leaves every row unsent for the next push.
   if (ExecTelemetrySql(connection.get(), "BEGIN TRANSACTION;") != SQLITE_OK) {
      Log_Warning("[%s] BEGIN TRANSACTION failed.\n", kName);
      return;
   }
   TelemetryStatement update;
   // Any table name other than "svcOpMetrics" selects the sub-events update.
   if (PrepareSQLStmt(connection.get(),
                      strcmp(tableName, "svcOpMetrics") == 0 ? kMarkOpMetrics : kMarkSubEvents, -1,
                      update.out()) != SQLITE_OK) {
      Log_Warning("[%s] PrepareSQLStmt failed.\n", kName);
      return;
   }
   for (const std::string &id : operationIds) {
      if (BindTexts(update.get(), {&id}) != SQLITE_OK ||
          sqlite3_step(update.get()) != SQLITE_DONE) {
         Log_Warning("[%s] Updating processed data failed.\n", kName);
         return;
      }
      // Resetting lets the same prepared statement run for the next id, and the next bind replaces
      // parameter 1.
      sqlite3_reset(update.get());
   }
   if (ExecTelemetrySql(connection.get(), "COMMIT;") != SQLITE_OK) {
      Log_Warning("[%s] SQLITE COMMIT failed.\n", kName);
   }
}

/*
 * The part after the first `separator` of the file's first line containing
 * `key` (the whole line without one), exactly as written. False when the
 * file or such a line is missing.
 */
bool FindLineValue(const std::string &path, const char *key, char separator, std::string &value)
{
   // A missing file makes getline fail at once, so the result is false.
   std::ifstream file(path);
   std::string line;
   while (std::getline(file, line)) {
      // The key may appear anywhere in the line. Example: "instanceUuid=ab-12" with '=' gives
      // "ab-12", while "x : y" with ':' gives " y" with its leading space kept.
      if (line.find(key) != std::string::npos) {
         size_t at = line.find(separator);
         value = at == std::string::npos ? line : line.substr(at + 1);
         return true;
      }
   }
   return false;
}

} // namespace

void CreatePayloadAndSendToAnalytics(const char *selectStatement, const char *rowKind,
                                     const char *tableName)
{
   static const char kName[] = "CreatePayloadAndSendToAnalytics";
   rapidjson::StringBuffer body;
   std::set<std::string> operationIds;
   {
      TelemetryConnection connection(OpenTelemetryDatabase(TelemetryDatabasePath()));
      if (connection.get() == nullptr) {
         Log_Warning("[%s] Database connection failed.\n", kName);
         return;
      }
      TelemetryStatement select;
      if (PrepareSQLStmt(connection.get(), selectStatement, -1, select.out()) != SQLITE_OK) {
         Log_Warning("[%s] PrepareSQLStmt failed.\n", kName);
         return;
      }
      rapidjson::Writer<rapidjson::StringBuffer> writer(body);
      writer.StartArray();
      size_t rows = 0;
      int rc;
      // Each row becomes one object holding the columns in select order plus "@type". operationIds
      // is a set, so a repeated id is marked only once.
      while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
         writer.StartObject();
         for (int i = 0; i < sqlite3_column_count(select.get()); i++) {
            const char *name = sqlite3_column_name(select.get(), i);
            writer.Key(name);
            // NULL can only come from a row written outside the daemon; say so rather than
            // pass it off as an empty text.
            const unsigned char *text = sqlite3_column_text(select.get(), i);
            // The continue skips the id collection, so a row whose operationID is NULL is sent but
            // never marked.
            if (text == nullptr) {
               writer.Null();
               continue;
            }
            // The byte count is passed so the text is written at its exact length.
            rapidjson::SizeType length =
                static_cast<rapidjson::SizeType>(sqlite3_column_bytes(select.get(), i));
            writer.String(reinterpret_cast<const char *>(text), length);
            if (strcmp(name, "operationID") == 0) {
               operationIds.emplace(reinterpret_cast<const char *>(text), length);
            }
         }
         writer.Key("@type");
         writer.String(rowKind);
         writer.EndObject();
         rows++;
      }
      // A failed step abandons the whole payload, and nothing is sent or marked.
      if (rc != SQLITE_DONE) {
         Log_Warning("[%s] sqlite3_step returned unknown error.\n", kName);
         return;
      }
      writer.EndArray();
      // An empty table sends nothing, so "[]" is never posted.
      if (rows == 0) {
         return;
      }
   }
   // Rows are marked only after a 2xx answer. If the marking fails, they are sent again on the
   // next push.
   if (PushDataToAnalytics(std::string(body.GetString(), body.GetSize()))) {
      UpdateProcessedSvcsData(tableName, operationIds);
   }
}

void OnTelemetryPushTimer(void *clientData)
{
   Log_Info("Processing service operation metrics from Pevo database\n");
   // The two tables are pushed independently, so a failure on the first does not stop the second.
   CreatePayloadAndSendToAnalytics(kSelectOpMetrics, "PEVO_SERVICE_OPERATION_METRICS",
                                   "svcOpMetrics");
   CreatePayloadAndSendToAnalytics(kSelectSubEvents, "PEVO_SERVICE_STARTUP_EVENTS_METRICS",
                                   "svcSubEvents");
}

bool IsCloudGatewayDeployment()
{
   std::string name;
   // Only an exact match of the text after the first ':' counts. A missing file or missing line
   // means this is not a gateway.
   if (!FindLineValue(Platform::RootPath(Platform::kBuildInfoFile), "CLOUDVM_NAME", ':', name) ||
       name != kCloudGatewayName) {
      return false;
   }
   Log_Info("This is a Lumbra Cloud Gateway deployment\n");
   return true;
}

void ComputeInstanceId()
{
   // A gateway reads its uuid from the appliance configuration; other deployments read it from the
   // instance configuration.
   const char *file =
       IsCloudGatewayDeployment() ? Platform::kApplianceCfgFile : Platform::kInstanceCfgFile;
   std::string uuid;
   FindLineValue(Platform::RootPath(file), "instanceUuid", '=', uuid);
   // Without an instance uuid the id is random, so it changes with every daemon start.
   if (uuid.empty()) {
      uuid = NewRandomUuid();
   }
   char id[32];
   // The 64-bit hash printed in decimal takes at most 20 digits, which fits the 32-byte buffer.
   snprintf(id, sizeof id, "%lu",
            static_cast<unsigned long>(MurmurHash64A(uuid.data(), uuid.size(), kInstanceIdSeed)));
   MutableTelemetryInstanceInfo().instanceId = id;
}

uint64_t MurmurHash64A(const void *key, size_t length, uint64_t seed)
{
   const uint64_t m = 0xc6a4a7935bd1e995ULL;
   const int r = 47;
   const unsigned char *data = static_cast<const unsigned char *>(key);
   // The length is mixed into the starting value, so inputs that differ only by trailing zero
   // bytes hash differently.
   uint64_t h = seed ^ (static_cast<uint64_t>(length) * m);

   // Each full 8-byte block is scrambled by multiply, shift-xor and multiply, then folded into h.
   // Example: length 11 gives one block followed by 3 tail bytes.
   for (size_t blocks = length / 8; blocks > 0; blocks--, data += 8) {
      uint64_t k;
      memcpy(&k, data, sizeof k); // the hash is defined on little-endian words, as x86-64 reads
      k *= m;
      k ^= k >> r;
      k *= m;
      h ^= k;
      h *= m;
   }
   // Tail bytes are xored in from the highest present one down, falling through to case 1. Every
   // non-zero remainder reaches case 1 and its single multiply, while length 0 skips both the loop
   // and the switch.
   switch (length & 7) {
   case 7:
      h ^= static_cast<uint64_t>(data[6]) << 48;
      // fall through
   case 6:
      h ^= static_cast<uint64_t>(data[5]) << 40;
      // fall through
   case 5:
      h ^= static_cast<uint64_t>(data[4]) << 32;
      // fall through
   case 4:
      h ^= static_cast<uint64_t>(data[3]) << 24;
      // fall through
   case 3:
      h ^= static_cast<uint64_t>(data[2]) << 16;
      // fall through
   case 2:
      h ^= static_cast<uint64_t>(data[1]) << 8;
      // fall through
   case 1:
      h ^= static_cast<uint64_t>(data[0]);
      h *= m;
   }
   // The final mixing spreads the high bits downward so that every input bit affects the low bits
   // of the result.
   h ^= h >> r;
   h *= m;
   h ^= h >> r;
   return h;
}

} // namespace Pevo
