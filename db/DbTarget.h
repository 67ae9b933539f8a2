#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace sdx::db {

enum class Engine { Sqlite, Postgres, Firebird };

// Where the host database lives, as given on a command line: a SQLite file path, a
// PostgreSQL connection string "host=... port=... dbname=... user=..." (libpq syntax,
// values may be single-quoted), or a Firebird database "[user@][host[/port]:]path.fdb".
// A password is never part of it: it comes only from the environment variable
// SDX_DB_PASSWORD when the connection is opened.
struct DbTarget {
    Engine engine = Engine::Sqlite;
    QString sqlitePath;
    QString host; // Firebird: empty for a database the engine opens in this process
    // Firebird: 0 for the server's standard port. PostgreSQL: 0 when --db lists a port per host
    // ("host=a,b port=5433,5432"), which then travels in pgOptions; libpq tries the hosts in
    // order (with target_session_attrs=prefer-standby a standby first).
    int port = 5432;
    QString dbname; // Firebird: the database file's path on the server
    QString user;
    // Other libpq keywords (options, sslmode, connect_timeout...) as "key=value" texts.
    QStringList pgOptions;
    // A password the program read from a file (the server's --password-file or its systemd
    // credential); when unset, SDX_DB_PASSWORD gives it. Never part of describe().
    std::optional<QString> password;

    // A text for logs and messages; holds no password.
    QString describe() const;
};

// Reads a --db argument. A text that starts with "keyword=" is a PostgreSQL connection
// string; one that ends in ".fdb" or ".gdb" is a Firebird database; anything else is a
// SQLite file path (write "./a=b.db" for a file named so).
// Throws DbError for an empty text, a malformed connection string or one holding a password.
DbTarget parseDbTarget(const QString& text);

enum class Access { ReadWrite, ReadOnly };

// Opens a connection under the given Qt connection name (replacing one of that name) in
// the calling thread. ReadOnly opens a SQLite file without creating it. A PostgreSQL
// connection gives up after connect_timeout seconds (5 unless the target sets it). A
// Firebird connection talks UTF-8.
// Throws DbError with the driver's text when the connection cannot be opened.
QSqlDatabase openDatabase(const DbTarget& target, const QString& connectionName,
                          Access access = Access::ReadWrite);

// The engine behind an open connection.
Engine engineOf(const QSqlDatabase& db);

// The engine's name for messages: "SQLite", "PostgreSQL", "Firebird".
QString engineName(Engine engine);

// The Qt SQL driver of an engine: "QSQLITE", "QPSQL", "QIBASE".
QString driverName(Engine engine);

} // namespace sdx::db
