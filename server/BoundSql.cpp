#include "server/BoundSql.h"

#include "db/DbError.h"

#include <QSqlError>

namespace sdx::server {

namespace {

// The driver's own text: the answer puts it after "Banco de dados indisponível ou com falha:".
[[noreturn]] void fail(const QSqlError& error) { throw db::DbError(error.text()); }

} // namespace

QSqlQuery runQuery(QSqlDatabase& db, const BoundSql& statement, Fetch fetch) {
    QSqlQuery query(db);
    query.setForwardOnly(fetch == Fetch::Streaming);
    // Qt's PostgreSQL driver spends a round trip on every prepare (and one to drop it);
    // a statement without values needs none.
    if (statement.values.empty()) {
        if (!query.exec(statement.sql)) fail(query.lastError());
        return query;
    }
    if (!query.prepare(statement.sql)) fail(query.lastError());
    for (const auto& [name, value] : statement.values) query.bindValue(name, value);
    if (!query.exec()) fail(query.lastError());
    return query;
}

void checkFetched(const QSqlQuery& query) {
    if (query.lastError().type() != QSqlError::NoError) fail(query.lastError());
}

} // namespace sdx::server
