/*
 * Collects rows for one table and writes them in batches of rowsPerBatch_. For PostgreSQL, add()
 * extends one open array literal per column, which sendArrays() closes and binds; for SQLite and
 * Firebird the values queue up in pending_ and sendValues() binds them one by one. The full-size
 * statement is prepared when the first batch fills and then reused, while flush() prepares a
 * shorter one for the rest. Callers must end with flush(), since destroying the object sends
 * nothing.
 */
#include "db/BatchInsert.h"

#include "db/DbError.h"
#include "db/SqlExec.h"

#include <QSqlError>
#include <algorithm>

namespace sdx::db {

namespace {

// An element of a PostgreSQL array literal: quoted, with '"' and '\' escaped.
void appendArrayElement(QString& array, const QVariant& value) {
    // Anything beyond the opening brace means an element is already there. Adding a, a null and
    // b"c to "{" gives {"a",NULL,"b\"c".
    if (array.size() > 1) array += u',';
    // Without quotes this is an SQL null; in quotes it would be the four-letter text.
    if (value.isNull()) {
        array += QStringLiteral("NULL");
        return;
    }
    const QString text = value.toString();
    array += u'"';
    for (QChar c : text) {
        if (c == u'"' || c == u'\\') array += u'\\';
        array += c;
    }
    array += u'"';
}

} // namespace

// Needs at least one column, because the batch size is divided by their number. With 8 columns
// SQLite gets 2000 / 8 = 250 rows per batch. The engine is read from db_, as the parameter has
// been moved from by then.
BatchInsert::BatchInsert(QSqlDatabase db, QString table, std::vector<Column> columns)
    : db_(std::move(db)), table_(std::move(table)), columns_(std::move(columns)),
      engine_(engineOf(db_)) {
    // SQLite: well under its limit of 32766 bound values per statement.
    rowsPerBatch_ = engine_ == Engine::Sqlite ? int(2000 / columns_.size()) : 5000;
    if (engine_ == Engine::Firebird) {
        // Firebird keeps a statement's parameters in one message of at most 64 KiB.
        int rowBytes = 0;
        // A text is counted as 50 characters of up to four bytes plus 4 more, 204 in all. One
        // integer and three texts make 620 bytes, so 49152 / 620 gives 79 rows.
        for (const Column& c : columns_) rowBytes += c.pgType == u"integer" ? 8 : 4 * 50 + 4;
        rowsPerBatch_ = std::clamp(48 * 1024 / rowBytes, 1, 200);
    }
    if (engine_ == Engine::Postgres) arrays_.assign(columns_.size(), QStringLiteral("{"));
}

// Two columns and two rows give "INSERT INTO t (a,b) VALUES (?,?),(?,?)". Names become part of the
// SQL text, since only values can be bound.
QString BatchInsert::valuesStatement(int rows) const {
    QStringList names;
    for (const Column& c : columns_) names.append(c.name);
    QString one = QStringLiteral("(?");
    for (std::size_t i = 1; i < columns_.size(); ++i) one += QStringLiteral(",?");
    one += u')';
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table_, names.join(u','));
    for (int r = 0; r < rows; ++r) {
        if (r) sql += u',';
        sql += one;
    }
    return sql;
}

QString BatchInsert::blockStatement(int rows) const {
    QStringList names;
    for (const Column& c : columns_) names.append(c.name);
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(table_, names.join(u','));
    QStringList parameters;
    QString body;
    for (int r = 0; r < rows; ++r) {
        body += insert;
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            // Row 1, column 0 becomes P1_0. Parameters are listed row after row, the same order in
            // which sendValues() binds.
            const QString name = QStringLiteral("P%1_%2").arg(r).arg(c);
            // Texts go in as they are; the columns' types convert them (numeric exactly).
            parameters.append(name + (columns_[c].pgType == u"integer"
                                          ? QStringLiteral(" INTEGER = ?")
                                          : QStringLiteral(" VARCHAR(50) = ?")));
            if (c) body += u',';
            body += u':' + name;
        }
        body += QStringLiteral(");\n");
    }
    return QStringLiteral("EXECUTE BLOCK (%1) AS BEGIN\n%2END").arg(parameters.join(u','), body);
}

// unnest() turns position n of each array into row n. The row count is not in the text, so full
// and partial batches share this statement.
QString BatchInsert::unnestStatement() const {
    QStringList names;
    QStringList arrays;
    for (const Column& c : columns_) {
        names.append(c.name);
        arrays.append(QStringLiteral("CAST(? AS %1[])").arg(c.pgType));
    }
    return QStringLiteral("INSERT INTO %1 (%2) SELECT * FROM unnest(%3)")
        .arg(table_, names.join(u','), arrays.join(u','));
}

QString BatchInsert::rowsStatement(int rows) const {
    return engine_ == Engine::Firebird ? blockStatement(rows) : valuesStatement(rows);
}

// Value i belongs to row i / columns and column i % columns, so rows must match the count the
// query was prepared for.
void BatchInsert::sendValues(QSqlQuery& query, int rows) {
    const std::size_t count = std::size_t(rows) * columns_.size();
    for (std::size_t i = 0; i < count; ++i) query.bindValue(int(i), pending_[i]);
    if (!query.exec())
        throw DbError(QStringLiteral("Falha no banco de dados ao gravar em %1: %2")
                          .arg(table_, query.lastError().text()));
    pending_.clear();
    pendingRows_ = 0;
}

void BatchInsert::sendArrays() {
    if (!fullPrepared_) {
        full_ = prepareQuery(db_, unnestStatement());
        fullPrepared_ = true;
    }
    for (std::size_t i = 0; i < arrays_.size(); ++i) {
        arrays_[i] += u'}';
        full_.bindValue(int(i), arrays_[i]);
    }
    if (!full_.exec())
        throw DbError(QStringLiteral("Falha no banco de dados ao gravar em %1: %2")
                          .arg(table_, full_.lastError().text()));
    // Reopens each literal for the next batch.
    for (QString& array : arrays_) array = QStringLiteral("{");
    pendingRows_ = 0;
}

// The row needs one value per column; a different count would shift the later values or leave the
// arrays uneven.
void BatchInsert::add(std::vector<QVariant>&& row) {
    if (engine_ == Engine::Postgres) {
        for (std::size_t i = 0; i < row.size(); ++i) appendArrayElement(arrays_[i], row[i]);
        if (++pendingRows_ == rowsPerBatch_) sendArrays();
        return;
    }
    for (QVariant& value : row) pending_.push_back(std::move(value));
    if (++pendingRows_ < rowsPerBatch_) return;
    if (!fullPrepared_) {
        full_ = prepareQuery(db_, rowsStatement(rowsPerBatch_));
        fullPrepared_ = true;
    }
    sendValues(full_, rowsPerBatch_);
}

void BatchInsert::flush() {
    // With no rows the statement would have an empty VALUES list or block.
    if (pendingRows_ == 0) return;
    if (engine_ == Engine::Postgres) {
        sendArrays();
        return;
    }
    QSqlQuery last = prepareQuery(db_, rowsStatement(pendingRows_));
    sendValues(last, pendingRows_);
}

} // namespace sdx::db
