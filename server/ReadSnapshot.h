#pragma once

#include "db/DbTarget.h"

#include <QSqlDatabase>

namespace sdx::server {

// A read-only transaction for the life of the object, so that every statement run in it
// sees the same data: a read transaction on SQLite (its shared lock keeps the view),
// REPEATABLE READ READ ONLY on PostgreSQL. Ends with a rollback (nothing was written).
class ReadSnapshot {
public:
    // Throws db::DbError with the driver's text.
    ReadSnapshot(QSqlDatabase& db, db::Engine engine);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    QSqlDatabase& db_;
};

} // namespace sdx::server
