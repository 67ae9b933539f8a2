// One month's return files through sdx-host --batch and the real application server, with
// the host database and the server's database on SQLite, PostgreSQL and Firebird in turn:
// the same demo data gives the same bytes in both text files on all three engines. The
// host's own statements (branch, client and cost-centre lists) run on each engine too.

#include "ServerProcess.h"
#include "TestDatabases.h"
#include "db/DemoData.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using sdx::db::Engine;
using sdx::fixture::TestDatabase;

namespace {

sdx::db::DemoOptions demoOptions() {
    sdx::db::DemoOptions o;
    o.branches = 2;
    o.clients = 4;
    o.costCentresPerClient = 2;
    o.consumers = 40;
    o.products = 12;
    o.saleLines = 600;
    o.from = QDate(2024, 3, 1);
    o.to = QDate(2024, 3, 31);
    return o;
}

// The [database] section of the host's settings for a test database.
QString databaseSection(Engine engine, const TestDatabase& database) {
    const sdx::db::DbTarget& t = database.target();
    switch (engine) {
    case Engine::Sqlite: return QStringLiteral("engine=sqlite\nfile=%1\n").arg(t.sqlitePath);
    case Engine::Postgres:
        return QStringLiteral(
                   "engine=postgresql\nhost=%1\nport=%2\nname=%3\nuser=%4\nconnect_options=%5\n")
            .arg(t.host)
            .arg(t.port)
            .arg(t.dbname, t.user, t.pgOptions.join(u' '));
    case Engine::Firebird:
        return QStringLiteral("engine=firebird\nhost=%1\nport=%2\nname=%3\nuser=%4\n")
            .arg(t.host)
            .arg(t.port)
            .arg(t.dbname, t.user);
    }
    return {};
}

} // namespace

class EngineFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString writeIni(const QString& name, const QString& port, const QString& database) {
        const QString path = dir.filePath(name + ".ini");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        f.write(QStringLiteral("[database]\n%1[branch]\ncode=0001\n"
                               "[server]\nhost=127.0.0.1\nport=%2\n[module]\npath=%3\n")
                    .arg(database, port, SDX_PACKAGE_FILE)
                    .toUtf8());
        return path;
    }

    // The detailed and summary files of one batch run, as bytes; empty on failure.
    QList<QByteArray> batch(const QString& name, const QString& ini, const QStringList& more) {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM"); // the host picks the offscreen platform itself
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        host.setProcessEnvironment(env);
        host.start(SDX_HOST_PROGRAM,
                   QStringList{"--batch", "--config", ini, "--filial", "1", "--de", "01/03/2024",
                               "--ate", "31/03/2024", "--dir", dir.filePath("saida/" + name)} +
                       more);
        if (!host.waitForFinished(sdxtest::kLongCeilingMs)) host.kill();
        const QStringList out =
            QString::fromUtf8(host.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (host.exitCode() != 0 || out.size() != 3) {
            qWarning("%s: %s", qPrintable(name), host.readAllStandardError().constData());
            return {};
        }
        QList<QByteArray> files;
        for (int i : {1, 2}) {
            QFile f(out[i]);
            if (!f.open(QIODevice::ReadOnly)) return {};
            files << f.readAll();
        }
        return files;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void sameBytesOnEveryEngine() {
        struct Run {
            Engine engine;
            std::unique_ptr<TestDatabase> database;
            QList<QByteArray> files;
        };
        std::vector<std::unique_ptr<Run>> runs;
        for (Engine engine : {Engine::Sqlite, Engine::Postgres, Engine::Firebird}) {
            auto run = std::make_unique<Run>();
            run->engine = engine;
            run->database = TestDatabase::create(engine);
            if (!run->database)
                SDX_ENGINE_MISSING_QTEST(
                    "PostgreSQL or Firebird not available (SDX_TEST_PG_*, SDX_TEST_FB_*)");
            QSqlDatabase db = run->database->connection();
            sdx::db::buildDemoDatabase(db, demoOptions());
            runs.push_back(std::move(run));
        }

        // A client of branch 0001 and one of its cost centres: the host's lists on each
        // engine check them before the server is asked.
        QSqlQuery q(runs.front()->database->connection());
        QVERIFY(q.exec("SELECT MIN(CF.CDCLIENTE) FROM CLIENFILIAL CF WHERE CF.CDFILIAL = '0001'"));
        QVERIFY(q.next());
        const QString client = q.value(0).toString();
        const QStringList selection{"--clientes", client, "--ccusto", client + "000001"};

        for (auto& run : runs) {
            const QString name = sdx::db::engineName(run->engine);
            sdx::fixture::ServerProcess server(
                {"--db", run->database->dbArgument(), "--workers", "2"});
            QVERIFY2(server.started(), qPrintable(server.log()));
            const QString ini = writeIni(name, QString::number(server.port()),
                                         databaseSection(run->engine, *run->database));
            run->files = batch(name, ini, selection);
            QCOMPARE(run->files.size(), 2);
            QVERIFY2(run->files[0].count("\r\n") > 10, qPrintable(name)); // a month of lines
        }
        for (std::size_t i = 1; i < runs.size(); ++i) {
            QVERIFY2(runs[i]->files[0] == runs[0]->files[0],
                     qPrintable(sdx::db::engineName(runs[i]->engine) + " detailed file"));
            QVERIFY2(runs[i]->files[1] == runs[0]->files[1],
                     qPrintable(sdx::db::engineName(runs[i]->engine) + " summary file"));
        }
        for (auto& run : runs) run->database->connection().close();
    }
};

QTEST_GUILESS_MAIN(EngineFilesTest)
#include "tst_enginefiles.moc"
