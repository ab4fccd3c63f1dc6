// Recording: operations noted in memory, the flush to the database, the count rows and the
// database helpers shared with the push.
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryDb.h"

#include "JsonUtil.h"
#include "platform/Platform.h"

#include "log.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <rapidjson/document.h>

#include <exception>
#include <map>

namespace Pevo
{

namespace
{

// One noted operation; times are seconds since the epoch, end 0 until the operation ends.
struct TelemetryOpRecord {
   std::string operationId;
   std::string serviceName;
   std::string operation;
   int64_t startTime = 0;
   int64_t endTime = 0;
   std::string serviceStatus;
   std::string phaseStatus;
   TelemetryOp op = TelemetryOp::START; // decides the count and whether stages are read
};

TelemetryInstanceInfo gInstanceInfo;
// The operations noted since the last flush, at most one per service, in name order.
std::map<std::string, TelemetryOpRecord> gInFlight;
// Service name -> its startup-events file, from the service configurations.
std::map<std::string, std::string> gStartupEventsFiles;
int64_t (*gClock)() = nullptr;

const char kBeginTransaction[] = "BEGIN TRANSACTION;";
const char kCommit[] = "COMMIT;";

const char kInsertOpCount[] =
    "INSERT OR REPLACE INTO svcOpCounts (serviceName,buildNumber, versionNumber) VALUES (?, ?, "
    "?) ON CONFLICT(serviceName,buildNumber) DO NOTHING";
const char kInsertOpMetrics[] =
    "INSERT INTO svcOpMetrics (operationID,operation, serviceName, operationStartTime, "
    "operationEndTime, timeForOperationInSec, serviceStatus,buildNumber, versionNumber) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kInsertSubEvent[] =
    "INSERT INTO svcSubEvents (serviceName, operationID, subPhase, timeForCompletetionInSec, "
    "phaseStatus, buildNumber, versionNumber) VALUES(?, ?, ?, ?, ?, ?, ?)";

/*
 * The counts are per build: (serviceName, buildNumber) is the table's key, so
 * a condition on the name alone would also count this build's operations in
 * the rows an earlier build left behind.
 */
const char kCountStart[] = "UPDATE svcOpCounts SET startOperationCount = startOperationCount + 1 "
                           "WHERE serviceName = ? AND buildNumber = ?";
const char kCountStop[] = "UPDATE svcOpCounts SET stopOperationCount = stopOperationCount + 1 "
                          "WHERE serviceName = ? AND buildNumber = ?";
const char kCountRestart[] = "UPDATE svcOpCounts SET restartOperationCount = "
                             "restartOperationCount + 1 WHERE serviceName = ? AND buildNumber = ?";

// The number of parameters the stage insert has for one stage's values.
const size_t kStageValues = 3;

int64_t Now()
{
   return gClock != nullptr ? gClock() : static_cast<int64_t>(time(nullptr));
}

bool IsStartType(TelemetryOp op)
{
   return op == TelemetryOp::START || op == TelemetryOp::BATCH_START || op == TelemetryOp::RESTART;
}

const char *CountStatement(TelemetryOp op)
{
   switch (op) {
   case TelemetryOp::START:
   case TelemetryOp::BATCH_START:
      return kCountStart;
   case TelemetryOp::STOP:
   case TelemetryOp::BATCH_STOP:
      return kCountStop;
   case TelemetryOp::RESTART:
      break;
   }
   return kCountRestart;
}

std::string LocalTimeText(int64_t seconds)
{
   time_t t = static_cast<time_t>(seconds);
   struct tm local;
   char text[128];
   if (localtime_r(&t, &local) == nullptr ||
       strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local) == 0) {
      return std::string();
   }
   return text;
}

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::string &path, std::string &text)
{
   FILE *file = fopen(path.c_str(), "re");
   if (file == nullptr) {
      return false;
   }
   char buffer[4096];
   size_t n;
   while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
      text.append(buffer, n);
   }
   bool ok = !ferror(file);
   fclose(file);
   return ok;
}

// Every entry but "." and ".."; false when the directory cannot be listed.
bool ListDirectory(const std::string &path, std::vector<std::string> &names)
{
   DIR *dir = opendir(path.c_str());
   if (dir == nullptr) {
      return false;
   }
   while (struct dirent *entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
         names.push_back(entry->d_name);
      }
   }
   closedir(dir);
   return true;
}

// A stage is exactly as many string members as the insert has places for its values.
bool IsWellFormedStage(const rapidjson::Value &stage)
{
   if (stage.MemberCount() != kStageValues) {
      return false;
   }
   for (rapidjson::Value::ConstMemberIterator it = stage.MemberBegin(); it != stage.MemberEnd();
        ++it) {
      if (!it->value.IsString()) {
         return false;
      }
   }
   return true;
}

/*
 * Writes the start-up stages the service reported for its start. False when
 * an insert failed, which abandons the whole write; a missing or unreadable
 * file only means there is nothing to write.
 */
bool ReadSvcSubStartupData(sqlite3 *connection, const TelemetryOpRecord &record)
{
   static const char kName[] = "ReadSvcSubStartupData";
   std::map<std::string, std::string>::const_iterator file =
       gStartupEventsFiles.find(record.serviceName);
   std::string text;
   if (!ReadWholeFile(file != gStartupEventsFiles.end() ? file->second : std::string(), text)) {
      Log_Warning("[%s] No startup information from %s.\n", kName, record.serviceName.c_str());
      return true;
   }
   rapidjson::Document events;
   events.Parse(text.data(), text.size());

   TelemetryStatement insert;
   if (PrepareSQLStmt(connection, kInsertSubEvent, sizeof kInsertSubEvent - 1, insert.out()) !=
       SQLITE_OK) {
      Log_Warning("[%s] PrepareSQLStmt failed.\n", kName);
      return true;
   }
   if (events.HasParseError() || !events.IsObject()) {
      return true;
   }
   rapidjson::Value::ConstMemberIterator stages = events.FindMember("stages");
   if (stages == events.MemberEnd() || !stages->value.IsArray()) {
      return true;
   }
   const TelemetryInstanceInfo &info = gInstanceInfo;
   for (const rapidjson::Value &stage : stages->value.GetArray()) {
      if (!stage.IsObject()) {
         continue;
      }
      if (!IsWellFormedStage(stage)) {
         Log_Warning("[%s] Malformed startup stage of %s skipped.\n", kName,
                     record.serviceName.c_str());
         continue;
      }
      std::string values[kStageValues];
      size_t i = 0;
      for (rapidjson::Value::ConstMemberIterator it = stage.MemberBegin(); it != stage.MemberEnd();
           ++it) {
         values[i++].assign(it->value.GetString(), it->value.GetStringLength());
      }
      if (BindTexts(insert.get(), {&record.serviceName, &record.operationId, &values[0], &values[1],
                                   &values[2], &info.buildNumber, &info.versionNumber}) !=
              SQLITE_OK ||
          sqlite3_step(insert.get()) != SQLITE_DONE) {
         Log_Warning("[%s] Insert operation failed.\n", kName);
         return false;
      }
      sqlite3_reset(insert.get());
   }
   return true;
}

// The ended operations and the start-up stages, in one transaction: all or nothing.
void InsertSvcsOpDataToDb()
{
   static const char kName[] = "InsertSvcsOpDataToDb";
   TelemetryConnection connection(OpenTelemetryDatabase(TelemetryDatabasePath()));
   if (connection.get() == nullptr) {
      Log_Warning("[%s] Database connection failed.\n", kName);
      return;
   }
   if (ExecTelemetrySql(connection.get(), kBeginTransaction) != SQLITE_OK) {
      Log_Warning("[%s] BEGIN TRANSACTION failed.\n", kName);
      return;
   }
   TelemetryStatement insert;
   if (PrepareSQLStmt(connection.get(), kInsertOpMetrics, sizeof kInsertOpMetrics - 1,
                      insert.out()) != SQLITE_OK) {
      Log_Warning("[%s] PrepareSQLStmt failed.\n", kName);
      return;
   }
   const TelemetryInstanceInfo &info = gInstanceInfo;
   for (const auto &entry : gInFlight) {
      const TelemetryOpRecord &record = entry.second;
      if (record.endTime != 0) {
         std::string start = LocalTimeText(record.startTime);
         std::string end = LocalTimeText(record.endTime);
         char seconds[16];
         snprintf(seconds, sizeof seconds, "%d",
                  static_cast<int>(record.endTime - record.startTime));
         std::string duration = seconds;
         if (BindTexts(insert.get(), {&record.operationId, &record.operation, &record.serviceName,
                                      &start, &end, &duration, &record.serviceStatus,
                                      &info.buildNumber, &info.versionNumber}) != SQLITE_OK ||
             sqlite3_step(insert.get()) != SQLITE_DONE) {
            Log_Warning("[%s] Insert operation failed.\n", kName);
            return;
         }
         sqlite3_reset(insert.get());
      }
      if (IsStartType(record.op) && !ReadSvcSubStartupData(connection.get(), record)) {
         return;
      }
   }
   if (ExecTelemetrySql(connection.get(), kCommit) != SQLITE_OK) {
      Log_Warning("[%s] SQLITE COMMIT failed.\n", kName);
   }
}

// One count per noted operation, ended or not, in one transaction.
void CountNotedOperations()
{
   static const char kName[] = "UpdateSvcsOperationCount";
   TelemetryConnection connection(OpenTelemetryDatabase(TelemetryDatabasePath()));
   if (connection.get() == nullptr) {
      Log_Warning("[%s] Database connection failed.\n", kName);
      return;
   }
   if (ExecTelemetrySql(connection.get(), kBeginTransaction) != SQLITE_OK) {
      Log_Warning("[%s] BEGIN TRANSACTION failed.\n", kName);
      return;
   }
   for (const auto &entry : gInFlight) {
      TelemetryStatement update;
      if (PrepareAndBindSql(connection.get(), CountStatement(entry.second.op), update.out(),
                            entry.first, gInstanceInfo.buildNumber) != SQLITE_DONE) {
         Log_Warning("[%s] Insertion of data failed.\n", kName);
         return;
      }
   }
   if (ExecTelemetrySql(connection.get(), kCommit) != SQLITE_OK) {
      Log_Warning("[%s] SQLITE COMMIT failed.\n", kName);
   }
}

void ReadBuildInfo()
{
   TelemetryInstanceInfo &info = gInstanceInfo;
   info.buildNumber.clear();
   info.versionNumber.clear();
   std::string text;
   if (!ReadWholeFile(Platform::RootPath(Platform::kUpdateConfFile), text)) {
      return;
   }
   rapidjson::Document update;
   update.Parse(text.data(), text.size());
   if (update.HasParseError() || !update.IsObject()) {
      return;
   }
   rapidjson::Value::ConstMemberIterator it = update.FindMember("build");
   if (it != update.MemberEnd() && it->value.IsString()) {
      info.buildNumber.assign(it->value.GetString(), it->value.GetStringLength());
   }
   it = update.FindMember("version");
   if (it != update.MemberEnd() && it->value.IsString()) {
      info.versionNumber.assign(it->value.GetString(), it->value.GetStringLength());
   }
}

void AddCountRows(const std::vector<std::string> &serviceNames)
{
   static const char kName[] = "InitializeSvcOpCount";
   TelemetryConnection connection(OpenTelemetryDatabase(TelemetryDatabasePath()));
   if (connection.get() == nullptr) {
      Log_Warning("[%s] Database connection failed.\n", kName);
      return;
   }
   if (ExecTelemetrySql(connection.get(), kBeginTransaction) != SQLITE_OK) {
      Log_Warning("[%s] BEGIN TRANSACTION failed.\n", kName);
      return;
   }
   TelemetryStatement insert;
   if (PrepareSQLStmt(connection.get(), kInsertOpCount, sizeof kInsertOpCount - 1, insert.out()) !=
       SQLITE_OK) {
      Log_Warning("[%s] PrepareSQLStmt failed.\n", kName);
      return;
   }
   const TelemetryInstanceInfo &info = gInstanceInfo;
   for (const std::string &name : serviceNames) {
      if (BindTexts(insert.get(), {&name, &info.buildNumber, &info.versionNumber}) != SQLITE_OK ||
          sqlite3_step(insert.get()) != SQLITE_DONE) {
         Log_Warning("[%s] Insert operation failed.\n", kName);
         return;
      }
      sqlite3_reset(insert.get());
   }
   if (ExecTelemetrySql(connection.get(), kCommit) != SQLITE_OK) {
      Log_Warning("[%s] SQLITE COMMIT failed.\n", kName);
   }
}

void LoadStartupEventsFiles(const std::string &serviceConfigDir)
{
   std::vector<std::string> entries;
   if (!ListDirectory(serviceConfigDir, entries)) {
      return;
   }
   for (const std::string &entry : entries) {
      rapidjson::Document config;
      std::string file, name;
      if (ReadJsonFile(config, serviceConfigDir + "/" + entry) &&
          GetString(config, "ServiceStartupEventsFile", false, file) && !file.empty() &&
          GetString(config, "Name", false, name)) {
         gStartupEventsFiles.emplace(name, file);
      }
   }
}

} // namespace

const char *TelemetryOpText(TelemetryOp op)
{
   switch (op) {
   case TelemetryOp::START:
      return "START";
   case TelemetryOp::STOP:
      return "STOP";
   case TelemetryOp::BATCH_START:
      return "BATCH-START";
   case TelemetryOp::BATCH_STOP:
      return "BATCH-STOP";
   case TelemetryOp::RESTART:
      return "RESTART";
   }
   return "";
}

const char *TelemetryOpStatusText(TelemetryOpStatus status)
{
   switch (status) {
   case TelemetryOpStatus::NONE:
      return "NONE";
   case TelemetryOpStatus::HEALTHY:
      return "HEALTHY";
   case TelemetryOpStatus::UNHEALTHY:
      return "UNHEALTHY";
   case TelemetryOpStatus::CRASHED:
      return "CRASHED";
   case TelemetryOpStatus::TIMED_OUT:
      return "TIMED-OUT";
   case TelemetryOpStatus::STOPPING:
      return "STOPPING";
   case TelemetryOpStatus::STOPPED:
      return "STOPPED";
   }
   return "";
}

const char *TelemetryPhaseStatusText(TelemetryPhaseStatus phase)
{
   return phase == TelemetryPhaseStatus::COMPLETED ? "COMPLETED" : "PENDING";
}

void BeginTelemetryOp(const std::string &serviceName, TelemetryOp op, TelemetryOpStatus status,
                      TelemetryPhaseStatus phase)
{
   if (gInFlight.count(serviceName) != 0) {
      return;
   }
   if (gInstanceInfo.operationId.empty()) {
      gInstanceInfo.operationId = NewRandomUuid();
   }
   TelemetryOpRecord &record = gInFlight[serviceName];
   record.operationId = gInstanceInfo.operationId;
   record.serviceName = serviceName;
   record.operation = TelemetryOpText(op);
   record.startTime = Now();
   record.endTime = 0;
   record.serviceStatus = TelemetryOpStatusText(status);
   record.phaseStatus = TelemetryPhaseStatusText(phase);
   record.op = op;
}

void EndTelemetryOp(const std::string &serviceName, TelemetryOpStatus status,
                    TelemetryPhaseStatus phase)
{
   std::map<std::string, TelemetryOpRecord>::iterator it = gInFlight.find(serviceName);
   if (it == gInFlight.end()) {
      return;
   }
   if (status == TelemetryOpStatus::NONE) {
      gInFlight.erase(it);
      return;
   }
   it->second.endTime = Now();
   it->second.serviceStatus = TelemetryOpStatusText(status);
   it->second.phaseStatus = TelemetryPhaseStatusText(phase);
}

void InitializeSvcOpCount(const std::vector<std::string> &serviceNames,
                          const std::string &serviceConfigDir)
{
   ReadBuildInfo();
   AddCountRows(serviceNames);
   ComputeInstanceId();
   LoadStartupEventsFiles(serviceConfigDir);
}

void UpdateSvcsOperationCount()
{
   if (gInFlight.empty()) {
      return;
   }
   InsertSvcsOpDataToDb();
   CountNotedOperations();
   gInstanceInfo.operationId.clear();
   gInFlight.clear();
}

const TelemetryInstanceInfo &GetTelemetryInstanceInfo()
{
   return gInstanceInfo;
}

TelemetryInstanceInfo &MutableTelemetryInstanceInfo()
{
   return gInstanceInfo;
}

std::string TelemetryDatabasePath()
{
   return Platform::RootPath(Platform::kTelemetryDatabase);
}

std::string NewRandomUuid()
{
   try {
      boost::uuids::random_generator generator; // reads the system's random source
      return boost::uuids::to_string(generator());
   } catch (const std::exception &e) {
      Log_Warning("No random source for a telemetry id: %s\n", e.what());
      return std::string();
   }
}

sqlite3 *OpenTelemetryDatabase(const std::string &path)
{
   sqlite3 *connection = nullptr;
   // Without SQLITE_OPEN_CREATE: the database is provided outside the daemon, and an empty
   // file created here would only hide that it is missing.
   int rc = sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
   if (rc != SQLITE_OK) {
      Log_Info("Can't open database connection at %s, error %s\n", path.c_str(),
               connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(rc));
      sqlite3_close(connection);
      return nullptr;
   }
   return connection;
}

int ExecTelemetrySql(sqlite3 *connection, const char *statement)
{
   int rc = sqlite3_exec(connection, statement, nullptr, nullptr, nullptr);
   if (rc != SQLITE_OK) {
      Log_Info("Database transaction %s failed\n", statement);
   }
   return rc;
}

int PrepareSQLStmt(sqlite3 *connection, const char *statement, int length, sqlite3_stmt **out)
{
   int rc = sqlite3_prepare_v2(connection, statement, length, out, nullptr);
   if (rc != SQLITE_OK) {
      Log_Info("prepare SQL statement %s failed\n", statement);
   }
   return rc;
}

int PrepareAndBindSql(sqlite3 *connection, const char *statement, sqlite3_stmt **out,
                      const std::string &serviceName, const std::string &buildNumber)
{
   int rc = PrepareSQLStmt(connection, statement, -1, out);
   if (rc == SQLITE_OK) {
      rc = BindTexts(*out, {&serviceName, &buildNumber});
   }
   if (rc == SQLITE_OK) {
      rc = sqlite3_step(*out);
   }
   if (rc != SQLITE_DONE) {
      Log_Warning("[%s] Update query for service %s failed.\n", "PrepareAndBindSql",
                  serviceName.c_str());
   }
   return rc;
}

int BindTexts(sqlite3_stmt *statement, std::initializer_list<const std::string *> texts)
{
   int index = 1;
   for (const std::string *text : texts) {
      int rc = sqlite3_bind_text(statement, index++, text->data(), static_cast<int>(text->size()),
                                 SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) {
         return rc;
      }
   }
   return SQLITE_OK;
}

namespace TelemetryTesting
{

void SetClock(int64_t (*secondsSinceEpoch)())
{
   gClock = secondsSinceEpoch;
}

void Reset()
{
   gInFlight.clear();
   gStartupEventsFiles.clear();
   gInstanceInfo = TelemetryInstanceInfo();
}

} // namespace TelemetryTesting

} // namespace Pevo
