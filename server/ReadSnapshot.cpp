/*
 * The constructor starts the transaction with the engine's own statement and throws if that fails;
 * the destructor ends it on the same connection, which must outlive the object.
 */
#include "server/ReadSnapshot.h"

#include "db/DbError.h"
#include "server/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>

namespace sdx::server {

ReadSnapshot::ReadSnapshot(QSqlDatabase& db, db::Engine engine) : db_(db) {
    QSqlQuery begin(db_);
    if (!begin.exec(SqlDialect(engine).beginSnapshot()))
        throw db::DbError(begin.lastError().text());
}

ReadSnapshot::~ReadSnapshot() {
    QSqlQuery end(db_);
    end.exec(QStringLiteral("ROLLBACK"));
}

} // namespace sdx::server
