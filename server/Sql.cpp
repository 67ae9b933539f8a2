#include "server/Sql.h"

#include "db/DbError.h"
#include "server/Packet.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

#ifdef SDX_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace sdx::server {

QString SqlDialect::keySet(const QString& parameter) const {
    if (engine_ == db::Engine::Sqlite)
        return QStringLiteral("SELECT value FROM json_each(%1)").arg(parameter);
    // Firebird has no JSON: the host schema's procedure reads the array.
    if (engine_ == db::Engine::Firebird)
        return QStringLiteral("SELECT ITEM FROM JSON_STRINGS(%1)").arg(parameter);
    return QStringLiteral("SELECT json_array_elements_text(CAST(%1 AS json))").arg(parameter);
}

QString SqlDialect::thousandths(const QString& column) const {
    if (engine_ == db::Engine::Sqlite) return column;
    return QStringLiteral("CAST(%1 * 1000 AS bigint)").arg(column);
}

QString SqlDialect::codeNumber(const QString& column) const {
    if (engine_ == db::Engine::Sqlite) return QStringLiteral("CAST(%1 AS INTEGER)").arg(column);
    return QStringLiteral("CAST(%1 AS bigint)").arg(column);
}

QString SqlDialect::cents(const QString& column) const {
    if (engine_ == db::Engine::Sqlite) return column;
    return QStringLiteral("CAST(%1 * 100 AS bigint)").arg(column);
}

QString SqlDialect::dateTimeText(const QString& column, bool withT) const {
    if (engine_ == db::Engine::Sqlite)
        return withT ? QStringLiteral("replace(%1, ' ', 'T')").arg(column) : column;
    if (engine_ == db::Engine::Firebird) {
        // Firebird's text of a timestamp is "YYYY-MM-DD HH:MM:SS.ffff".
        const QString text =
            QStringLiteral("SUBSTRING(CAST(%1 AS VARCHAR(24)) FROM 1 FOR 19)").arg(column);
        return withT ? QStringLiteral("REPLACE(%1, ' ', 'T')").arg(text) : text;
    }
    return withT ? QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS')").arg(column)
                 : QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
}

QString SqlDialect::beginSnapshot() const {
    // SQLite: a read transaction keeps its shared lock, and so its view, to the end.
    if (engine_ == db::Engine::Sqlite) return QStringLiteral("BEGIN");
    // Firebird: the driver's own transaction (see ReadSnapshot), a snapshot by default.
    if (engine_ == db::Engine::Firebird) return {};
    return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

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

ReadSnapshot::ReadSnapshot(QSqlDatabase& db, db::Engine engine) : db_(db) {
    if (engine == db::Engine::Firebird) {
        // Qt's InterBase driver runs every query in the transaction it started, if any; it
        // starts one of snapshot (concurrency) isolation.
        if (!db_.transaction()) throw db::DbError(db_.lastError().text());
        driverTransaction_ = true;
        return;
    }
    QSqlQuery begin(db_);
    if (!begin.exec(SqlDialect(engine).beginSnapshot()))
        throw db::DbError(begin.lastError().text());
}

ReadSnapshot::~ReadSnapshot() {
    if (driverTransaction_) {
        db_.rollback();
        return;
    }
    QSqlQuery end(db_);
    end.exec(QStringLiteral("ROLLBACK"));
}

void CodeIndex::seal() {
    if (pending_.empty()) return;
    qint64 low = pending_.front().first, high = low;
    for (const auto& [code, position] : pending_) {
        low = std::min(low, code);
        high = std::max(high, code);
    }
    dense_ = high - low < 4 * qint64(pending_.size()) + 4096;
    low_ = low;
    if (dense_) {
        table_.assign(std::size_t(high - low + 1), -1);
        for (const auto& [code, position] : pending_) table_[std::size_t(code - low)] = position;
    } else {
        for (const auto& [code, position] : pending_) sparse_.emplace(code, position);
    }
    pending_.clear();
}

int CodeIndex::find(qint64 code) const {
    if (dense_) {
        const qint64 offset = code - low_;
        return offset >= 0 && offset < qint64(table_.size()) ? table_[std::size_t(offset)] : -1;
    }
    const auto found = sparse_.find(code);
    return found == sparse_.end() ? -1 : found->second;
}

Lookup readLookup(QSqlDatabase& db, const BoundSql& statement) {
    Lookup lookup;
    QSqlQuery query = runQuery(db, statement, Fetch::Whole);
    const int columns = query.record().count();
    while (query.next()) {
        BufferSink sink;
        AnswerWriter out(sink, 512);
        for (int column = 1; column < columns; ++column) {
            if (column > 1) out.raw(std::string_view(","));
            writeSqlText(out, query.value(column));
        }
        out.finish();
        lookup.index.add(query.value(0).toLongLong(), int(lookup.json.size()));
        lookup.json.push_back(std::move(sink.data));
    }
    checkFetched(query);
    lookup.index.seal();
    return lookup;
}

bool tuneSqliteForWorkers() {
#ifdef SDX_HAVE_SQLITE3
    const bool memstatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    const bool multithread = sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK;
    return memstatus && multithread;
#else
    return false;
#endif
}

} // namespace sdx::server
