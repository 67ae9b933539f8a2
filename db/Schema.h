#pragma once

#include "db/DbTarget.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace sdx::db {

// The schema script of an engine (db/schema-sqlite.sql, db/schema-postgresql.sql,
// db/schema-firebird.sql),
// embedded in the library as Qt resources.
QString schemaScript(Engine engine);

// Splits a script into its statements at the semicolons that stand outside quotes,
// comments and dollar-quoted bodies, or at the terminator that isql's "SET TERM x ;" sets
// (the SET TERM statements themselves are dropped). Statements holding only comments are
// dropped.
QStringList splitSqlStatements(const QString& script);

// A script's tables (with keys, checks and indexes) come first; on PostgreSQL and Firebird
// the references between tables follow in a section of their own, starting at the line
// "-- References.", so that a bulk load can add them after the data. SQLite declares its
// references with the tables.
enum class SchemaPart { All, Tables, References };

// The statements of one part of the engine's script.
QStringList schemaStatements(Engine engine, SchemaPart part = SchemaPart::All);

// Runs one part of the engine's script on db; Tables (and All) drop the host tables
// present and create them afresh. Throws DbError with the driver's text.
void createSchema(QSqlDatabase& db, SchemaPart part = SchemaPart::All);

} // namespace sdx::db
