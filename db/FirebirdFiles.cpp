/*
 * Creates and drops Firebird databases through the client library's C calls; in a build without
 * that library both operations throw DbError. Creation sends the login as literals inside a CREATE
 * DATABASE statement, while later attachments send it in a parameter block (DPB). Both name the
 * database through address() and report the engine's status through statusText(). No attachment
 * outlives the call that opened it.
 */
#include "db/FirebirdFiles.h"

#include "db/DbError.h"

#ifdef SDX_HAVE_FBCLIENT
#include <ibase.h>
#endif

#include <QByteArray>
#include <string>

namespace sdx::db {

namespace {

// Host "db1", port 3050 and name "demo.fdb" give "db1/3050:demo.fdb". A port of 0 or less is left
// out; without a host the name stands alone and the port is ignored.
QString address(const DbTarget& target) {
    QString text = target.dbname;
    if (!target.host.isEmpty())
        text = target.host +
               (target.port > 0 ? QStringLiteral("/%1").arg(target.port) : QString()) + u':' + text;
    return text;
}

#ifdef SDX_HAVE_FBCLIENT
QString statusText(const ISC_STATUS* status) {
    QString text;
    char buffer[1024];
    const ISC_STATUS* cursor = status;
    // fb_interpret moves cursor on by one message per call and returns 0 when none is left, so the
    // loop gathers the whole chain.
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        if (!text.isEmpty()) text += QStringLiteral("; ");
        text += QString::fromLocal8Bit(buffer);
    }
    return text;
}

// A literal in single quotes, as Firebird's SQL writes it.
QByteArray quoted(const QString& text) {
    // Doubling keeps a quote inside the text from ending the literal early: ab'c becomes 'ab''c'.
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return "'" + doubled.toUtf8() + "'";
}

// Writes one DPB entry: item code, length, bytes. The length takes a single byte, so value must
// not exceed 255 bytes.
void appendDpbText(std::string& dpb, char item, const QByteArray& value) {
    dpb += item;
    dpb += char(value.size());
    dpb.append(value.constData(), std::size_t(value.size()));
}

// The user and password of target, for attaching.
std::string loginDpb(const DbTarget& target) {
    std::string dpb(1, char(isc_dpb_version1));
    if (!target.user.isEmpty()) appendDpbText(dpb, isc_dpb_user_name, target.user.toUtf8());
    const QByteArray password = qgetenv("SDX_DB_PASSWORD");
    if (!password.isEmpty()) appendDpbText(dpb, isc_dpb_password, password);
    return dpb;
}

// Attaches to target with the parameters given; throws DbError saying what failed.
isc_db_handle attach(const DbTarget& target, const std::string& dpb, const char* what) {
    const QByteArray path = address(target).toUtf8();
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    if (isc_attach_database(status, short(path.size()), path.constData(), &db, short(dpb.size()),
                            dpb.data()))
        throw DbError(QStringLiteral("Não foi possível %1 o banco Firebird %2: %3")
                          .arg(QString::fromUtf8(what), address(target), statusText(status)));
    return db;
}
#endif

} // namespace

bool canCreateFirebirdDatabases() {
#ifdef SDX_HAVE_FBCLIENT
    return true;
#else
    return false;
#endif
}

void createFirebirdDatabase(const DbTarget& target, FirebirdWrites writes) {
#ifdef SDX_HAVE_FBCLIENT
    QByteArray sql = "CREATE DATABASE " + quoted(address(target));
    if (!target.user.isEmpty()) sql += " USER " + quoted(target.user);
    const QByteArray password = qgetenv("SDX_DB_PASSWORD");
    if (!password.isEmpty()) sql += " PASSWORD " + quoted(QString::fromUtf8(password));
    sql += " PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8";
    ISC_STATUS_ARRAY status{};
    // CREATE DATABASE runs with both handles at 0 and leaves db attached to the new database.
    // Length 0 means that sql ends at its null byte. The error message leaves out sql, which can
    // hold the password.
    isc_db_handle db = 0;
    isc_tr_handle transaction = 0;
    if (isc_dsql_execute_immediate(status, &db, &transaction, 0, sql.constData(), 3, nullptr))
        throw DbError(QStringLiteral("Não foi possível criar o banco Firebird %1: %2")
                          .arg(address(target), statusText(status)));
    isc_detach_database(status, &db);
    if (writes == FirebirdWrites::Unforced) {
        // The owner sets it by attaching with the option; it stays with the database.
        std::string dpb = loginDpb(target);
        dpb += char(isc_dpb_force_write);
        dpb += char(1);
        dpb += char(0);
        // If this attach fails, DbError is thrown although the database already exists.
        isc_db_handle owner = attach(target, dpb, "ajustar");
        isc_detach_database(status, &owner);
    }
#else
    (void)writes;
    throw DbError(QStringLiteral("Este programa foi construído sem o cliente Firebird; não "
                                 "cria o banco %1.")
                      .arg(address(target)));
#endif
}

void dropFirebirdDatabase(const DbTarget& target) {
#ifdef SDX_HAVE_FBCLIENT
    isc_db_handle db = attach(target, loginDpb(target), "apagar");
    ISC_STATUS_ARRAY status{};
    if (isc_drop_database(status, &db)) {
        // The text is taken first because the detach reuses status. A failed drop leaves the
        // attachment open, so it is closed here; a successful drop closes it itself.
        const QString text = statusText(status);
        isc_detach_database(status, &db);
        throw DbError(QStringLiteral("Não foi possível apagar o banco Firebird %1: %2")
                          .arg(address(target), text));
    }
#else
    throw DbError(QStringLiteral("Este programa foi construído sem o cliente Firebird; não "
                                 "apaga o banco %1.")
                      .arg(address(target)));
#endif
}

} // namespace sdx::db
