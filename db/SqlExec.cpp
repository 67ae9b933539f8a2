/*
 * Runs or prepares a statement and turns a failure into DbError with the driver's text and the
 * first 80 characters of the SQL.
 */
#include "db/SqlExec.h"

#include "db/DbError.h"

#include <QSqlError>

namespace sdx::db {

void execStatement(QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw DbError(QStringLiteral("Falha no banco de dados ao executar \"%1\": %2")
                          .arg(sql.simplified().left(80), query.lastError().text()));
}

QSqlQuery prepareQuery(QSqlDatabase& db, const QString& sql, bool forwardOnly) {
    QSqlQuery query(db);
    // Qt needs this set before prepare().
    query.setForwardOnly(forwardOnly);
    if (!query.prepare(sql))
        throw DbError(QStringLiteral("Falha no banco de dados ao preparar \"%1\": %2")
                          .arg(sql.simplified().left(80), query.lastError().text()));
    // Prepared but not yet run: the caller binds values, executes and checks for errors.
    return query;
}

} // namespace sdx::db
