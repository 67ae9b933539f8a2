// One fault at a time on the deployment of scripts/pg-topology, each case on a deployment of
// its own: a stopped server, a stopped standby, a database that refuses the server, a standby
// whose replay is paused while sales come in, and a standby restarted behind an idle primary.

#include "RpcClient.h"
#include "TopologyRun.h"
#include "TopologySql.h"

#include "db/DbTarget.h"
#include "framework/Errors.h"
#include "framework/TNetConnection.h"
#include "host/HostSettings.h"
#include "support/QtTestMain.h"
#include "support/Waits.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using sdx::fixture::ownerConnection;
using sdx::fixture::RpcClient;
using sdx::fixture::scalar;
using sdx::fixture::TopologyRun;

// The bound of the standby's lag, short so that a paused replay passes it quickly.
constexpr int kLagBoundS = 3;

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        topology = std::make_unique<TopologyRun>(
            QStringLiteral(SDX_TOPOLOGY_FOLDER), 3,
            QStringList{"--branches", "1", "--sale-lines", "5000", "--from", "2024-02-01", "--to",
                        "2024-02-29"},
            QStringList{"--workers", "2", "--max-replica-lag-s", QString::number(kLagBoundS)});
        ASSERT_TRUE(topology->started()) << topology->error().toStdString();
    }
    void TearDown() override {
        for (const QString& name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
        topology.reset();
    }

    static QString isoDay(const QDate& day) {
        return day.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
    }
    // getArquivo for one branch with every selection on "all", through a port.
    static QJsonObject period(quint16 port, const QDate& from, const QDate& to) {
        RpcClient client(port);
        if (!client.open()) return {};
        return client.call(QStringLiteral("getArquivo"),
                           sdx::fixture::allOf("0001", isoDay(from), isoDay(to)));
    }
    static QJsonArray analytic(const QJsonObject& answer) {
        return answer.value(QLatin1String("result"))
            .toArray()
            .at(0)
            .toObject()
            .value(QLatin1String("rows"))
            .toArray();
    }
    // What an agent-check reads on a health port.
    static QByteArray agent(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QByteArray line;
        if (!socket.waitForConnected(sdxtest::kCeilingMs)) return line;
        while (socket.waitForReadyRead(sdxtest::kCeilingMs) || socket.bytesAvailable())
            line += socket.readAll();
        return line;
    }
    bool allStandbyServers(const QString& state) const {
        for (int i = 1; i <= topology->servers(); ++i)
            if (topology->balancerState(QStringLiteral("server-%1").arg(i)) != state) return false;
        return true;
    }
    static int countIn(const QString& text, const QString& what) { return int(text.count(what)); }
    QStringList batch(const QString& folder) const {
        return {"--batch",    "--config", topology->hostIni(), "--filial", "0001", "--de",
                "01/02/2024", "--ate",    "29/02/2024",        "--dir",    folder};
    }

    std::unique_ptr<TopologyRun> topology;
};

// SIGSTOP: the kernel still accepts connections for the process, but its health port sends
// nothing, so HAProxy marks it down and cuts its sessions; the calls in flight on it are sent
// again on new connections, which go to the others.
TEST_F(Faults, AStoppedServerLeavesTheRotationAndItsCallsGoElsewhere) {
    const QString binDir = QFileInfo(QStringLiteral(SDX_SERVER_PROGRAM)).absolutePath();
    const sdx::host::HostSettings settings =
        sdx::host::readHostSettings(topology->hostIni(), binDir);
    // One open connection on each server: leastconn gives each new one to an idle server.
    std::vector<std::unique_ptr<sdx::TNetConnection>> clients;
    for (int i = 0; i < topology->servers(); ++i) {
        auto net = std::make_unique<sdx::TNetConnection>();
        net->ServerName = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
        net->Host = settings.serverHost;
        net->Port = quint16(settings.serverPort);
        net->ProgressTimeoutMs = 10000;
        ASSERT_NO_THROW(net->Open());
        clients.push_back(std::move(net));
    }
    const qint64 pid = topology->serverPid(1);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{pid};
    QElapsedTimer clock;
    clock.start();
    for (auto& net : clients) {
        sdx::TServerResult r;
        ASSERT_NO_THROW(r = net->Call(QStringLiteral("getVerbaConsumo"), {}));
        EXPECT_FALSE(r.IsError()) << r.ErrorMessage().toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return topology->balancerState(QStringLiteral("server-1")) == u"DOWN"; },
        sdxtest::kCeilingMs));
    RecordProperty("stopped_server_out_ms", int(clock.elapsed()));
    // From then on every call is answered, on new connections, by the others.
    const int before = countIn(topology->serverLog(2) + topology->serverLog(3), "getVerbaConsumo");
    for (int i = 0; i < 4; ++i) {
        RpcClient client(topology->balancerPort());
        ASSERT_TRUE(client.open());
        EXPECT_TRUE(client.call(QStringLiteral("getVerbaConsumo")).contains("result"));
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return countIn(topology->serverLog(2) + topology->serverLog(3), "getVerbaConsumo") >=
                   before + 4;
        },
        sdxtest::kCeilingMs));
}

// The standby's PostgreSQL stops: its servers say down (their database is gone) and the
// primary's server, the backup, takes the calls; the host opens the primary as its own
// database and its run succeeds.
TEST_F(Faults, AStoppedStandbySendsTheCallsToThePrimarysServer) {
    ASSERT_TRUE(topology->stopStandby()) << topology->error().toStdString();
    struct Restart {
        TopologyRun& topology;
        ~Restart() {
            EXPECT_TRUE(topology.startStandby()) << topology.error().toStdString();
            EXPECT_TRUE(topology.waitBalancer()) << topology.error().toStdString();
        }
    } restart{*topology};
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allStandbyServers(QStringLiteral("DOWN")); },
                                sdxtest::kCeilingMs));
    RecordProperty("standby_servers_out_ms", int(clock.elapsed()));
    const QByteArray reason = agent(topology->healthPort(1));
    EXPECT_TRUE(reason.startsWith("down #Banco de dados indisponível")) << reason.toStdString();

    const int before = countIn(topology->primaryServerLog(), "getArquivo");
    const QJsonObject answer =
        period(topology->balancerPort(), QDate(2024, 2, 1), QDate(2024, 2, 29));
    EXPECT_GT(analytic(answer).size(), 100) << QJsonDocument(answer).toJson().toStdString();

    QTemporaryDir out;
    QProcess host;
    host.start(QStringLiteral(SDX_HOST_PROGRAM), batch(out.filePath("saida")));
    ASSERT_TRUE(host.waitForFinished(sdxtest::kLongCeilingMs));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_EQ(QDir(out.filePath("saida")).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return countIn(topology->primaryServerLog(), "getArquivo") >= before + 2; },
        sdxtest::kCeilingMs));
}

// A server whose database refuses its role (the deployment trusts loopback, so a refused
// login stands for a wrong password) never says it listens; waiting for the database, it
// answers down with the database's reason, round after round.
TEST_F(Faults, ADatabaseThatRefusesTheServerNeverMakesItUp) {
    QSqlDatabase primary = ownerConnection(topology->primaryPort(), "primary");
    scalar(primary, "DROP ROLE IF EXISTS sdx_sem_acesso");
    scalar(primary, "CREATE ROLE sdx_sem_acesso NOLOGIN");
    const QString db = QStringLiteral("host=127.0.0.1 port=%1 dbname=sdx user=sdx_sem_acesso")
                           .arg(topology->standbyPort());
    QProcess refused;
    refused.start(QStringLiteral(SDX_SERVER_PROGRAM),
                  {"--listen", "127.0.0.1:0", "--db", db, "--workers", "1"});
    ASSERT_TRUE(refused.waitForFinished(sdxtest::kCeilingMs));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_FALSE(refused.readAllStandardOutput().contains("listening on"));
    EXPECT_TRUE(refused.readAllStandardError().contains("sdx_sem_acesso"));

    QProcess waiting;
    waiting.start(QStringLiteral(SDX_SERVER_PROGRAM),
                  {"--listen", "127.0.0.1:0", "--db", db, "--workers", "1", "--wait-for-db",
                   "--health-listen", "127.0.0.1:0"});
    quint16 health = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString out = QString::fromUtf8(waiting.peek(4096));
            const qsizetype at = out.indexOf(QStringLiteral("health on 127.0.0.1:"));
            if (at >= 0) health = quint16(out.mid(at + 20).section(u'\n', 0, 0).toUInt());
            return health != 0;
        },
        sdxtest::kCeilingMs));
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (line = agent(health)).startsWith("down #Banco de dados indisponível"); },
        sdxtest::kCeilingMs))
        << line.toStdString();
    EXPECT_TRUE(line.contains("sdx_sem_acesso")) << line.toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(agent(health).startsWith("down #"));
    waiting.terminate();
    ASSERT_TRUE(waiting.waitForFinished(sdxtest::kCeilingMs));
    const QByteArray log = waiting.readAllStandardError();
    EXPECT_EQ(log.count("saúde: down"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("saúde: up")) << log.toStdString();
}

// Replay paused while a till sells: once the lag passes its bound the standby's servers
// drain and refuse a period that reaches into the unreplayed seconds, so the balancer's
// backup, the primary's server, answers with every sale; a closed month is still served by
// the standby.
TEST_F(Faults, PastTheLagBoundTodaysFileComesFromThePrimaryWithEverySale) {
    QSqlDatabase primary = ownerConnection(topology->primaryPort(), "primary");
    QSqlDatabase standby = ownerConnection(topology->standbyPort(), "standby");
    ASSERT_TRUE(topology->pauseReplay()) << topology->error().toStdString();
    struct Undo {
        TopologyRun& topology;
        QSqlDatabase& primary;
        ~Undo() {
            EXPECT_TRUE(topology.resumeReplay());
            scalar(primary, "DELETE FROM ITEMVENDA WHERE NRCUPOM = '888888888'");
            scalar(primary, "DELETE FROM VENDA WHERE NRCUPOM = '888888888'");
        }
    } undo{*topology, primary};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scalar(standby, "SELECT pg_get_wal_replay_pause_state()") == "paused"; },
        sdxtest::kCeilingMs));
    const QDate today = QDate::currentDate();
    scalar(primary,
           "INSERT INTO VENDA (CDFILIAL, CDCAIXA, NRCUPOM, CDTIPORECE, DTVENDA, CDCONSUMIDOR, "
           "CDVERBA, CDLOCAL) SELECT CDFILIAL, CDCAIXA, '888888888', CDTIPORECE, "
           "LOCALTIMESTAMP(0), CDCONSUMIDOR, CDVERBA, CDLOCAL FROM VENDA WHERE CDFILIAL = '0001' "
           "ORDER BY DTVENDA LIMIT 1");
    scalar(primary,
           "INSERT INTO ITEMVENDA (CDFILIAL, CDCAIXA, NRCUPOM, NRSEQITEM, CDPRODUTO, QTVENDIDA, "
           "VRUNIT, VRTOTAL) SELECT V.CDFILIAL, V.CDCAIXA, V.NRCUPOM, 1, P.CDPRODUTO, 1.000, "
           "5.00, 5.00 FROM VENDA V, PRODUTO P WHERE V.NRCUPOM = '888888888' AND "
           "P.CDNVPRODUTO = '3' ORDER BY P.CDPRODUTO LIMIT 1");

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allStandbyServers(QStringLiteral("DRAIN")); },
                                sdxtest::kLongCeilingMs));
    RecordProperty("drained_after_ms", int(clock.elapsed()));
    const QByteArray reason = agent(topology->healthPort(1));
    EXPECT_TRUE(reason.startsWith("up drain #réplica")) << reason.toStdString();

    // Through the balancer: the primary's server, with the new sale.
    const QJsonObject fresh = period(topology->balancerPort(), today, today);
    EXPECT_TRUE(QJsonDocument(analytic(fresh)).toJson().contains("\"888888888\""))
        << QJsonDocument(fresh).toJson().toStdString();
    // Straight to a standby server: the recent period is refused as busy, a closed one served.
    const QJsonObject refused = period(topology->serverPort(1), today, today);
    EXPECT_EQ(refused.value("error").toObject().value("code").toInt(), -32000)
        << QJsonDocument(refused).toJson().toStdString();
    EXPECT_GT(
        analytic(period(topology->serverPort(1), QDate(2024, 2, 1), QDate(2024, 2, 29))).size(),
        100);

    ASSERT_TRUE(topology->resumeReplay());
    EXPECT_TRUE(topology->waitBalancer()) << topology->error().toStdString();
}

// A standby restarted behind an idle primary reports a receive position behind its replay:
// nothing waits to be replayed, so the lag is 0 however old the last transaction is, and its
// servers stay up.
TEST_F(Faults, AfterAStandbyRestartAnIdlePrimaryMeansNoLag) {
    ASSERT_TRUE(topology->stopStandby());
    ASSERT_TRUE(topology->startStandby());
    ASSERT_TRUE(topology->waitBalancer()) << topology->error().toStdString();
    QSqlDatabase primary = ownerConnection(topology->primaryPort(), "primary");
    QSqlDatabase standby = ownerConnection(topology->standbyPort(), "standby");
    // One transaction replayed after the restart, then the primary stays idle past the bound.
    scalar(primary, "SELECT txid_current()");
    const QString lsn = scalar(primary, "SELECT pg_current_wal_lsn()");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return scalar(standby, QStringLiteral("SELECT (pg_last_wal_replay_lsn() >= "
                                                  "'%1'::pg_lsn)::text")
                                       .arg(lsn)) == "true";
        },
        sdxtest::kCeilingMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return scalar(standby, QStringLiteral("SELECT (clock_timestamp() - "
                                                  "pg_last_xact_replay_timestamp() > "
                                                  "interval '%1 seconds')::text")
                                       .arg(kLagBoundS + 2)) == "true";
        },
        sdxtest::kLongCeilingMs));
    for (int i = 1; i <= topology->servers(); ++i) {
        EXPECT_EQ(agent(topology->healthPort(i)), "up ready\n") << "server " << i;
        EXPECT_EQ(topology->balancerState(QStringLiteral("server-%1").arg(i)), u"UP");
    }
    EXPECT_GT(
        analytic(period(topology->serverPort(1), QDate(2024, 2, 1), QDate(2024, 2, 29))).size(),
        100);
    EXPECT_FALSE(topology->serverLog(1).contains("atraso da réplica"));
}

} // namespace

SDX_GTEST_QT_MAIN
