/*
 * Opens PostgreSQL connections on the loopback address and reads single values through them.
 */
#include "TopologySql.h"

#include "db/DbTarget.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace sdx::fixture {

QSqlDatabase ownerConnection(quint16 port, const QString& name) {
    return db::openDatabase(
        db::parseDbTarget(QStringLiteral("host=127.0.0.1 port=%1 dbname=sdx user=sdx").arg(port)),
        name);
}

QString scalar(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    // EXPECT, as ASSERT needs a void function; after a failure next() is false and the result
    // empty.
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace sdx::fixture
