#pragma once
// The host's settings, read from one INI file:
//   [database] engine=sqlite|postgresql|firebird, file= (SQLite) or host=, port=, name=, user=,
//              connect_options= (PostgreSQL: further libpq keywords, e.g. sslmode=require);
//              PostgreSQL: host=a,b with port=5433,5432 (or one port for all) are tried in
//              order, e.g. with connect_options=target_session_attrs=prefer-standby;
//              Firebird: name= is the database's path on the server, host= may be left
//              out for a database the engine opens in this process, port= is 3050 unless set
//   [branch]   code=0001, fixed=false
//   [server]   host=127.0.0.1, port=8211, progress_timeout_s=30 (an answer that sends nothing
//              for this long is sent again on a new connection; 1 to 3600); over TLS
//              tls=true, ca= (the CA of the server's certificate; the system's without it),
//              cert= and key= (this host's certificate, when the server asks for one; the
//              key's password only from SDX_TLS_KEY_PASSWORD), name= (the name in the
//              server's certificate, when it is not host=)
//   [pictures] product=99.99.999, company=99.999.999/9999-99, person=999.999.999-99
//   [module]   path= (the package file or its folder)
// Relative paths are taken from the INI file's folder. The database password is no setting:
// it comes from the environment (SDX_DB_PASSWORD) when the connection opens.

#include "framework/TlsSetup.h"

#include <QString>

namespace sdx {
struct HostContext;
}

namespace sdx::host {

struct DatabaseSettings {
    enum class Engine { Sqlite, Postgres, Firebird };
    Engine engine = Engine::Sqlite;
    QString file; // SQLite, absolute
    QString host;
    int port = 5432; // 0 when ports lists several
    QString ports;   // PostgreSQL: "5433,5432", one port per host, or empty
    QString name;
    QString user;
    QString connectOptions; // libpq "key=value" keywords separated by blanks; no password

    // Where the database is, for messages; never holds a password.
    QString describe() const;
};

struct HostSettings {
    QString configPath; // the INI file read
    DatabaseSettings database;
    QString branchCode; // zero-filled to four characters
    bool branchFixed = false;
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 8211;
    TlsClientSettings serverTls;
    int serverProgressTimeoutS = 30;
    QString productPicture = QStringLiteral("99.99.999");
    QString companyPicture = QStringLiteral("99.999.999/9999-99");
    QString personPicture = QStringLiteral("999.999.999-99");
    bool smallWorkbooks = false; // [workbook] compression=small; "fast" is the default
    QString modulePath;          // the package file, absolute
};

// The name of the package file.
inline constexpr const char* kPackageFileName = "libPkg_Sdx16150.so";

// The INI file used without --config: sdx-host.ini in the current folder when there is one,
// else sdx-host.ini beside the executable.
QString defaultConfigPath(const QString& executableDir);

// Reads the settings from `iniPath`. Without [module] path, the package is looked for in the
// installed module folder (../lib/sdx16150/modules from `executableDir`), else at
// ../lib/libPkg_Sdx16150.so (the build folder). Raises Error (naming the file and
// the setting) for a missing or unreadable file and for a value out of place.
HostSettings readHostSettings(const QString& iniPath, const QString& executableDir);

// Fills the host context a module reads: branch, server and pictures. `branchName` is the
// branch's name as the host database has it.
void applyHostSettings(const HostSettings& settings, const QString& branchName, HostContext& host);

} // namespace sdx::host
