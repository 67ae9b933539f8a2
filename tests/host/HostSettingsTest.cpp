/*
 * Checks how an INI file becomes a HostSettings value and then a HostContext: values read,
 * defaults, path resolution and the exact Portuguese error texts. A test gives INI text to the
 * fixture, which writes it to a numbered file in a temporary folder; readHostSettings then gets
 * that path together with the program's bin folder. Good input is checked field by field, bad
 * input through the text of the sdx::Error it throws. The file counter is shared between helpers
 * and tests, so a test that expects a file name in a message must work it out before the write.
 */
#include "host/HostSettings.h"

#include "framework/Errors.h"
#include "framework/HostContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sdx::host;

namespace {

// gtest builds a new fixture for each test, so numbering restarts and the folder goes away with
// its files when the test ends.
class HostSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Number of the last file written. Tests use written + 1 to predict the name of the next one.
    int written = 0;

    // Each INI gets a name of its own: QSettings caches what it read per file name.
    QString write(const QByteArray& text) {
        // The increment comes before the use, so the first file is sdx-host-1.ini.
        const QString path = dir.filePath(QStringLiteral("sdx-host-%1.ini").arg(++written));
        QFile f(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a QString.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text reaches the disk when f goes out of scope and closes, which is before the
        // caller can read the path.
        f.write(text);
        return path;
    }
    // Turns a thrown sdx::Error into its text, so message tests compare plain strings.
    QString failure(const QByteArray& text) {
        try {
            readHostSettings(write(text), "/opt/sdx/bin");
        } catch (const sdx::Error& e) {
            return e.message();
        }
        // Input that is accepted gives this text, which then shows up in the failed comparison
        // instead of passing unnoticed.
        return "no error";
    }
};

TEST_F(HostSettingsTest, ReadsEverySettingAndFillsTheHostContext) {
    // The branch, server address, product picture and workbook values differ from the defaults
    // checked in the next test, so a setting that was not read would show.
    const QString path =
        write("[database]\nengine=sqlite\nfile=dados/host.db\n"
              "[branch]\ncode=7\nfixed=true\n"
              "[server]\nhost=10.0.0.5\nport=9000\nprogress_timeout_s=12\ntls=true\n"
              "ca=tls/ca.crt\ncert=tls/caixa.crt\nkey=/etc/sdx/caixa.key\nname=sdx-app.example\n"
              "[pictures]\nproduct=99.999\ncompany=99999999/9999-99\nperson=999999999-99\n"
              "[workbook]\ncompression=Small\n"
              "[module]\npath=../pacotes\n");
    const HostSettings s = readHostSettings(path, "/opt/sdx/bin");
    EXPECT_EQ(s.database.engine, DatabaseSettings::Engine::Sqlite);
    // Relative paths start at the INI file's folder.
    EXPECT_EQ(s.database.file, dir.filePath("dados/host.db"));
    // A path that is no folder is taken as the package file itself.
    EXPECT_EQ(s.modulePath, QDir::cleanPath(dir.filePath("../pacotes")));
    // The code is padded with zeros to four digits: 7 becomes 0007.
    EXPECT_EQ(s.branchCode, "0007");

    sdx::HostContext host;
    // The branch name does not come from the INI; the caller supplies it next to the settings.
    applyHostSettings(s, "Filial Sete", host);
    EXPECT_EQ(host.branchCode, "0007");
    EXPECT_EQ(host.branchName, "Filial Sete");
    EXPECT_TRUE(host.branchFixed);
    EXPECT_EQ(host.serverProgressTimeoutS, 12);
    EXPECT_EQ(host.serverHost, "10.0.0.5");
    EXPECT_EQ(host.serverPort, 9000);
    EXPECT_TRUE(host.serverTls.enabled);
    // Relative TLS paths also start at the INI's folder, while the absolute key path below stays
    // as written.
    EXPECT_EQ(host.serverTls.caFile, dir.filePath("tls/ca.crt"));
    EXPECT_EQ(host.serverTls.certFile, dir.filePath("tls/caixa.crt"));
    EXPECT_EQ(host.serverTls.keyFile, "/etc/sdx/caixa.key");
    EXPECT_EQ(host.serverTls.name, "sdx-app.example");
    // The product picture is stored under 0; the company picture goes under "J" and the person
    // picture under "F".
    EXPECT_EQ(host.pictures.value(0), "99.999");
    EXPECT_EQ(host.personPictures.value("J"), "99999999/9999-99");
    EXPECT_EQ(host.personPictures.value("F"), "999999999-99");
    // The INI says "Small" with a capital, so the value is matched without regard to case.
    EXPECT_TRUE(host.smallWorkbooks);
}

TEST_F(HostSettingsTest, DefaultsAndPostgres) {
    // The folder must exist before the read: a path that is a folder gets the package's file name
    // appended, any other is kept as the file.
    QDir(dir.path()).mkdir("lib");
    // The two adjacent literals join into one [module] header.
    const HostSettings s =
        readHostSettings(write("[database]\nengine=PostgreSQL\nhost=db.local\nname=sdx\nuser=app\n["
                               "module]\npath=lib\n"),
                         "/opt/sdx/bin");
    EXPECT_EQ(s.database.engine, DatabaseSettings::Engine::Postgres);
    // No port is given, so PostgreSQL gets 5432, and describe() shows that number as well.
    EXPECT_EQ(s.database.port, 5432);
    EXPECT_EQ(s.database.describe(), "PostgreSQL db.local:5432/sdx (usuário app)");
    EXPECT_EQ(s.modulePath, dir.filePath("lib/libPkg_Sdx16150.so")); // a folder holds the package
    EXPECT_EQ(s.branchCode, "");
    EXPECT_FALSE(s.branchFixed);
    EXPECT_EQ(s.serverHost, "127.0.0.1");
    EXPECT_EQ(s.serverPort, 8211);
    EXPECT_EQ(s.productPicture, "99.99.999");
    EXPECT_FALSE(s.smallWorkbooks);

    // Without an engine the reader takes SQLite. Without a module path it goes from bin to the lib
    // folder beside it: /opt/sdx/bin gives /opt/sdx/lib.
    const HostSettings d = readHostSettings(write("[database]\nfile=host.db\n"), "/opt/sdx/bin");
    EXPECT_EQ(d.database.engine, DatabaseSettings::Engine::Sqlite);
    EXPECT_EQ(d.modulePath, "/opt/sdx/lib/libPkg_Sdx16150.so");
}

// Without [module] path: the installed tree's module folder when the module is there (a tree
// from cmake --install or the packages), else the build folder's lib/; the INI still wins.
TEST_F(HostSettingsTest, WithoutAModulePathTheInstalledFolderComesFirst) {
    const QString tree = dir.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
    const QString ini = write("[database]\nfile=host.db\n");
    const QString bin = tree + QStringLiteral("/bin");
    // Neither candidate file exists yet, so the build folder's path is returned without being
    // checked for existence.
    EXPECT_EQ(readHostSettings(ini, bin).modulePath, tree + "/lib/libPkg_Sdx16150.so");

    // SDX_MODULE_DIR is a string literal joined in by the preprocessor and is relative to bin;
    // cleanPath removes any ".." so the texts can be compared.
    const QString installed =
        QDir::cleanPath(bin + QStringLiteral("/" SDX_MODULE_DIR "/libPkg_Sdx16150.so"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    // An empty file is enough: the choice depends on the file being there, not on whether it can
    // be loaded.
    QFile module(installed);
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.close();
    EXPECT_EQ(readHostSettings(ini, bin).modulePath, installed);
    EXPECT_EQ(readHostSettings(write("[database]\nfile=host.db\n[module]\npath=/opt/m.so\n"), bin)
                  .modulePath,
              "/opt/m.so");
}

// The standby first, the primary when the standby is away: libpq tries the list in order.
TEST_F(HostSettingsTest, SeveralPostgresServersKeepTheirOrder) {
    const HostSettings s = readHostSettings(
        write("[database]\nengine=postgresql\nhost=10.0.0.2,10.0.0.1\nport=5433,5432\n"
              "name=sdx\nconnect_options=target_session_attrs=prefer-standby\n"),
        "/opt/sdx/bin");
    EXPECT_EQ(s.database.host, "10.0.0.2,10.0.0.1");
    EXPECT_EQ(s.database.ports, "5433,5432");
    // No user is set, so the part in parentheses is left out.
    EXPECT_EQ(s.database.describe(), "PostgreSQL 10.0.0.2,10.0.0.1:5433,5432/sdx");
    // Must be computed before failure() runs, because that call writes the file and moves the
    // counter on.
    const QString next = dir.filePath(QStringLiteral("sdx-host-%1.ini").arg(written + 1));
    EXPECT_EQ(
        failure("[database]\nengine=postgresql\nhost=a,b\nport=5433,x\nname=sdx\n").toStdString(),
        QStringLiteral("Configuração inválida em %1: database/port deve ser uma porta de 1 "
                       "a 65535 ou uma lista delas separadas por vírgulas, não "
                       "\"5433,x\".")
            .arg(next)
            .toStdString());
}

TEST_F(HostSettingsTest, BadValuesNameTheFileAndTheSetting) {
    // Each pair is an INI text with one defect and the message expected for it, where %1 stands
    // for the file's path. The server, branch and workbook cases name a database file so that the
    // database part is complete and the defect under test is what gets reported.
    const std::pair<QByteArray, QString> cases[] = {
        {"[database]\nengine=oracle\n", "Configuração inválida em %1: database/engine deve ser "
                                        "sqlite, postgresql ou firebird, não \"oracle\"."},
        {"[database]\nengine=sqlite\n", "Configuração incompleta em %1: falta database/file."},
        {"[database]\nengine=postgresql\nname=sdx\n",
         "Configuração incompleta em %1: falta database/host."},
        {"[database]\nfile=a.db\n[server]\nport=70000\n",
         "Configuração inválida em %1: server/port deve ser uma porta de 1 a 65535, não "
         "\"70000\"."},
        {"[database]\nfile=a.db\n[server]\nprogress_timeout_s=0\n",
         "Configuração inválida em %1: server/progress_timeout_s deve ser um número de segundos "
         "de 1 a 3600, não \"0\"."},
        {"[database]\nfile=a.db\n[branch]\nfixed=talvez\n",
         "Configuração inválida em %1: branch/fixed deve ser true ou false, não \"talvez\"."},
        // TLS files named while TLS is off would look protected and not be.
        {"[database]\nfile=a.db\n[server]\nca=ca.crt\n",
         "Configuração inválida em %1: server/ca deve ser vazio sem tls=true, não \"ca.crt\"."},
        {"[database]\nfile=a.db\n[server]\ntls=true\ncert=caixa.crt\n",
         "Configuração incompleta em %1: falta server/key."},
        {"[database]\nfile=a.db\n[workbook]\ncompression=max\n",
         "Configuração inválida em %1: workbook/compression deve ser fast ou small, não \"max\"."},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows all the messages that differ.
    for (const auto& [text, message] : cases) {
        const QString ini = dir.filePath(QStringLiteral("sdx-host-%1.ini").arg(written + 1));
        EXPECT_EQ(failure(text).toStdString(), message.arg(ini).toStdString());
    }

    // A missing INI is an error. QSettings by itself would treat it as empty, and the user would
    // get defaults or a message about a missing setting.
    EXPECT_THROW(readHostSettings(dir.filePath("nada.ini"), "/opt/sdx/bin"), sdx::Error);
}

} // namespace
