#pragma once

#include <QSqlDatabase>
#include <QString>

namespace sdx::fixture {

// A connection to one of the deployment's PostgreSQL servers as the databases' owner, who may
// pause the standby's replay and write sales on the primary.
QSqlDatabase ownerConnection(quint16 port, const QString& name);

// The first value of a statement's first row; a failing statement is a test failure.
QString scalar(QSqlDatabase& db, const QString& sql);

} // namespace sdx::fixture
