/*
 * Reads the host's INI file into a HostSettings value, checking entries as it goes, and copies the
 * part that modules need into the HostContext. IniReader does the reading and wording: its methods
 * turn an entry into a text, port, flag or path, and raise an Error naming the file and the key
 * when the value is unfit. readHostSettings then applies the rules that span several entries,
 * which differ by database engine and with TLS on or off. The first fault found ends the reading,
 * so no half-checked settings reach the caller.
 */
#include "host/HostSettings.h"

#include "framework/Errors.h"
#include "framework/Helpers.h"
#include "framework/HostContext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace sdx::host {

namespace {

// Keeps the file's path beside the QSettings object because the path serves twice: in the error
// messages and as the base for relative paths.
class IniReader {
public:
    explicit IniReader(const QString& path) : path_(path), ini_(path, QSettings::IniFormat) {}

    QSettings::Status status() const { return ini_.status(); }

    // The fallback stands in for an absent key only. A key that is present but empty gives an
    // empty text, so "engine=" is refused and does not mean sqlite.
    QString text(const QString& key, const QString& fallback = QString()) const {
        // QSettings reads an unquoted value with commas as a list: "host=a,b" is one text.
        const QVariant value = ini_.value(key, fallback);
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(u',').trimmed();
        return value.toString().trimmed();
    }

    int port(const QString& key, int fallback) const {
        const QString value = text(key);
        // An absent and an empty entry both mean the fallback, which is returned without a range
        // check.
        if (value.isEmpty()) return fallback;
        bool ok = false;
        const int port = value.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            fail(key, value, QStringLiteral("uma porta de 1 a 65535"));
        return port;
    }

    // Case does not matter, and an absent or empty entry is false. Other words, such as "yes", are
    // refused instead of being read as false.
    bool flag(const QString& key) const {
        const QString value = text(key).toLower();
        if (value.isEmpty() || value == QLatin1String("false") || value == QLatin1String("0"))
            return false;
        if (value == QLatin1String("true") || value == QLatin1String("1")) return true;
        // Read again so that the message shows the value as written and not in lower case.
        fail(key, text(key), QStringLiteral("true ou false"));
    }

    // A path as written, taken from the INI file's folder when relative.
    QString path(const QString& key) const {
        const QString value = text(key);
        // An empty entry must stay empty, as callers test for that; resolved against the folder it
        // would become the folder itself.
        if (value.isEmpty()) return value;
        return QDir::cleanPath(QFileInfo(path_).absoluteDir().absoluteFilePath(value));
    }

    // Marked noreturn so that flag() may end in a call to it without returning a value.
    [[noreturn]] void fail(const QString& key, const QString& value,
                           const QString& expected) const {
        // The four texts go in through one arg() call, so a "%1" inside a value is shown as it is
        // and not filled in by a later replacement.
        throw sdx::Error(QStringLiteral("Configuração inválida em %1: %2 deve ser %3, não \"%4\".")
                             .arg(path_, key, expected, value));
    }

    [[noreturn]] void missing(const QString& key) const {
        throw sdx::Error(
            QStringLiteral("Configuração incompleta em %1: falta %2.").arg(path_, key));
    }

private:
    QString path_;
    QSettings ini_;
};

void readServerTls(const IniReader& ini, TlsClientSettings& tls) {
    // The entries are read even when TLS is off, so that the loop below can refuse the ones that
    // are set. With tls=false and a ca entry, the error names server/ca.
    tls.enabled = ini.flag(QStringLiteral("server/tls"));
    tls.caFile = ini.path(QStringLiteral("server/ca"));
    tls.certFile = ini.path(QStringLiteral("server/cert"));
    tls.keyFile = ini.path(QStringLiteral("server/key"));
    tls.name = ini.text(QStringLiteral("server/name"));
    // Files named for TLS that is off would give a false sense of a protected connection.
    for (const char* key : {"server/ca", "server/cert", "server/key", "server/name"})
        if (!tls.enabled && !ini.text(QLatin1String(key)).isEmpty())
            ini.fail(QLatin1String(key), ini.text(QLatin1String(key)),
                     QStringLiteral("vazio sem tls=true"));
    // Certificate and key come as a pair: both or neither. With only the key set, the message
    // names server/cert as missing.
    if (tls.certFile.isEmpty() != tls.keyFile.isEmpty())
        ini.missing(tls.certFile.isEmpty() ? QStringLiteral("server/cert")
                                           : QStringLiteral("server/key"));
}

} // namespace

// Text for messages that identifies the database and, for the server engines, the user if one is
// set. The password is no part of these settings, so it cannot appear here.
QString DatabaseSettings::describe() const {
    if (engine == Engine::Sqlite) return QStringLiteral("SQLite %1").arg(file);
    if (engine == Engine::Firebird) {
        QString where = QStringLiteral("Firebird %1").arg(name);
        // Without a host the database is a path opened in this process, and a port would mean
        // nothing; with one the text has the form "Firebird host/3050:path".
        if (!host.isEmpty())
            where = QStringLiteral("Firebird %1/%2:%3").arg(host).arg(port).arg(name);
        if (!user.isEmpty()) where += QStringLiteral(" (usuário %1)").arg(user);
        return where;
    }
    // A port list takes the place of the single port, which is 0 in that case: host "a,b" with
    // ports "5433,5432" and name "x" gives "PostgreSQL a,b:5433,5432/x".
    QString where = QStringLiteral("PostgreSQL %1:%2/%3")
                        .arg(host, ports.isEmpty() ? QString::number(port) : ports, name);
    if (!user.isEmpty()) where += QStringLiteral(" (usuário %1)").arg(user);
    return where;
}

// The current folder wins over the executable's. The second path is returned whether or not the
// file exists; readHostSettings then reports the missing file by its full path.
QString defaultConfigPath(const QString& executableDir) {
    const QString here = QDir::current().absoluteFilePath(QStringLiteral("sdx-host.ini"));
    if (QFileInfo::exists(here)) return here;
    return QDir(executableDir).absoluteFilePath(QStringLiteral("sdx-host.ini"));
}

HostSettings readHostSettings(const QString& iniPath, const QString& executableDir) {
    const QFileInfo info(iniPath);
    // A folder or a missing path stops here with its own message, since QSettings treats a file
    // that does not exist as an empty one and reports no error.
    if (!info.isFile())
        throw sdx::Error(QStringLiteral("Arquivo de configuração não encontrado: %1")
                             .arg(info.absoluteFilePath()));
    if (!info.isReadable())
        throw sdx::Error(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1")
                             .arg(info.absoluteFilePath()));

    HostSettings s;
    // Made absolute before IniReader gets it, so that messages show the full path.
    s.configPath = info.absoluteFilePath();
    IniReader ini(s.configPath);
    if (ini.status() != QSettings::NoError)
        throw sdx::Error(QStringLiteral("Arquivo de configuração ilegível: %1").arg(s.configPath));

    const QString engine =
        ini.text(QStringLiteral("database/engine"), QStringLiteral("sqlite")).toLower();
    if (engine == QLatin1String("sqlite")) {
        s.database.engine = DatabaseSettings::Engine::Sqlite;
        s.database.file = ini.path(QStringLiteral("database/file"));
        if (s.database.file.isEmpty()) ini.missing(QStringLiteral("database/file"));
    } else if (engine == QLatin1String("postgresql")) {
        s.database.engine = DatabaseSettings::Engine::Postgres;
        s.database.host = ini.text(QStringLiteral("database/host"));
        // Several servers (host=a,b and port=5433,5432) are tried in order by libpq.
        const QString ports = ini.text(QStringLiteral("database/port"));
        if (ports.contains(u',')) {
            for (const QString& part : ports.split(u',')) {
                // Every part must be a port in range, so "5433,70000" and a trailing comma as in
                // "5433," are both refused, and the message shows the whole list.
                bool ok = false;
                const int port = part.trimmed().toInt(&ok);
                if (!ok || port < 1 || port > 65535)
                    ini.fail(QStringLiteral("database/port"), ports,
                             QStringLiteral("uma porta de 1 a 65535 ou uma lista delas separadas "
                                            "por vírgulas"));
            }
            // The 0 tells openHostDatabase to leave the single port unset and pass the list
            // through the connection options.
            s.database.port = 0;
            s.database.ports = ports;
        } else {
            s.database.port = ini.port(QStringLiteral("database/port"), 5432);
        }
        s.database.name = ini.text(QStringLiteral("database/name"));
        s.database.user = ini.text(QStringLiteral("database/user"));
        s.database.connectOptions = ini.text(QStringLiteral("database/connect_options"));
        static const QRegularExpression password(QStringLiteral("(^|\\s)password\\s*="),
                                                 QRegularExpression::CaseInsensitiveOption);
        if (password.match(s.database.connectOptions).hasMatch())
            throw sdx::Error(
                QStringLiteral("Configuração inválida em %1: a senha do banco de dados vem "
                               "só da variável de ambiente SDX_DB_PASSWORD.")
                    .arg(s.configPath));
        // PostgreSQL needs a host here, unlike Firebird below, where an empty host is the way to
        // ask for a database opened in this process.
        if (s.database.host.isEmpty()) ini.missing(QStringLiteral("database/host"));
        if (s.database.name.isEmpty()) ini.missing(QStringLiteral("database/name"));
    } else if (engine == QLatin1String("firebird")) {
        s.database.engine = DatabaseSettings::Engine::Firebird;
        s.database.host = ini.text(QStringLiteral("database/host"));
        // Read even when no host is given, so a bad port is refused although it would not be used.
        s.database.port = ini.port(QStringLiteral("database/port"), 3050);
        s.database.name = ini.text(QStringLiteral("database/name"));
        s.database.user = ini.text(QStringLiteral("database/user"));
        if (s.database.name.isEmpty()) ini.missing(QStringLiteral("database/name"));
    } else {
        // The entry is read again to show it in its original case; the copy compared above is in
        // lower case.
        ini.fail(QStringLiteral("database/engine"), ini.text(QStringLiteral("database/engine")),
                 QStringLiteral("sqlite, postgresql ou firebird"));
    }

    const QString code = ini.text(QStringLiteral("branch/code"));
    // An empty code skips Ajusta and stays empty, which stands for no configured branch:
    // lookUpBranchName returns at once for it.
    s.branchCode = code.isEmpty() ? code : Ajusta(code, 4);
    s.branchFixed = ini.flag(QStringLiteral("branch/fixed"));

    // The fallbacks here and below are the values s was created with, so the defaults are kept in
    // HostSettings and not repeated in this function.
    s.serverHost = ini.text(QStringLiteral("server/host"), s.serverHost);
    s.serverPort = ini.port(QStringLiteral("server/port"), s.serverPort);
    readServerTls(ini, s.serverTls);
    if (const QString timeout = ini.text(QStringLiteral("server/progress_timeout_s"));
        !timeout.isEmpty()) {
        bool ok = false;
        // Stored before it is tested, which is harmless because fail() throws and s is then
        // discarded. Both "10s" and "3601" are refused; an absent or empty entry leaves the
        // default.
        s.serverProgressTimeoutS = timeout.toInt(&ok);
        if (!ok || s.serverProgressTimeoutS < 1 || s.serverProgressTimeoutS > 3600)
            ini.fail(QStringLiteral("server/progress_timeout_s"), timeout,
                     QStringLiteral("um número de segundos de 1 a 3600"));
    }

    s.productPicture = ini.text(QStringLiteral("pictures/product"), s.productPicture);
    s.companyPicture = ini.text(QStringLiteral("pictures/company"), s.companyPicture);
    s.personPicture = ini.text(QStringLiteral("pictures/person"), s.personPicture);

    const QString compression =
        ini.text(QStringLiteral("workbook/compression"), QStringLiteral("fast")).toLower();
    if (compression != QLatin1String("fast") && compression != QLatin1String("small"))
        ini.fail(QStringLiteral("workbook/compression"), compression,
                 QStringLiteral("fast ou small"));
    // The two accepted words reduce to one flag, so a third one would need more than another
    // comparison above.
    s.smallWorkbooks = compression == QLatin1String("small");

    s.modulePath = ini.path(QStringLiteral("module/path"));
    // An empty entry starts a search from the executable's folder. A configured one is used as it
    // is, unless it names a folder, in which case the package's file name is added.
    if (s.modulePath.isEmpty()) {
        // The installed tree's module folder (the build's, relative to its bin/), else the
        // build folder's lib/.
        const QDir bin(executableDir);
        s.modulePath = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(SDX_MODULE_DIR "/") +
                                                            QLatin1String(kPackageFileName)));
        // The second place is taken without a check that the file is there, so the resulting path
        // may name a file that does not exist.
        if (!QFileInfo::exists(s.modulePath))
            s.modulePath = QDir::cleanPath(
                bin.absoluteFilePath(QStringLiteral("../lib/") + QLatin1String(kPackageFileName)));
    } else if (QFileInfo(s.modulePath).isDir())
        s.modulePath = QDir(s.modulePath).absoluteFilePath(QLatin1String(kPackageFileName));
    return s;
}

// Copies the settings kept in the host context; the database settings, the INI path and the module
// path are left out. The branch's name is a separate argument because the INI file supplies only
// its code.
void applyHostSettings(const HostSettings& settings, const QString& branchName, HostContext& host) {
    host.branchCode = settings.branchCode;
    host.branchName = branchName;
    host.branchFixed = settings.branchFixed;
    host.serverHost = settings.serverHost;
    host.serverPort = settings.serverPort;
    host.serverTls = settings.serverTls;
    host.serverProgressTimeoutS = settings.serverProgressTimeoutS;
    // Replaces the whole map, so product pictures registered under other keys before this call are
    // lost; the same holds for the person pictures below.
    host.pictures = {{0, settings.productPicture}};
    host.personPictures = {{QStringLiteral("J"), settings.companyPicture},
                           {QStringLiteral("F"), settings.personPicture}};
    host.smallWorkbooks = settings.smallWorkbooks;
}

} // namespace sdx::host
