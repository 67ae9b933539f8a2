#include "server/Sql.h"

#include "db/DbError.h"
#include "server/Packet.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

#include <QSqlDriver>

#ifdef SDX_HAVE_SQLITE3
#include <sqlite3.h>
#endif
#ifdef SDX_HAVE_LIBPQ
#include <libpq-fe.h>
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

QString SqlDialect::codeSeparator() const {
    if (engine_ == db::Engine::Sqlite) return QStringLiteral("char(31)");
    if (engine_ == db::Engine::Firebird) return QStringLiteral("ASCII_CHAR(31)");
    return QStringLiteral("chr(31)");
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

std::optional<QString> shareSnapshot(QSqlDatabase& db, db::Engine engine) {
    if (engine == db::Engine::Firebird) return std::nullopt;
    if (engine == db::Engine::Sqlite) {
        // In WAL mode readers do not hold writers back: a later reader may see a later commit.
        QSqlQuery mode(db);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next())
            fail(mode.lastError());
        if (mode.value(0).toString().compare(u"wal", Qt::CaseInsensitive) == 0) return std::nullopt;
        return QString();
    }
    QSqlQuery exported(db);
    if (!exported.exec(QStringLiteral("SELECT pg_export_snapshot()")) || !exported.next())
        fail(exported.lastError());
    return exported.value(0).toString();
}

JoinedSnapshot::JoinedSnapshot(QSqlDatabase& helper, db::Engine engine, const QString& token)
    : snapshot_(helper, engine) {
    // A failure below leaves through snapshot_, which ends the transaction.
    QSqlQuery q(helper);
    if (engine == db::Engine::Sqlite) {
        // A writer already waiting for the shared locks to go would keep this one from
        // taking its own: fail at once instead of waiting for each other.
        if (!q.exec(QStringLiteral("PRAGMA busy_timeout = 0"))) fail(q.lastError());
        // The first read takes the shared lock, and with it the view.
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !q.next())
            fail(q.lastError());
        return;
    }
    // The token is the database's own text of hex digits and dashes; checked all the same,
    // since it goes into the statement's text (SET TRANSACTION takes no parameter).
    const bool plain = !token.isEmpty() && std::all_of(token.begin(), token.end(), [](QChar c) {
        return c.isDigit() || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') || c == u'-';
    });
    if (!plain) throw db::DbError(QStringLiteral("instantâneo inválido: %1").arg(token));
    if (!q.exec(QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(token))) fail(q.lastError());
}

void CodeIndex::seal() {
    // The width most codes of digits share.
    QHash<qsizetype, qsizetype> widths;
    for (const auto& [code, position] : pending_) {
        const bool digits =
            code.size() <= 18 && !code.isEmpty() &&
            std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits) ++widths[code.size()];
    }
    qsizetype most = 0;
    for (auto w = widths.cbegin(); w != widths.cend(); ++w)
        if (w.value() > most) {
            most = w.value();
            width_ = w.key();
        }
    std::vector<std::pair<qint64, int>> numbered;
    for (const auto& [code, position] : pending_) {
        const qint64 number = numberOf(code);
        if (number >= 0) numbered.emplace_back(number, position);
        else texts_.insert(code, position);
    }
    pending_.clear();
    if (numbered.empty()) return;
    qint64 low = numbered.front().first, high = low;
    for (const auto& [number, position] : numbered) {
        low = std::min(low, number);
        high = std::max(high, number);
    }
    dense_ = high - low < 4 * qint64(numbered.size()) + 4096;
    low_ = low;
    if (dense_) {
        table_.assign(std::size_t(high - low + 1), -1);
        for (const auto& [number, position] : numbered)
            table_[std::size_t(number - low)] = position;
    } else {
        for (const auto& [number, position] : numbered) numbers_.emplace(number, position);
    }
}

qint64 CodeIndex::numberOf(QStringView code) const {
    if (code.size() != width_) return -1;
    qint64 number = 0;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9') return -1;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

int CodeIndex::find(QStringView code) const {
    const qint64 number = numberOf(code);
    if (number < 0) return texts_.isEmpty() ? -1 : texts_.value(code.toString(), -1);
    if (dense_) {
        const qint64 offset = number - low_;
        return offset >= 0 && offset < qint64(table_.size()) ? table_[std::size_t(offset)] : -1;
    }
    const auto found = numbers_.find(number);
    return found == numbers_.end() ? -1 : found->second;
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
        lookup.index.add(query.value(0).toString(), int(lookup.json.size()));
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

namespace {

// The engine's handle beneath Qt's driver, when its type is the one named.
// Qt names the type as declared or as the compiler spells it (PGconn* is pg_conn*).
template <typename Handle>
Handle* driverHandle(const QSqlDatabase& db, const char* typeName, const char* structName) {
    if (!db.isValid() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), typeName) != 0 && qstrcmp(handle.typeName(), structName) != 0))
        return nullptr;
    return *static_cast<Handle* const*>(handle.constData());
}

} // namespace

void StatementInterrupt::attach(QSqlDatabase& db, const std::atomic<bool>& stop) {
    detach();
#ifdef SDX_HAVE_SQLITE3
    if (sqlite3* handle = driverHandle<sqlite3>(db, "sqlite3*", "sqlite3*"))
        sqlite3_progress_handler(
            handle, 1000,
            [](void* flag) {
                return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed)
                           ? 1
                           : 0;
            },
            const_cast<std::atomic<bool>*>(&stop));
#endif
#ifdef SDX_HAVE_LIBPQ
    if (PGconn* handle = driverHandle<PGconn>(db, "PGconn*", "pg_conn*"))
        pgCancel_ = PQgetCancel(handle);
#endif
    (void)db;
    (void)stop;
}

void StatementInterrupt::detach() {
#ifdef SDX_HAVE_LIBPQ
    if (pgCancel_) PQfreeCancel(static_cast<PGcancel*>(pgCancel_));
#endif
    pgCancel_ = nullptr;
}

void StatementInterrupt::interrupt() {
#ifdef SDX_HAVE_LIBPQ
    if (pgCancel_) {
        char error[256];
        PQcancel(static_cast<PGcancel*>(pgCancel_), error, int(sizeof error));
    }
#endif
}

void routeDatabaseNotices(QSqlDatabase& db) {
#ifdef SDX_HAVE_LIBPQ
    if (PGconn* handle = driverHandle<PGconn>(db, "PGconn*", "pg_conn*"))
        PQsetNoticeProcessor(
            handle,
            [](void*, const char* message) {
                qWarning("PostgreSQL: %s", qPrintable(QString::fromUtf8(message).trimmed()));
            },
            nullptr);
#endif
    (void)db;
}

bool connectionLost(const QSqlDatabase& db) {
    // Firebird's client gives no connection state through Qt: a connection that cannot
    // answer the cheapest statement is gone (a restarted server ends every attachment).
    if (db::engineOf(db) == db::Engine::Firebird) {
        QSqlQuery probe(db);
        return !probe.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    }
#ifdef SDX_HAVE_LIBPQ
    if (PGconn* handle = driverHandle<PGconn>(db, "PGconn*", "pg_conn*"))
        return PQstatus(handle) == CONNECTION_BAD;
#endif
    (void)db;
    return false;
}

} // namespace sdx::server
