/*
 * Opens the process's default Qt SQL connection with the driver the settings call for, and looks
 * up a branch's name through it. The three engines take their address in different ways, so each
 * branch fills in host, port, name and options on its own before one shared open. openHostDatabase
 * must have succeeded before lookUpBranchName is called, because the query names no connection and
 * so uses the default one.
 */
#include "host/HostDatabase.h"

#include "framework/Errors.h"
#include "host/HostSettings.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace sdx::host {

namespace {

// The user from the settings, the password only from the environment (never from a file).
void setCredentials(QSqlDatabase& db, const DatabaseSettings& settings) {
    // An empty user or password is left unset, so the driver's own default applies.
    if (!settings.user.isEmpty()) db.setUserName(settings.user);
    const QString password = qEnvironmentVariable("SDX_DB_PASSWORD");
    if (!password.isEmpty()) db.setPassword(password);
}

} // namespace

void openHostDatabase(const DatabaseSettings& settings) {
    const bool sqlite = settings.engine == DatabaseSettings::Engine::Sqlite;
    const bool firebird = settings.engine == DatabaseSettings::Engine::Firebird;
    // No connection name is given, which makes this the default connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite     ? QStringLiteral("QSQLITE")
                                                : firebird ? QStringLiteral("QIBASE")
                                                           : QStringLiteral("QPSQL"));
    if (firebird) {
        // The client library's address "host/port:path", or a path opened in this process.
        if (!settings.host.isEmpty()) {
            db.setHostName(settings.host);
            db.setPort(settings.port);
        }
        db.setDatabaseName(settings.name);
        setCredentials(db, settings);
        // Sets the connection's character set, so that text passes between client and server as
        // UTF-8.
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    } else if (sqlite) {
        // Opened read-write without creating: a mistyped path must not leave an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        // Encoded in full because the name is read as a URI: a "?" in a file name becomes %3F and
        // is not taken for the start of the parameters. Without the URI option above, "?mode=rw"
        // would be part of the file name.
        db.setDatabaseName(QUrl::fromLocalFile(settings.file).toString(QUrl::FullyEncoded) +
                           QStringLiteral("?mode=rw"));
    } else {
        db.setHostName(settings.host);
        // The port is 0 when a list was configured; the list then goes through the options below,
        // as in "port=5433,5432".
        if (settings.port > 0) db.setPort(settings.port);
        db.setDatabaseName(settings.name);
        setCredentials(db, settings);
        // The driver hands these to libpq; it reads ";" as a separator of keywords.
        QString options = QStringLiteral("connect_timeout=5");
        if (!settings.ports.isEmpty()) options += QStringLiteral(";port=") + settings.ports;
        // Appended last because libpq lets a later keyword replace an earlier one: a configured
        // connect_timeout=30 wins over the 5 above.
        if (!settings.connectOptions.isEmpty())
            options += QLatin1Char(';') + settings.connectOptions;
        db.setConnectOptions(options);
    }
    if (!db.open()) {
        // The text is copied before the handle is dropped, and the handle is dropped before the
        // removal, as Qt warns about a connection still in use when a QSqlDatabase copy of it
        // remains.
        const QString reason = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        throw sdx::Error(QStringLiteral("Não foi possível abrir o banco de dados (%1): %2")
                             .arg(settings.describe(), reason));
    }
}

QString lookUpBranchName(const QString& code) {
    if (code.isEmpty()) return {};
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"));
    query.addBindValue(code);
    if (!query.exec())
        throw sdx::Error(QStringLiteral("Não foi possível ler a filial %1 do banco de dados: %2")
                             .arg(code, query.lastError().text()));
    // A branch whose name is null or blank also gives an empty text, so an empty result does not
    // prove that the branch is missing.
    return query.next() ? query.value(0).toString().trimmed() : QString();
}

} // namespace sdx::host
