/*
 * TelemetryDb.h -- the telemetry module's own access to its database, shared
 * by recording and push. Each step opens the database anew and closes it
 * when done; the guards below make every early return close and finalize,
 * and closing with a transaction still open rolls it back.
 */
#ifndef PEVO_TELEMETRYDB_H
#define PEVO_TELEMETRYDB_H

#include "telemetry/Telemetry.h"

#include <sqlite3.h>

#include <initializer_list>
#include <string>

namespace Pevo
{

// The database every telemetry step opens: under the sandbox in pevo-sandbox.
std::string TelemetryDatabasePath();
TelemetryInstanceInfo &MutableTelemetryInstanceInfo();
// A random version-4 uuid in its lower-case text form; "" when no randomness is to be had.
std::string NewRandomUuid();

// Each logs its failure at info level and returns the SQLite result code (Open: null).
sqlite3 *OpenTelemetryDatabase(const std::string &path);
int ExecTelemetrySql(sqlite3 *connection, const char *statement);
// `length` is the statement's true length or -1: SQLite must not read past its terminator.
int PrepareSQLStmt(sqlite3 *connection, const char *statement, int length, sqlite3_stmt **out);
// Prepares, binds `serviceName` and `buildNumber` to parameters 1 and 2, steps once and
// returns the step's result.
int PrepareAndBindSql(sqlite3 *connection, const char *statement, sqlite3_stmt **out,
                      const std::string &serviceName, const std::string &buildNumber);

// Binds the texts (copies) to parameters 1, 2, ... in order; the first failing code or OK.
int BindTexts(sqlite3_stmt *statement, std::initializer_list<const std::string *> texts);

class TelemetryConnection
{
public:
   explicit TelemetryConnection(sqlite3 *connection) : connection_(connection) {}
   ~TelemetryConnection() { sqlite3_close(connection_); } // statements are finalized first
   TelemetryConnection(const TelemetryConnection &) = delete;
   TelemetryConnection &operator=(const TelemetryConnection &) = delete;
   sqlite3 *get() const { return connection_; }

private:
   sqlite3 *connection_; // owned
};

class TelemetryStatement
{
public:
   TelemetryStatement() = default;
   ~TelemetryStatement() { sqlite3_finalize(statement_); }
   TelemetryStatement(const TelemetryStatement &) = delete;
   TelemetryStatement &operator=(const TelemetryStatement &) = delete;
   sqlite3_stmt *get() const { return statement_; }
   sqlite3_stmt **out() { return &statement_; }

private:
   sqlite3_stmt *statement_ = nullptr; // owned
};

} // namespace Pevo

#endif
