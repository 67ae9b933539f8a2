#pragma once

// The server's SQL, shared by its methods: the few fragments that differ between the
// engines, statements with bound values, the read snapshot of one call, the look-ups of
// names by code, and SQLite's process-wide tuning.

#include "db/DbTarget.h"

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <atomic>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sdx::server {

// The few places where the server's statements differ between the engines. Every fragment
// reads the same on both sides of the wire: integers in fixed units, date-times as text.
inline constexpr char16_t kCodeSeparator = u'\x1f';

class SqlDialect {
public:
    explicit SqlDialect(db::Engine engine) : engine_(engine) {}

    // A subquery giving the strings of the JSON array bound to the named parameter.
    QString keySet(const QString& parameter) const;
    // Joins codes in one text: a character no code holds (the unit separator, U+001F).
    QString codeSeparator() const;
    // A numeric column as an integer of thousandths (SQLite stores it so already).
    QString thousandths(const QString& column) const;
    // A money column as an integer of cents (SQLite stores it so already).
    QString cents(const QString& column) const;
    // A sale time as the text "YYYY-MM-DD HH:MM:SS", or with "T" in place of the blank.
    QString dateTimeText(const QString& column, bool withT = false) const;
    // Starts a transaction in which every statement reads the same snapshot (empty on
    // Firebird, whose transactions only the driver starts).
    QString beginSnapshot() const;

private:
    db::Engine engine_;
};

// A statement with named placeholders and the text values bound to them.
struct BoundSql {
    QString sql;
    std::vector<std::pair<QString, QString>> values;

    void bind(const QString& name, const QString& value) { values.emplace_back(name, value); }
};

enum class Fetch {
    // Rows come one at a time as they are read: for results of any size. (Qt's PostgreSQL
    // driver then gets each row from libpq on its own, which costs per row.)
    Streaming,
    // The driver may take the whole result at once: faster for lists and look-ups.
    Whole,
};

// Runs a query (prepared when it has values). Throws db::DbError with the driver's text.
QSqlQuery runQuery(QSqlDatabase& db, const BoundSql& statement, Fetch fetch = Fetch::Streaming);

// Throws db::DbError when a query's row reading stopped on an error.
void checkFetched(const QSqlQuery& query);

// A read-only transaction for the life of the object, so that every statement run in it
// sees the same data: a read transaction on SQLite (its shared lock keeps the view),
// REPEATABLE READ READ ONLY on PostgreSQL, the driver's snapshot transaction on Firebird.
// Ends with a rollback (nothing was written).
class ReadSnapshot {
public:
    // Throws db::DbError with the driver's text.
    ReadSnapshot(QSqlDatabase& db, db::Engine engine);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    QSqlDatabase& db_;
    bool driverTransaction_ = false;
};

// A snapshot that other connections to the same database can join, so that several
// connections read one consistent view: on PostgreSQL the transaction's snapshot exported
// (pg_export_snapshot) and its token returned; on SQLite with a rollback journal an empty
// token, since the open read transaction's shared lock keeps every writer from committing
// until it ends, so any connection that starts reading meanwhile sees the same data. None
// where the engine cannot share one (Firebird 3, SQLite in WAL mode). Call inside a
// ReadSnapshot that has read something already. Throws db::DbError.
std::optional<QString> shareSnapshot(QSqlDatabase& db, db::Engine engine);

// A read transaction on `helper` (a ReadSnapshot of its own) that sees the snapshot `token` of
// shareSnapshot. A helper that cannot join at once (a SQLite writer waiting for its commit)
// fails rather than wait. Throws db::DbError.
class JoinedSnapshot {
public:
    JoinedSnapshot(QSqlDatabase& helper, db::Engine engine, const QString& token);

private:
    ReadSnapshot snapshot_;
};

// Positions of codes, compared as texts. Most codes are zero-filled digits of one width
// handed out in sequence: those are found by their number (a code of that width and its
// number map one to one), in a dense table from the smallest to the largest when they are
// close together; every other code (letters, another width, more than 18 digits) by its
// text.
class CodeIndex {
public:
    void add(const QString& code, int position) { pending_.emplace_back(code, position); }
    // Builds the index from what was added; call once, before find().
    void seal();
    // The position of a code, or -1.
    int find(QStringView code) const;

private:
    // The number of a code of digits only of the index's width, or -1.
    qint64 numberOf(QStringView code) const;

    std::vector<std::pair<QString, int>> pending_;
    qsizetype width_ = -1; // of the codes found by number
    bool dense_ = true;
    qint64 low_ = 0;
    std::vector<int> table_;
    std::unordered_map<qint64, int> numbers_;
    QHash<QString, int> texts_;
};

// Texts that depend only on a code (a consumer's client and cost centre, a product's name)
// read once per request and kept as ready JSON, so that a statement of many rows can carry
// just the code and each row costs one look-up.
struct Lookup {
    CodeIndex index;              // code -> position; positions follow code order
    std::vector<QByteArray> json; // per position: the texts as JSON values joined by commas

    // The position of a code read from SQL, or -1.
    int find(const QVariant& code) const {
        if (code.metaType().id() == QMetaType::QString)
            return index.find(*static_cast<const QString*>(code.constData()));
        return code.isNull() ? -1 : index.find(code.toString());
    }
};

// Reads a lookup from a statement whose first column is the code (rows in ascending order
// of the code) and whose other columns are the texts. Throws db::DbError.
Lookup readLookup(QSqlDatabase& db, const BoundSql& statement);

// Sets SQLite's process-wide options for a server whose worker threads each own their
// connections: no memory statistics (with them every allocation takes one global mutex,
// and the workers queue on it) and no locking inside a connection (none is shared between
// threads). Qt's SQLite driver uses the same shared library, so this reaches it. Must run
// before the first connection opens; does nothing in a build without the SQLite headers.
// Returns whether the options were set.
bool tuneSqliteForWorkers();

// Stops the statement running on one connection from another thread: on SQLite a progress
// handler polls a flag (sqlite3_interrupt would also hit a statement started after it); on
// PostgreSQL a cancel request goes to the server. Reaches the engine's own handle beneath
// Qt's driver.
class StatementInterrupt {
public:
    StatementInterrupt() = default;
    ~StatementInterrupt() { detach(); }
    StatementInterrupt(const StatementInterrupt&) = delete;
    StatementInterrupt& operator=(const StatementInterrupt&) = delete;

    // On the connection's own thread, once it is open: SQLite statements on it fail as
    // interrupted while stop is set (stop must outlive the connection).
    void attach(QSqlDatabase& db, const std::atomic<bool>& stop);
    // Before the connection closes; not at the same time as interrupt().
    void detach();
    // From any thread, at most once per running call on PostgreSQL (each costs a connection
    // to the server); SQLite needs only the flag.
    void interrupt();

private:
    void* pgCancel_ = nullptr; // PGcancel*
};

// Sends what the PostgreSQL client library would print on stderr by itself (notices, the
// server's "FATAL: terminating connection" on an idle session) through Qt's message handler,
// so that it reaches the server's log as one line of its own format. Nothing on other
// engines.
void routeDatabaseNotices(QSqlDatabase& db);

// Whether a connection is known to be broken (a PostgreSQL session that the server ended, a
// Firebird attachment that no longer answers),
// so that a call which failed on it may be run again on a new one. A SQLite file does not go
// stale: its failures (a lock held too long, a damaged file) are answered as they are.
bool connectionLost(const QSqlDatabase& db);

} // namespace sdx::server
