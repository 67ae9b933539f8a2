#pragma once

#include "db/DbTarget.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace sdx::db {

// Inserts rows into one table in batches, every value a bound parameter.
// SQLite: multi-row INSERT ... VALUES (?,...),(...), the full-size statement prepared once.
// PostgreSQL: one text array per column, INSERT ... SELECT * FROM unnest(...), since
// PostgreSQL reads one array literal much faster than thousands of separate parameters.
// Firebird: EXECUTE BLOCK with one INSERT per row, a round trip for many rows. Firebird
// checks references at once, so a table's rows may reach it before those they refer to
// only while the references are not yet created (SchemaPart::Tables).
class BatchInsert {
public:
    struct Column {
        QString name;
        // The column's PostgreSQL type for the array cast: "varchar", "integer"... (Firebird
        // binds "integer" as an integer and the others as texts.)
        QString pgType;
    };

    BatchInsert(QSqlDatabase db, QString table, std::vector<Column> columns);
    BatchInsert(BatchInsert&&) = default;
    BatchInsert(const BatchInsert&) = delete;
    BatchInsert& operator=(const BatchInsert&) = delete;

    // Appends one row (one value per column, in column order; a null QVariant is NULL);
    // sends a full batch. Throws DbError with the driver's text.
    void add(std::vector<QVariant>&& row);
    // Sends the rows still pending. Throws DbError.
    void flush();

private:
    QString valuesStatement(int rows) const;
    QString blockStatement(int rows) const;
    QString rowsStatement(int rows) const;
    QString unnestStatement() const;
    void sendValues(QSqlQuery& query, int rows);
    void sendArrays();

    QSqlDatabase db_;
    QString table_;
    std::vector<Column> columns_;
    Engine engine_;
    int rowsPerBatch_;
    int pendingRows_ = 0;
    std::vector<QVariant> pending_; // SQLite, Firebird: the values, row after row
    std::vector<QString> arrays_;   // PostgreSQL: one array literal per column, still open
    QSqlQuery full_;
    bool fullPrepared_ = false;
};

} // namespace sdx::db
