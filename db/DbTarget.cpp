/*
 * Turns the text of --db into a DbTarget and opens a Qt SQL connection from it. parseDbTarget
 * picks the engine by the shape of the text and leaves the details to splitConninfo or
 * parseFirebird; openDatabase later maps the fields to the settings of the engine's driver. The
 * password stays out of the text: both syntaxes refuse it, and it joins only while the connection
 * is being opened. Bad input and failed opens both surface as DbError with a message for the user.
 */
#include "db/DbTarget.h"

#include "db/DbError.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace sdx::db {

namespace {

struct Pair {
    QString key;
    QString value;
};

// libpq conninfo: key = value pairs separated by blanks; a value may be single-quoted,
// with \' and \\ as escapes inside.
QList<Pair> splitConninfo(const QString& text) {
    // A single index i moves forward over the text. For example, host=db1 options='it\'s' gives
    // the pairs (host, db1) and (options, it's).
    QList<Pair> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i].isSpace()) ++i;
    };
    while (true) {
        skipBlanks();
        if (i >= n) break;
        const qsizetype keyStart = i;
        while (i < n && (text[i].isLetterOrNumber() || text[i] == u'_')) ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        skipBlanks();
        // An empty key means a character that cannot start one. The position counts from 1 at the
        // key's start: in "host=a ?" the question mark is at index 7 and is reported as 8.
        if (key.isEmpty() || i >= n || text[i] != u'=')
            throw DbError(QStringLiteral("Conexão inválida em --db: esperava \"chave=valor\" "
                                         "na posição %1 de \"%2\".")
                              .arg(keyStart + 1)
                              .arg(text));
        ++i;
        // Blanks may surround the equals sign, so "port = 5432" works. It also means that "host=
        // port=1" gives host the value "port=1"; an empty value has to be written as ''.
        skipBlanks();
        QString value;
        if (i < n && text[i] == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text[i++];
                // The character after a backslash is taken as it is, so an escaped quote does not
                // close the value. A backslash at the very end of the text is kept and then meets
                // the missing-quote error.
                if (c == u'\\' && i < n) {
                    value += text[i++];
                } else if (c == u'\'') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                throw DbError(QStringLiteral("Conexão inválida em --db: falta fechar as aspas "
                                             "do valor de \"%1\".")
                                  .arg(key));
        } else {
            while (i < n && !text[i].isSpace()) value += text[i++];
        }
        // Keys are stored in lower case, which lets parseDbTarget compare them with plain
        // lower-case names.
        pairs.append({key.toLower(), value});
    }
    return pairs;
}

// The reverse of the quoted branch in splitConninfo. Backslashes are doubled first; the other way
// round, those just added before quotes would be doubled too. The value a'b\c becomes 'a\'b\\c'.
QString quoteConninfo(const QString& value) {
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

// "[user@][host[/port]:]path": the client library's own form of a database's address, with
// the user in front. A part before the first ":" that looks like a path belongs to the path.
DbTarget parseFirebird(const QString& text) {
    // Traced on bob@srv/3051:/data/x.fdb: "bob" is cut off as the user, "srv/3051" before the
    // colon splits into host and port, and "/data/x.fdb" remains as dbname. Without a port the
    // field stays 0, which openDatabase leaves to the driver.
    DbTarget target;
    target.engine = Engine::Firebird;
    target.port = 0;
    QString rest = text.trimmed();
    const qsizetype at = rest.indexOf(u'@');
    const qsizetype firstColon = rest.indexOf(u':');
    const qsizetype firstSlash = rest.indexOf(u'/');
    const bool pathFirst = rest.startsWith(u'/') || rest.startsWith(u'.');
    // A colon ahead of the "@" reads as user:password. Texts that begin with "/" or "." are
    // exempt, since there both characters can belong to the path.
    if (!pathFirst && at > 0 && firstColon >= 0 && firstColon < at)
        throw DbError(QStringLiteral("A senha não pode vir em --db: defina-a na variável de "
                                     "ambiente SDX_DB_PASSWORD."));
    if (at > 0 && (firstSlash < 0 || at < firstSlash) && (firstColon < 0 || at < firstColon)) {
        target.user = rest.left(at);
        rest = rest.mid(at + 1);
    }
    // Searched again because rest may have lost its user part, which makes firstColon a position
    // in the old text.
    const qsizetype colon = rest.indexOf(u':');
    if (colon > 0 && rest[0] != u'/' && rest[0] != u'.') {
        QString server = rest.left(colon);
        rest = rest.mid(colon + 1);
        const qsizetype slash = server.indexOf(u'/');
        if (slash >= 0) {
            bool ok = false;
            // toInt() clears ok for text that is no number or does not fit. Zero is refused as
            // well, because a port of 0 in the target means that none was given.
            target.port = server.mid(slash + 1).toInt(&ok);
            if (!ok || target.port <= 0 || target.port > 65535)
                throw DbError(
                    QStringLiteral("Porta inválida em --db: \"%1\".").arg(server.mid(slash + 1)));
            server.truncate(slash);
        }
        if (server.isEmpty())
            throw DbError(QStringLiteral("Servidor Firebird vazio em --db: \"%1\".").arg(text));
        target.host = server;
    }
    target.dbname = rest;
    return target;
}

// The password given with the target, else the environment's.
QString passwordOf(const DbTarget& target) {
    // A password that is set but empty still counts as given: the environment is then not read,
    // and openDatabase sets no password.
    if (target.password) return *target.password;
    return qEnvironmentVariable("SDX_DB_PASSWORD");
}

} // namespace

QString engineName(Engine engine) {
    switch (engine) {
    case Engine::Sqlite: return QStringLiteral("SQLite");
    case Engine::Postgres: return QStringLiteral("PostgreSQL");
    case Engine::Firebird: return QStringLiteral("Firebird");
    }
    return {};
}

// These are the names Qt registers its drivers under. engineOf() compares with the same texts, so
// a change here must be made there too.
QString driverName(Engine engine) {
    switch (engine) {
    case Engine::Sqlite: return QStringLiteral("QSQLITE");
    case Engine::Postgres: return QStringLiteral("QPSQL");
    case Engine::Firebird: return QStringLiteral("QIBASE");
    }
    return {};
}

// Follows the address syntax of --db, for example "Firebird srv/3051:/data/x.fdb user=bob". A port
// of 0 is left out; a PostgreSQL list of ports still shows, through pgOptions.
QString DbTarget::describe() const {
    if (engine == Engine::Sqlite) return QStringLiteral("SQLite %1").arg(sqlitePath);
    if (engine == Engine::Firebird) {
        QString address = dbname;
        if (!host.isEmpty())
            address =
                host + (port > 0 ? QStringLiteral("/%1").arg(port) : QString()) + u':' + address;
        return QStringLiteral("Firebird %1%2")
            .arg(address, user.isEmpty() ? QString() : QStringLiteral(" user=%1").arg(user));
    }
    QString text = QStringLiteral("PostgreSQL host=%1").arg(host);
    if (port > 0) text += QStringLiteral(" port=%1").arg(port);
    text += QStringLiteral(" dbname=%1 user=%2").arg(dbname, user);
    for (const QString& option : pgOptions) text += u' ' + option;
    return text;
}

DbTarget parseDbTarget(const QString& text) {
    if (text.trimmed().isEmpty())
        throw DbError(QStringLiteral("Informe o banco de dados em --db: um arquivo SQLite, "
                                     "uma conexão PostgreSQL \"host=... port=... dbname=... "
                                     "user=...\" ou um banco Firebird "
                                     "\"[usuário@][servidor[/porta]:]caminho.fdb\"."));
    static const QRegularExpression conninfoStart(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    static const QRegularExpression firebirdFile(QStringLiteral("\\.(fdb|gdb)\\s*$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    DbTarget target;
    // The keyword test comes first, so "dbname=x.fdb" is a PostgreSQL connection despite its
    // ending.
    if (!conninfoStart.match(text).hasMatch() && firebirdFile.match(text).hasMatch())
        return parseFirebird(text);
    if (!conninfoStart.match(text).hasMatch()) {
        target.engine = Engine::Sqlite;
        target.sqlitePath = text;
        return target;
    }
    target.engine = Engine::Postgres;
    for (const Pair& pair : splitConninfo(text)) {
        if (pair.key == u"password")
            throw DbError(QStringLiteral("A senha não pode vir em --db: defina-a na variável de "
                                         "ambiente SDX_DB_PASSWORD."));
        if (pair.key == u"host") {
            target.host = pair.value;
        } else if (pair.key == u"port") {
            // One port, or one per host of a list (libpq tries the hosts in order).
            for (const QString& part : pair.value.split(u',')) {
                bool ok = false;
                const int port = part.trimmed().toInt(&ok);
                // Each part of a list must be a valid port, so "5433,5432" passes while "5433,"
                // fails on its empty second part.
                if (!ok || port <= 0 || port > 65535)
                    throw DbError(
                        QStringLiteral("Porta inválida em --db: \"%1\".").arg(pair.value));
            }
            // Port 0 makes openDatabase skip setPort(), so the list in pgOptions is the port
            // setting that reaches libpq.
            if (pair.value.contains(u',')) {
                target.port = 0;
                target.pgOptions.append(QStringLiteral("port=") + quoteConninfo(pair.value));
            } else {
                target.port = pair.value.toInt();
            }
        } else if (pair.key == u"dbname") {
            target.dbname = pair.value;
        } else if (pair.key == u"user") {
            target.user = pair.value;
        } else {
            // openDatabase joins the options with ";", which the driver treats as a separator even
            // inside quotes; such a value would be broken up.
            if (pair.value.contains(u';'))
                throw DbError(QStringLiteral("O valor de \"%1\" em --db não pode conter \";\".")
                                  .arg(pair.key));
            target.pgOptions.append(pair.key + u'=' + quoteConninfo(pair.value));
        }
    }
    return target;
}

QSqlDatabase openDatabase(const DbTarget& target, const QString& connectionName, Access access) {
    // Handles still held on the old connection of this name stop working from here on.
    if (QSqlDatabase::contains(connectionName)) QSqlDatabase::removeDatabase(connectionName);
    const bool sqlite = target.engine == Engine::Sqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName(target.engine), connectionName);
    if (!db.isValid())
        throw DbError(QStringLiteral("O driver Qt SQL de %1 não está instalado (%2).")
                          .arg(engineName(target.engine), db.lastError().text()));
    if (target.engine == Engine::Firebird) {
        if (!target.host.isEmpty()) db.setHostName(target.host);
        if (target.port > 0) db.setPort(target.port);
        db.setDatabaseName(target.dbname);
        if (!target.user.isEmpty()) db.setUserName(target.user);
        const QString password = passwordOf(target);
        if (!password.isEmpty()) db.setPassword(password);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    } else if (sqlite) {
        db.setDatabaseName(target.sqlitePath);
        // SQLite waits up to 5000 ms for another connection's lock before it reports the database
        // as busy.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        if (access == Access::ReadOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
    } else {
        db.setHostName(target.host);
        if (target.port > 0) db.setPort(target.port);
        db.setDatabaseName(target.dbname);
        db.setUserName(target.user);
        const QString password = passwordOf(target);
        if (!password.isEmpty()) db.setPassword(password);
        QStringList options = target.pgOptions;
        // libpq waits without limit by default, hence the fallback below. The equals sign in the
        // prefix makes sure the whole keyword matches.
        const bool hasTimeout = std::any_of(options.begin(), options.end(), [](const QString& o) {
            return o.startsWith(QStringLiteral("connect_timeout="));
        });
        if (!hasTimeout) options.append(QStringLiteral("connect_timeout=5"));
        db.setConnectOptions(options.join(u';'));
    }
    if (!db.open()) {
        const QString driverText = db.lastError().text();
        throw DbError(QStringLiteral("Não foi possível abrir o banco de dados (%1): %2")
                          .arg(target.describe(), driverText));
    }
    // These settings belong to the session, not to the stored database, so every newly opened
    // connection has to make them again.
    QSqlQuery setup(db);
    if (sqlite) {
        // Qt's SQLite driver leaves foreign keys off; the schema relies on them.
        setup.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    } else if (target.engine == Engine::Postgres) {
        // libpq prints notices ("table does not exist, skipping") on stderr, into our logs.
        setup.exec(QStringLiteral("SET client_min_messages = warning"));
    }
    return db;
}

// A driver name other than the two tested, including the empty one of an invalid handle, counts as
// SQLite.
Engine engineOf(const QSqlDatabase& db) {
    if (db.driverName() == u"QPSQL") return Engine::Postgres;
    if (db.driverName() == u"QIBASE") return Engine::Firebird;
    return Engine::Sqlite;
}

} // namespace sdx::db
