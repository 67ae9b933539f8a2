// The deployment of several application servers on a hot standby behind HAProxy, started by
// scripts/pg-topology: the standby answers as the primary does, a sale reaches it once
// replayed, a client outlives servers stopped between its calls, and a call cut by a server
// killed during it is answered by another.

#include "RpcClient.h"
#include "TopologyRun.h"
#include "TopologySql.h"

#include "db/DbTarget.h"
#include "framework/DataSet.h"
#include "framework/Errors.h"
#include "framework/TNetConnection.h"
#include "host/HostSettings.h"
#include "support/QtTestMain.h"
#include "support/Waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sdx::fixture::ownerConnection;
using sdx::fixture::RpcClient;
using sdx::fixture::scalar;
using sdx::fixture::TopologyRun;

const QString kMonthStart = QStringLiteral("2024-02-01T00:00:00");
const QString kMonthEnd = QStringLiteral("2024-02-29T00:00:00");

class Deployment : public ::testing::Test {
protected:
    static inline std::unique_ptr<TopologyRun> topology;

    static const QStringList& demoOptions() {
        static const QStringList options{"--branches", "2",          "--sale-lines", "20000",
                                         "--from",     "2024-01-01", "--to",         "2024-03-31"};
        return options;
    }
    static void SetUpTestSuite() {
        topology =
            std::make_unique<TopologyRun>(QStringLiteral(SDX_TOPOLOGY_FOLDER), 3, demoOptions());
    }
    static void TearDownTestSuite() {
        for (const QString& name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
        topology.reset();
    }
    void SetUp() override { ASSERT_TRUE(topology->started()) << topology->error().toStdString(); }

    // Whether the standby has replayed the primary's WAL up to `lsn` (by the ceiling).
    static bool replayed(QSqlDatabase& standby, const QString& lsn) {
        return QTest::qWaitFor(
            [&] {
                return scalar(standby, QStringLiteral("SELECT (pg_last_wal_replay_lsn() >= "
                                                      "'%1'::pg_lsn)::text")
                                           .arg(lsn)) == "true";
            },
            sdxtest::kCeilingMs);
    }

    // getArquivo over February 2024 with every selection on "all", through a port.
    static QJsonArray month(quint16 port) {
        RpcClient client(port);
        EXPECT_TRUE(client.open());
        const QJsonObject answer = client.call(QStringLiteral("getArquivo"),
                                               sdx::fixture::allOf("0001", kMonthStart, kMonthEnd));
        EXPECT_TRUE(answer.contains(QLatin1String("result")))
            << QJsonDocument(answer).toJson().toStdString();
        return answer.value(QLatin1String("result")).toArray();
    }
    static QJsonArray rows(const QJsonArray& answer, int packet) {
        return answer.at(packet).toObject().value(QLatin1String("rows")).toArray();
    }

    // How many log lines of `method` each standby server has written.
    static std::vector<int> logCounts(const QString& method) {
        std::vector<int> counts;
        for (int i = 1; i <= topology->servers(); ++i)
            counts.push_back(int(topology->serverLog(i).count(u' ' + method + u' ')));
        return counts;
    }
    // The standby server (1..) whose log gained a line of `method` since `before`; 0 if none
    // did by the ceiling. A server logs a call once its answer is out, so the line may follow
    // the answer by a moment.
    static int servedBy(const QString& method, const std::vector<int>& before) {
        int server = 0;
        (void)QTest::qWaitFor(
            [&] {
                const std::vector<int> now = logCounts(method);
                for (std::size_t i = 0; i < now.size(); ++i)
                    if (now[i] > before[i]) server = int(i) + 1;
                return server != 0;
            },
            sdxtest::kCeilingMs);
        return server;
    }
    // Every server running again at the end of a test, whatever its outcome.
    struct RestartAll {
        ~RestartAll() {
            for (int i = 1; i <= topology->servers(); ++i)
                if (topology->serverPid(i) == 0) topology->startServer(i);
            EXPECT_TRUE(topology->waitBalancer()) << topology->error().toStdString();
        }
    };

    struct Outcome {
        int status = -1;
        QString out;
        QString err;
    };
    static QStringList batchArguments(const QString& folder, const QString& ini = QString()) {
        return {"--batch",    "--config", ini.isEmpty() ? topology->hostIni() : ini,
                "--filial",   "0001",     "--de",
                "01/02/2024", "--ate",    "29/02/2024",
                "--dir",      folder};
    }
    static Outcome finish(QProcess& host) {
        if (!host.waitForFinished(sdxtest::kLongCeilingMs)) host.kill();
        return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1,
                QString::fromUtf8(host.readAllStandardOutput()),
                QString::fromUtf8(host.readAllStandardError())};
    }
};

TEST_F(Deployment, TheStandbysServersAnswerAsThePrimaryForAWholeMonth) {
    for (int i = 1; i <= topology->servers(); ++i)
        EXPECT_TRUE(topology->serverLog(i).contains(
            QStringLiteral("port=%1 dbname=sdx").arg(topology->standbyPort())));
    const QJsonArray standby = month(topology->balancerPort());
    const QJsonArray primary = month(topology->primaryServerPort());
    ASSERT_EQ(standby.size(), 2);
    EXPECT_GT(rows(standby, 0).size(), 1000);
    EXPECT_GT(rows(standby, 1).size(), 100);
    EXPECT_EQ(standby, primary); // both packets, every value
}

// While the standby's replay is paused, a new sale is in the primary's answer only and the
// standby's servers log the lag; once replayed, the standby's run has it too.
TEST_F(Deployment, ASaleOnThePrimaryReachesTheStandbysRunOnceReplayed) {
    QSqlDatabase primary = ownerConnection(topology->primaryPort(), "primary");
    QSqlDatabase standby = ownerConnection(topology->standbyPort(), "standby");
    const int before = int(rows(month(topology->balancerPort()), 0).size());
    // The lag is the age of the last transaction replayed: one is replayed first.
    scalar(primary, "SELECT txid_current()");
    ASSERT_TRUE(replayed(standby, scalar(primary, "SELECT pg_current_wal_lsn()")));
    scalar(standby, "SELECT pg_wal_replay_pause()");
    struct Undo { // the data and the replay as they were, whatever the test's outcome
        QSqlDatabase& primary;
        QSqlDatabase& standby;
        ~Undo() {
            scalar(standby, "SELECT pg_wal_replay_resume()");
            scalar(primary, "DELETE FROM ITEMVENDA WHERE NRCUPOM = '999999999'");
            scalar(primary, "DELETE FROM VENDA WHERE NRCUPOM = '999999999'");
            (void)replayed(standby, scalar(primary, "SELECT pg_current_wal_lsn()"));
        }
    } undo{primary, standby};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scalar(standby, "SELECT pg_get_wal_replay_pause_state()") == "paused"; },
        sdxtest::kCeilingMs));

    scalar(primary,
           "INSERT INTO VENDA (CDFILIAL, CDCAIXA, NRCUPOM, CDTIPORECE, DTVENDA, CDCONSUMIDOR, "
           "CDVERBA, CDLOCAL) SELECT CDFILIAL, CDCAIXA, '999999999', CDTIPORECE, TIMESTAMP "
           "'2024-02-15 12:00:00', CDCONSUMIDOR, CDVERBA, CDLOCAL FROM VENDA WHERE CDFILIAL = "
           "'0001' ORDER BY DTVENDA LIMIT 1");
    scalar(primary,
           "INSERT INTO ITEMVENDA (CDFILIAL, CDCAIXA, NRCUPOM, NRSEQITEM, CDPRODUTO, QTVENDIDA, "
           "VRUNIT, VRTOTAL) SELECT V.CDFILIAL, V.CDCAIXA, V.NRCUPOM, 1, P.CDPRODUTO, 2.000, "
           "12.34, 24.68 FROM VENDA V, PRODUTO P WHERE V.NRCUPOM = '999999999' AND "
           "P.CDNVPRODUTO = '3' ORDER BY P.CDPRODUTO LIMIT 1");
    const QString lsn = scalar(primary, "SELECT pg_current_wal_lsn()");
    EXPECT_EQ(rows(month(topology->primaryServerPort()), 0).size(), before + 1);

    // The last transaction replayed is older than the note's threshold after a few seconds.
    const auto lagNoted = [] {
        static const QRegularExpression note(
            QStringLiteral(" getArquivo rows=\\d+ ms=\\d+ atraso da réplica=\\d+s\n"));
        for (int i = 1; i <= topology->servers(); ++i)
            if (note.match(topology->serverLog(i)).hasMatch()) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            EXPECT_EQ(rows(month(topology->balancerPort()), 0).size(), before);
            return lagNoted();
        },
        sdxtest::kCeilingMs));

    EXPECT_FALSE(topology->primaryServerLog().contains("atraso")); // a primary has no lag
    scalar(standby, "SELECT pg_wal_replay_resume()");
    ASSERT_TRUE(replayed(standby, lsn));
    const QJsonArray replayed = month(topology->balancerPort());
    EXPECT_EQ(rows(replayed, 0).size(), before + 1);
    EXPECT_TRUE(QJsonDocument(rows(replayed, 0)).toJson().contains("\"999999999\""));
    EXPECT_EQ(replayed, month(topology->primaryServerPort()));
}

// The calls of a run through the framework's connection, whose before-connect reads the
// host's settings file each time. After each call the server that answered it is stopped
// (SIGTERM, then SIGKILL, in turn) before HAProxy's check can see it: the next call finds its
// connection gone, connects again through the balancer and is answered by another server.
TEST_F(Deployment, ARunOutlivesServersStoppedBetweenItsCalls) {
    const QString binDir = QFileInfo(QStringLiteral(SDX_SERVER_PROGRAM)).absolutePath();
    int connects = 0;
    sdx::TNetConnection net;
    net.ServerName = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
    net.OnBeforeConnect = [&](sdx::TNetConnection& c) {
        const sdx::host::HostSettings settings =
            sdx::host::readHostSettings(topology->hostIni(), binDir);
        c.Host = settings.serverHost;
        c.Port = quint16(settings.serverPort);
        ++connects;
    };
    const QJsonArray expected = month(topology->primaryServerPort());

    struct Step {
        QString method;
        std::vector<sdx::TNetArg> args;
        std::size_t rows; // of the list, or of getArquivo's analytic packet; 0: some
    };
    using sdx::TNetArg;
    const Step february = {
        "getArquivo",
        {TNetArg::Text("0001"), TNetArg::Text(""), TNetArg::Text("T"), TNetArg::Text(""),
         TNetArg::Text("T"), TNetArg::Text(""), TNetArg::Text("T"), TNetArg::Text(""),
         TNetArg::Text("T"), TNetArg::Text(""), TNetArg::Text("T"), TNetArg::Text(""),
         TNetArg::Text("T"), TNetArg::Date(QDate(2024, 2, 1)), TNetArg::Date(QDate(2024, 2, 29))},
        std::size_t(rows(expected, 0).size())};
    const std::vector<Step> steps = {
        {"getVerbaConsumo", {}, 6}, february, {"getLocalConsumo", {}, 0}, february};
    const RestartAll restart;
    int stopped = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const std::vector<int> before = logCounts(step.method);
        sdx::TServerResult result;
        ASSERT_NO_THROW(result = net.Call(step.method, step.args)) << "call " << i;
        ASSERT_FALSE(result.IsError()) << result.ErrorMessage().toStdString();
        sdx::TDataSet packet; // getArquivo's analytic packet, or the list
        if (step.method == "getArquivo") result.Payload().Element(0).DecodeInto(packet);
        else result.Payload().DecodeInto(packet);
        if (step.rows) EXPECT_EQ(packet.RecordCount(), step.rows) << step.method.toStdString();
        else EXPECT_GT(packet.RecordCount(), 0u) << step.method.toStdString();
        EXPECT_EQ(connects, int(i) + 1) << "each call after a stop connects once more";

        const int server = servedBy(step.method, before);
        ASSERT_NE(server, 0) << step.method.toStdString();
        EXPECT_NE(server, stopped) << "a stopped server answered";
        ASSERT_TRUE(topology->stopServer(server, i % 2 == 1)) << topology->error().toStdString();
        // Two servers stay up: the one stopped before comes back.
        if (stopped) {
            ASSERT_TRUE(topology->startServer(stopped)) << topology->error().toStdString();
        }
        stopped = server;
    }

    // A whole unattended run through the balancer while a server is down.
    QTemporaryDir out;
    QProcess host;
    host.start(QStringLiteral(SDX_HOST_PROGRAM), batchArguments(out.filePath("saida")));
    const Outcome r = finish(host);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(out.filePath("saida")).entryList(QDir::Files).size(), 2);
}

// Without the balancer: the settings name one server. After it is killed the next call
// connects again, reading the settings anew, and reaches the server they name now; when
// that address refuses, the call ends with the connect's error, and the call after it
// connects once the server is back.
TEST_F(Deployment, ACallAfterAServerIsGoneReadsTheSettingsAgain) {
    const RestartAll restart;
    QTemporaryDir dir;
    const QString ini = dir.filePath("direto.ini");
    const auto pointAt = [&](quint16 port) {
        QFile source(topology->hostIni());
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QFile target(ini);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write(QString::fromUtf8(source.readAll())
                         .replace(QStringLiteral("port=%1\n").arg(topology->balancerPort()),
                                  QStringLiteral("port=%1\n").arg(port))
                         .toUtf8());
    };
    const QString binDir = QFileInfo(QStringLiteral(SDX_SERVER_PROGRAM)).absolutePath();
    sdx::TNetConnection net;
    net.ServerName = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
    net.OnBeforeConnect = [&](sdx::TNetConnection& c) {
        const sdx::host::HostSettings settings = sdx::host::readHostSettings(ini, binDir);
        c.Host = settings.serverHost;
        c.Port = quint16(settings.serverPort);
    };
    const auto budgets = [&]() -> int { // the server that answered, 0 on an error
        const std::vector<int> before = logCounts("getVerbaConsumo");
        const sdx::TServerResult r = net.Call("getVerbaConsumo", {});
        return r.IsError() ? 0 : servedBy("getVerbaConsumo", before);
    };

    pointAt(topology->serverPort(1));
    EXPECT_EQ(budgets(), 1);
    ASSERT_TRUE(topology->stopServer(1, true));
    pointAt(topology->serverPort(2));
    EXPECT_EQ(budgets(), 2);

    pointAt(topology->serverPort(1)); // still down: its port refuses
    ASSERT_TRUE(topology->stopServer(2, true));
    try {
        net.Call("getVerbaConsumo", {});
        ADD_FAILURE() << "a call to a refusing address succeeded";
    } catch (const sdx::Error& e) {
        // The kept connection was cut by the kill: the try on a new one finds the port shut.
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("na segunda, em nova conexão: Não foi possível conectar ao servidor "
                           "de aplicação 127.0.0.1:%1: ")
                .arg(topology->serverPort(1))))
            << e.message().toStdString();
    }
    ASSERT_TRUE(topology->startServer(1));
    EXPECT_EQ(budgets(), 1);
}

// The only standby server left is killed while its getArquivo waits on the standby (a lock
// taken on the primary and replayed holds the sales statement): the call is sent once more on
// a new connection, which the balancer gives to its backup, the primary's server; once the
// lock goes, the run ends with the same files, byte for byte, as a run without a fault.
TEST_F(Deployment, AServerKilledDuringACallIsAnsweredByAnotherWithTheSameFiles) {
    const RestartAll restart;
    const auto files = [](const QString& folder) {
        QStringList contents;
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            contents << QString::fromLatin1(f.readAll().toBase64());
        }
        return contents;
    };
    QTemporaryDir out;
    QProcess reference;
    reference.start(QStringLiteral(SDX_HOST_PROGRAM), batchArguments(out.filePath("antes")));
    const Outcome before = finish(reference);
    ASSERT_EQ(before.status, 0) << before.err.toStdString();

    for (int i = 2; i <= topology->servers(); ++i) ASSERT_TRUE(topology->stopServer(i));
    ASSERT_TRUE(topology->waitBalancer()) << topology->error().toStdString();
    QSqlDatabase primary = ownerConnection(topology->primaryPort(), "locker");
    QSqlDatabase standby = ownerConnection(topology->standbyPort(), "watcher");
    ASSERT_TRUE(primary.transaction());
    scalar(primary, "LOCK TABLE ITEMVENDA IN ACCESS EXCLUSIVE MODE");
    // A commit elsewhere flushes the WAL that holds the lock, so that it reaches the standby.
    QSqlDatabase other = ownerConnection(topology->primaryPort(), "flusher");
    scalar(other, "SELECT txid_current()");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return scalar(standby, "SELECT count(*) FROM pg_locks WHERE relation = "
                                   "'itemvenda'::regclass AND mode = 'AccessExclusiveLock'") != "0";
        },
        sdxtest::kCeilingMs));

    QProcess host;
    host.start(QStringLiteral(SDX_HOST_PROGRAM), batchArguments(out.filePath("depois")));
    const auto waitingOnLock = [&](QSqlDatabase& db) {
        return QTest::qWaitFor(
            [&] {
                return scalar(db, "SELECT count(*) FROM pg_stat_activity WHERE usename = "
                                  "'sdx_servidor' AND wait_event_type = 'Lock'") != "0";
            },
            sdxtest::kCeilingMs);
    };
    EXPECT_TRUE(waitingOnLock(standby));
    EXPECT_TRUE(topology->stopServer(1, true));
    // The second try waits on the primary's server, behind the same lock, until it goes.
    EXPECT_TRUE(waitingOnLock(other));
    primary.rollback();
    const Outcome r = finish(host);

    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    const QStringList expected = files(out.filePath("antes"));
    EXPECT_EQ(expected.size(), 2);
    EXPECT_EQ(files(out.filePath("depois")), expected);
}

} // namespace

// The same deployment over TLS: HAProxy passes TLS through, the server knows the host by its
// certificate, and the run writes the very bytes of a run in clear text.
TEST_F(Deployment, ARunOverTlsWritesTheSameFilesAsAPlainRun) {
    TopologyRun secure(QStringLiteral(SDX_TOPOLOGY_FOLDER "-tls"), 1, demoOptions(),
                       {QStringLiteral("--tls")});
    ASSERT_TRUE(secure.started()) << secure.error().toStdString();
    QTemporaryDir out;
    QProcess plain;
    plain.start(QStringLiteral(SDX_HOST_PROGRAM), batchArguments(out.filePath("plain")));
    const Outcome p = finish(plain);
    ASSERT_EQ(p.status, 0) << p.err.toStdString();
    QProcess tls;
    tls.start(QStringLiteral(SDX_HOST_PROGRAM),
              batchArguments(out.filePath("tls"), secure.hostIni()));
    const Outcome t = finish(tls);
    ASSERT_EQ(t.status, 0) << t.err.toStdString();

    // The names carry the time of the run: the files pair up in the order of their names.
    const QStringList plainFiles = QDir(out.filePath("plain")).entryList(QDir::Files, QDir::Name);
    const QStringList tlsFiles = QDir(out.filePath("tls")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(plainFiles.size(), 2);
    ASSERT_EQ(tlsFiles.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QFile a(out.filePath("plain/" + plainFiles[i])), b(out.filePath("tls/" + tlsFiles[i]));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        EXPECT_GT(bytes.size(), 1000) << plainFiles[i].toStdString();
        EXPECT_TRUE(bytes == b.readAll()) << tlsFiles[i].toStdString();
    }
    EXPECT_TRUE(secure.serverLog(1).contains(QStringLiteral("identity=topology-host getArquivo")))
        << secure.serverLog(1).toStdString();
}

SDX_GTEST_QT_MAIN
