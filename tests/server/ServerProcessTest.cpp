#include "ServerProcess.h"
#include "KnownFixture.h"
#include "RpcClient.h"
#include "TestDatabases.h"

#include "db/DemoData.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

using namespace sdx;
using fixture::RpcClient;
using fixture::ServerProcess;

namespace {

int errorCode(const QJsonObject& answer) { return answer["error"].toObject()["code"].toInt(); }

QString errorText(const QJsonObject& answer) {
    return answer["error"].toObject()["message"].toString();
}

// The server logs a request once its answer has gone out, so a client can read the answer
// before the line is written: the log as soon as it holds `text`, or after ten seconds.
QString logHolding(const ServerProcess& server, const QString& text) {
    QDeadlineTimer deadline(10000);
    QString log = server.log();
    while (!log.contains(text) && !deadline.hasExpired()) {
        QThread::msleep(5);
        log = server.log();
    }
    return log;
}

QByteArray request(int id, const QString& method, const QJsonArray& params) {
    return QJsonDocument(
               QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})
        .toJson(QJsonDocument::Compact);
}

const QJsonArray kMarch =
    fixture::allOf(QStringLiteral("0001"), QStringLiteral("2024-03-01T00:00:00"),
                   QStringLiteral("2024-03-31T00:00:00"));

// The known fixture in a SQLite file, and a bigger one-branch data set whose answer is far
// larger than every buffer between a worker and a client (about 45 MB).
class Served : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture::ensureQtApp();
        known = fixture::TestDatabase::create(db::Engine::Sqlite).release();
        QSqlDatabase db = known->connection();
        fixture::writeKnownFixture(db);
    }
    static void TearDownTestSuite() {
        delete known;
        delete big;
    }
    static const fixture::TestDatabase& bigDatabase() {
        if (!big) {
            big = fixture::TestDatabase::create(db::Engine::Sqlite).release();
            db::DemoOptions o;
            o.branches = 1;
            o.saleLines = 150000;
            o.from = QDate(2024, 1, 1);
            o.to = QDate(2024, 3, 31);
            QSqlDatabase db = big->connection();
            db::buildDemoDatabase(db, o);
        }
        return *big;
    }
    static QStringList knownDb() { return {QStringLiteral("--db"), known->dbArgument()}; }

    static inline fixture::TestDatabase* known = nullptr;
    static inline fixture::TestDatabase* big = nullptr;
};

} // namespace

TEST_F(Served, MalformedRequestsGetErrorsAndTheServerGoesOn) {
    ServerProcess server(knownDb());
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    struct Case {
        const char* line;
        int code;
    };
    const Case cases[] = {
        {"not json at all", -32700},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",", -32700},
        {"\xff\xfe{}", -32700},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":[]}]", -32600},
        {"42", -32600},
        {"{}", -32600},
        {"{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"open\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"open\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"open\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":7,\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":\"x\"}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":{\"name\":\"x\"}}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getVerbaConsumo\",\"params\":[]}", -32002},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"dropTables\",\"params\":[]}", -32601},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":[]}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":[\"Sdx16150.rdmOutro\"]}",
         -32001},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":[\"sdx16150."
         "rdmarqpadraoretorno\"]}",
         -32001},
    };
    for (const Case& c : cases) {
        client.sendLine(c.line);
        const QJsonObject answer = RpcClient::parse(client.readLine());
        EXPECT_EQ(errorCode(answer), c.code) << c.line;
        EXPECT_FALSE(errorText(answer).isEmpty()) << c.line;
    }
    ASSERT_TRUE(client.open());
    const Case opened[] = {
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getArquivo\",\"params\":[\"0001\"]}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getConsumidor\",\"params\":[\"0001\",\"\","
         "\"T\",\"\",1]}",
         -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getConsumidor\",\"params\":[\"0001\",\"{"
         "\\\"a\\\":1}\",\"\",\"\",\"T\"]}",
         -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getConsumidor\",\"params\":[\"0001\",\"["
         "\\\"a\\\"\",\"\",\"\",\"T\"]}",
         -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getConsumidor\",\"params\":[\"0001\",\"[1]\","
         "\"\",\"\",\"T\"]}",
         -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getVerbaConsumo\",\"params\":[\"x\"]}",
         -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getArquivo\",\"params\":[\"0001\",\"\",\"T\","
         "\"\",\"T\",\"\",\"T\",\"\",\"T\",\"\",\"T\",\"\",\"T\",\"2024-02-30T00:00:00\",\"2024-03-"
         "31T00:00:00\"]}",
         -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getArquivo\",\"params\":[\"0001\",\"\",\"T\","
         "\"\",\"T\",\"\",\"T\",\"\",\"T\",\"\",\"T\",\"\",\"T\",\"2024-03-01T00:00:00\",\"31/03/"
         "2024\"]}",
         -32602},
    };
    for (const Case& c : opened) {
        client.sendLine(c.line);
        EXPECT_EQ(errorCode(RpcClient::parse(client.readLine())), c.code) << c.line;
    }
    const QJsonObject lists = client.call(QStringLiteral("getVerbaConsumo"));
    EXPECT_EQ(lists["result"].toObject()["rows"].toArray().size(), 3);
}

TEST_F(Served, AnswersPipelinedAndTrickledRequestsInOrder) {
    ServerProcess server(knownDb());
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    client.sendRaw(request(1, "open", {"Sdx16150.rdmArqPadraoRetorno"}) + '\n' +
                   request(2, "getArquivo", kMarch) + '\n' + request(3, "getLocalConsumo", {}) +
                   '\n');
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(RpcClient::parse(client.readLine())["id"].toInt(), id);

    const QByteArray line = request(4, "getVerbaConsumo", {}) + "\r\n";
    for (char c : line) client.sendRaw(QByteArray(1, c));
    const QJsonObject answer = RpcClient::parse(client.readLine());
    EXPECT_EQ(answer["id"].toInt(), 4);
    EXPECT_EQ(answer["result"].toObject()["rows"].toArray().size(), 3);
}

// Far more answers than the socket buffers hold, with nobody reading: the server stops
// reading the client until it takes them, and then goes on without losing a line.
TEST_F(Served, AClientThatDoesNotReadIsHeldBackNotDropped) {
    ServerProcess server(knownDb());
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    const int lines = 100000;
    QByteArray flood;
    for (int i = 0; i < lines; ++i) flood += "x\n";
    client.sendRaw(flood);
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = client.readLine();
        ASSERT_TRUE(line.contains("-32700")) << "answer " << i << ": " << line.toStdString();
    }
    ASSERT_TRUE(client.open());
    EXPECT_EQ(client.call(QStringLiteral("getVerbaConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              3);
}

TEST_F(Served, RequestsOverTheSizeLimitAreRefusedAndCloseTheConnection) {
    ServerProcess server(knownDb() + QStringList{"--max-request-bytes", "1024"});
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());

    QByteArray atLimit = request(7, "getVerbaConsumo", {});
    atLimit.chop(1);
    atLimit += ",\"pad\":\"\"}";
    atLimit.insert(atLimit.size() - 2, QByteArray(1024 - atLimit.size(), 'x'));
    ASSERT_EQ(atLimit.size(), 1024);
    client.sendLine(atLimit);
    EXPECT_EQ(RpcClient::parse(client.readLine())["id"].toInt(), 7);

    // No LF ever comes: the server must not wait for one.
    client.sendRaw(QByteArray(4000, 'x'));
    const QJsonObject refused = RpcClient::parse(client.readLine());
    EXPECT_EQ(errorCode(refused), -32003);
    EXPECT_TRUE(errorText(refused).contains(QStringLiteral("1024")));
    EXPECT_TRUE(client.waitClosed());

    RpcClient next(server.port());
    EXPECT_TRUE(next.open()) << "the server goes on";
}

TEST_F(Served, SlowAndIdleClientsAreCutOff) {
    ServerProcess server(knownDb() +
                         QStringList{"--request-deadline-ms", "300", "--idle-timeout-ms", "500"});
    ASSERT_TRUE(server.started());
    RpcClient trickling(server.port());
    trickling.sendRaw("{\"jsonrpc\":\"2.0\",");
    const QJsonObject cut = RpcClient::parse(trickling.readLine());
    EXPECT_EQ(errorCode(cut), -32600);
    EXPECT_TRUE(errorText(cut).startsWith(QStringLiteral("Requisição incompleta")));
    EXPECT_TRUE(trickling.waitClosed());

    RpcClient idle(server.port());
    ASSERT_TRUE(idle.open());
    EXPECT_TRUE(idle.waitClosed());
}

TEST_F(Served, ConnectionsPastTheCapHearTheServerIsBusy) {
    ServerProcess server(knownDb() + QStringList{"--max-connections", "2"});
    ASSERT_TRUE(server.started());
    auto first = std::make_unique<RpcClient>(server.port());
    RpcClient second(server.port());
    ASSERT_TRUE(first->open());
    ASSERT_TRUE(second.open());

    RpcClient third(server.port());
    const QJsonObject busy = RpcClient::parse(third.readLine());
    EXPECT_EQ(errorCode(busy), -32000);
    EXPECT_TRUE(errorText(busy).startsWith(QStringLiteral("Servidor ocupado:")));
    EXPECT_TRUE(third.waitClosed());
    EXPECT_EQ(second.call(QStringLiteral("getLocalConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              2);

    // Once a client leaves, a new one gets in (after the server has seen it leave).
    first.reset();
    bool admitted = false;
    for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
        RpcClient again(server.port());
        admitted = again.open();
    }
    EXPECT_TRUE(admitted);
}

// One worker, room for one queued request. A client that stops reading a huge answer
// holds the worker; of two more requests one waits and one hears "busy". When the slow
// client drops mid-answer, its work stops and the waiting request is answered.
TEST_F(Served, FullQueueIsBusyAndADroppedClientFreesTheWorker) {
    ServerProcess server(
        {"--db", bigDatabase().dbArgument(), "--workers", "1", "--max-queue", "1"});
    ASSERT_TRUE(server.started());
    RpcClient slow(server.port());
    ASSERT_TRUE(slow.open());
    slow.sendLine(request(9, "getArquivo",
                          fixture::allOf("0001", "2024-01-01T00:00:00", "2024-03-31T00:00:00")));
    ASSERT_FALSE(slow.readSome().isEmpty()) << "the answer has started";

    RpcClient a(server.port()), b(server.port());
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    a.sendLine(request(1, "getVerbaConsumo", {}));
    b.sendLine(request(1, "getVerbaConsumo", {}));
    // Whichever came second is refused at once; the other waits for the worker.
    QJsonObject refused;
    RpcClient* waiting = nullptr;
    for (int i = 0; i < 200 && !waiting; ++i) {
        for (auto [mine, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            const QByteArray line = mine->readLine(50);
            if (!line.isEmpty()) {
                refused = RpcClient::parse(line);
                waiting = other;
                break;
            }
        }
    }
    ASSERT_TRUE(waiting);
    EXPECT_EQ(errorCode(refused), -32000);
    EXPECT_TRUE(errorText(refused).startsWith(QStringLiteral("Servidor ocupado:")));

    slow.close();
    const QJsonObject answer = RpcClient::parse(waiting->readLine());
    EXPECT_EQ(answer["result"].toObject()["rows"].toArray().size(), 6);
    RpcClient* retry = waiting == &a ? &b : &a;
    EXPECT_EQ(retry->call(QStringLiteral("getLocalConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              5);
    EXPECT_TRUE(server.log().contains(QStringLiteral("getArquivo rows=0")))
        << server.log().toStdString();
    EXPECT_TRUE(server.log().contains(QStringLiteral("cancelada")));
}

TEST_F(Served, DatabaseAwayGivesErrorsUntilItComesBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("later.db"));
    ServerProcess server({"--db", path, "--workers", "1"});
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    const QJsonObject away = client.call(QStringLiteral("getVerbaConsumo"));
    EXPECT_EQ(errorCode(away), -32004);
    EXPECT_TRUE(
        errorText(away).startsWith(QStringLiteral("Banco de dados indisponível ou com falha: ")));

    ASSERT_TRUE(QFile::copy(known->target().sqlitePath, path));
    EXPECT_EQ(client.call(QStringLiteral("getVerbaConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              3);
}

TEST_F(Served, LogsOneLinePerRequestWithoutThePassword) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDX_DB_PASSWORD"), QStringLiteral("segredo-16150"));
    ServerProcess server(knownDb(), environment);
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    client.call(QStringLiteral("getArquivo"), kMarch);
    client.call(QStringLiteral("getArquivo"), {"0001"});
    client.call(QStringLiteral("getVerbaConsumo"));
    // Read while the client stays connected: the worker's end of an answer can reach the
    // connection after the client has read the answer, and a client gone by then is logged
    // as a cancelled request.
    const QString log = logHolding(server, QStringLiteral("getVerbaConsumo rows=3"));
    EXPECT_TRUE(log.contains(
        QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:\\d+ getArquivo rows=8 ms=\\d+\n"))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QRegularExpression(QStringLiteral("getArquivo rows=0 ms=\\d+ error=-32602\n"))));
    EXPECT_TRUE(log.contains(QStringLiteral("getVerbaConsumo rows=3"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("segredo-16150")));
}

TEST_F(Served, ServesPostgres) {
    auto database = fixture::TestDatabase::create(db::Engine::Postgres);
    if (!database) GTEST_SKIP() << "PostgreSQL not available (SDX_TEST_PG_*)";
    QSqlDatabase db = database->connection();
    fixture::writeKnownFixture(db);
    ServerProcess server({"--db", database->dbArgument(), "--workers", "2"});
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    const QJsonArray result = client.call(QStringLiteral("getArquivo"), kMarch)["result"].toArray();
    EXPECT_EQ(result[0].toObject()["rows"].toArray().size(), 8);
    EXPECT_EQ(result[1].toObject()["rows"].toArray().size(), 5);
}

// The server's PostgreSQL session is ended under it (as a database restart would): the next
// call still gets its answer, on a new connection.
TEST_F(Served, ReconnectsWhenPostgresDropsItsSession) {
    auto database = fixture::TestDatabase::create(db::Engine::Postgres);
    if (!database) GTEST_SKIP() << "PostgreSQL not available (SDX_TEST_PG_*)";
    QSqlDatabase db = database->connection();
    fixture::writeKnownFixture(db);
    const QString tag = QStringLiteral("sdx-reconnect-%1").arg(QCoreApplication::applicationPid());
    ServerProcess server({"--db",
                          database->dbArgument() + QStringLiteral(" application_name=") + tag,
                          "--workers", "1"});
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.call(QStringLiteral("getVerbaConsumo")).contains(QLatin1String("result")));

    QSqlQuery end(db);
    end.prepare(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                               "WHERE application_name = ?"));
    end.addBindValue(tag);
    ASSERT_TRUE(end.exec() && end.next());
    ASSERT_EQ(end.value(0).toInt(), 1);

    const QJsonObject answer = client.call(QStringLiteral("getVerbaConsumo"));
    EXPECT_EQ(answer["result"].toObject()["rows"].toArray().size(), 3)
        << errorText(answer).toStdString();
}

TEST(ServerOptions, BadCommandLinesAreRefused) {
    fixture::ensureQtApp();
    for (const QStringList& args :
         {QStringList{"--listen", "127.0.0.1"}, QStringList{"--listen", "nowhere:1"},
          QStringList{"--workers", "0", "--db", "x.db"}, QStringList{"--db", "host=x password=y"},
          QStringList{}}) {
        QProcess process;
        process.start(QStringLiteral(SDX_SERVER_PATH), args);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}
