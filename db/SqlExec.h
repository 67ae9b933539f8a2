#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace sdx::db {

// Runs one statement without parameters. Throws DbError with the statement's start and
// the driver's text when it fails.
void execStatement(QSqlDatabase& db, const QString& sql);

// Prepares a query on db. Throws DbError with the driver's text.
QSqlQuery prepareQuery(QSqlDatabase& db, const QString& sql, bool forwardOnly = true);

} // namespace sdx::db
