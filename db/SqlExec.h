#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace sdx::db {

// Runs one statement without parameters. Throws DbError with the statement's start and
// the driver's text when it fails.
void execStatement(QSqlDatabase& db, const QString& sql);

// Runs a prepared query. Throws DbError naming what was being done and the driver's text.
void execPrepared(QSqlQuery& query, const QString& what);

// Prepares a query on db. Throws DbError with the driver's text.
QSqlQuery prepareQuery(QSqlDatabase& db, const QString& sql, bool forwardOnly = true);

} // namespace sdx::db
