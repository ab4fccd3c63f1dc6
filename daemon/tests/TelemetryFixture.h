// A sandbox for the telemetry tests: the platform rooted in a temporary directory, the
// telemetry database created there with the tables the appliance provides, the clock under
// the test's control and the local time zone UTC, so that recorded times read plainly.
#ifndef PEVO_TESTS_TELEMETRYFIXTURE_H
#define PEVO_TESTS_TELEMETRYFIXTURE_H

#include "platform/Platform.h"
#include "telemetry/Telemetry.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

namespace PevoTest
{

typedef std::vector<std::string> Row; // column texts; "NULL" for SQL NULL

// Each test gets its own TempDir sandbox, so database files and machine files never carry over
// between tests.
class TelemetryTest : public testing::Test
{
protected:
   void SetUp() override
   {
      ASSERT_TRUE(Pevo::Platform::IsSandbox()) << "tests must link pevo_platform_sandbox";
      // The sandbox root is set before Init so the platform roots its paths in this test's
      // temporary directory.
      setenv(Pevo::Platform::kSandboxVariable, dir_.path().c_str(), 1);
      ASSERT_TRUE(Pevo::Platform::Init());
      // Clearing this variable keeps a value from the surrounding environment from reaching the
      // code under test.
      unsetenv(Pevo::Platform::kAnalyticsPortVariable);
      setenv("TZ", "UTC", 1);
      // tzset makes the C library reread TZ; without it, local-time conversions could keep the
      // previous zone.
      tzset();
      Pevo::TelemetryTesting::Reset();
      Pevo::TelemetryTesting::SetClock(&Clock);
      // now_ is static, so it is reset for every test rather than keeping the last test's time.
      now_ = 1000;
      dbPath_ = Pevo::Platform::RootPath(Pevo::Platform::kTelemetryDatabase);
      // sqlite3_open creates the database file but not its directories, so they are made first.
      ASSERT_TRUE(MakeParentDirs(dbPath_));
      // The sentToAnalytics columns default to 0, and svcOpCounts allows one row per (serviceName,
      // buildNumber) pair.
      Exec("CREATE TABLE svcOpMetrics (operationID TEXT, operation TEXT, serviceName TEXT, "
           "operationStartTime TEXT, operationEndTime TEXT, timeForOperationInSec TEXT, "
           "serviceStatus TEXT, buildNumber TEXT, versionNumber TEXT, "
           "sentToAnalytics INTEGER DEFAULT 0);"
           "CREATE TABLE svcSubEvents (serviceName TEXT, operationID TEXT, subPhase TEXT, "
           "timeForCompletetionInSec TEXT, phaseStatus TEXT, buildNumber TEXT, "
           "versionNumber TEXT, sentToAnalytics INTEGER DEFAULT 0);"
           "CREATE TABLE svcOpCounts (serviceName TEXT, buildNumber TEXT, versionNumber TEXT, "
           "startOperationCount INTEGER DEFAULT 0, stopOperationCount INTEGER DEFAULT 0, "
           "restartOperationCount INTEGER DEFAULT 0, UNIQUE(serviceName, buildNumber));");
   }

   void TearDown() override
   {
      Pevo::TelemetryTesting::Reset();
      // The clock is cleared so that nothing reads now_ after the test ends.
      Pevo::TelemetryTesting::SetClock(nullptr);
   }

   // Clock is static so it can be passed as a plain function pointer; tests move time by assigning
   // now_.
   static int64_t Clock() { return now_; }

   // A path under the sandbox, as the daemon sees the machine's absolute `path`.
   static std::string Machine(const std::string &path) { return Pevo::Platform::RootPath(path); }

   static bool MakeParentDirs(const std::string &path)
   {
      // The search starts at index 1 so the leading '/' never yields an empty path; for
      // "/a/b/c.db" it creates "/a" and "/a/b" but not the file.
      for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
         if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
         }
      }
      return true;
   }

   static bool WriteMachineFile(const std::string &path, const std::string &contents)
   {
      return MakeParentDirs(Machine(path)) && WriteFile(Machine(path), contents);
   }

   void Exec(const std::string &sql)
   {
      sqlite3 *db = nullptr;
      // Each call opens its own connection, so no handle stays open between statements; a failed
      // ASSERT here returns only from Exec.
      ASSERT_EQ(SQLITE_OK, sqlite3_open(dbPath_.c_str(), &db));
      char *error = nullptr;
      EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error))
          << (error != nullptr ? error : "");
      sqlite3_free(error);
      sqlite3_close(db);
   }

   std::vector<Row> Query(const std::string &sql)
   {
      std::vector<Row> rows;
      sqlite3 *db = nullptr;
      sqlite3_stmt *statement = nullptr;
      // The database is opened read-only; on failure a test failure is recorded and the rows come
      // back empty.
      if (sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
         while (sqlite3_step(statement) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(statement); i++) {
               const unsigned char *text = sqlite3_column_text(statement, i);
               // sqlite3_column_text turns integers into text, so counts compare as strings such
               // as "1".
               row.push_back(text != nullptr ? reinterpret_cast<const char *>(text) : "NULL");
            }
            rows.push_back(row);
         }
      } else {
         ADD_FAILURE() << "query failed: " << sql << ": " << sqlite3_errmsg(db);
      }
      // A handle can exist even after a failed open, so it is closed on every path.
      sqlite3_finalize(statement);
      sqlite3_close(db);
      return rows;
   }

   TempDir dir_;
   std::string dbPath_;
   static inline int64_t now_ = 0;
};

} // namespace PevoTest

#endif
