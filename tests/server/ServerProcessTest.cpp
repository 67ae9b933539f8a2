#include "ServerProcess.h"
#include "KnownFixture.h"
#include "RpcClient.h"
#include "TestDatabases.h"

#include "db/DemoData.h"
#include "db/FirebirdFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sdx;
using fixture::errorCode;
using fixture::errorText;
using fixture::logHolding;
using fixture::RpcClient;
using fixture::ServerProcess;

namespace {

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
        const char* text = nullptr; // the error's text, where a row checks it
    };
    const Case cases[] = {
        {"not json at all", -32700},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",", -32700},
        {"\xff\xfe{}", -32700},
        // Not JSON: unknown escapes, a number cut after its point, two values in a row.
        {"{\"jsonrpc\":\"2.0\",\"id\":\"\\x41\",\"method\":\"open\",\"params\":[]}", -32700},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"a\\q\",\"method\":\"open\",\"params\":[]}", -32700},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":[1.]}", -32700},
        {"1,2", -32700},
        {"{\"a\":1},{\"b\":2}", -32700},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":[]}]", -32600},
        {"42", -32600},
        {"{}", -32600},
        {"{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"open\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"open\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"open\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":7,\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":\"x\"}", -32600},
        // A number out of a double's range is refused with the text that is not JSON.
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"open\",\"params\":[1e400]}", -32700},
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
        // Text that is not JSON has no id that could be read.
        if (c.code == -32700) {
            EXPECT_TRUE(answer["id"].isNull()) << c.line;
        }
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
        // A branch code has four characters at most, in both calls that take one.
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getArquivo\",\"params\":[\"00001\",\"\",\"T\","
         "\"\",\"T\",\"\",\"T\",\"\",\"T\",\"\",\"T\",\"\",\"T\",\"2024-03-01T00:00:00\",\"2024-03-"
         "31T00:00:00\"]}",
         -32602,
         "getArquivo: o argumento 1 (filial) tem 5 caracteres, e o código tem no máximo 4."},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getConsumidor\",\"params\":[\"00001\",\"\","
         "\"T\",\"\",\"T\"]}",
         -32602,
         "getConsumidor: o argumento 1 (filial) tem 5 caracteres, e o código tem no máximo 4."},
    };
    for (const Case& c : opened) {
        client.sendLine(c.line);
        const QJsonObject answer = RpcClient::parse(client.readLine());
        EXPECT_EQ(errorCode(answer), c.code) << c.line;
        if (c.text) {
            EXPECT_EQ(errorText(answer).toStdString(), c.text) << c.line;
        }
    }
    const QJsonObject lists = client.call(QStringLiteral("getVerbaConsumo"));
    EXPECT_EQ(lists["result"].toObject()["rows"].toArray().size(), 3);
}

TEST_F(Served, AnswersPipelinedAndTrickledRequestsInOrder) {
    ServerProcess server(knownDb());
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    // A long line (parsed off the network thread) keeps its place among short ones.
    QByteArray padded = request(3, "getLocalConsumo", {});
    padded.insert(padded.size() - 1, ",\"pad\":\"" + QByteArray(64 * 1024, 'x') + '"');
    client.sendRaw(request(1, "open", {"Sdx16150.rdmArqPadraoRetorno"}) + '\n' +
                   request(2, "getArquivo", kMarch) + '\n' + padded + '\n' +
                   request(4, "getLocalConsumo", {}) + '\n');
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(RpcClient::parse(client.readLine())["id"].toInt(), id);

    const QByteArray line = request(5, "getVerbaConsumo", {}) + "\r\n";
    for (char c : line) client.sendRaw(QByteArray(1, c));
    const QJsonObject answer = RpcClient::parse(client.readLine());
    EXPECT_EQ(answer["id"].toInt(), 5);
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

// The request deadline is each line's own: a client that keeps sending lines, each cut across
// two sends, is not cut off however long the stream goes on, while a line left partial is. A
// second client's partial line is the clock: once it is cut, the stream has lasted longer
// than a deadline. Each send of the stream comes far within one (3 s) on a busy machine.
TEST_F(Served, EachLineOfAStreamHasADeadlineOfItsOwn) {
    ServerProcess server(knownDb() + QStringList{"--request-deadline-ms", "3000"});
    ASSERT_TRUE(server.started());
    RpcClient stream(server.port());
    stream.sendRaw("x\nx");
    ASSERT_EQ(errorCode(RpcClient::parse(stream.readLine())), -32700);
    RpcClient clock(server.port());
    clock.sendRaw("{");
    QByteArray cut;
    int lines = 1;
    for (QDeadlineTimer deadline(sdxtest::kCeilingMs); cut.isEmpty() && !deadline.hasExpired();) {
        stream.sendRaw("\nx");
        const QJsonObject answer = RpcClient::parse(stream.readLine());
        ASSERT_EQ(errorCode(answer), -32700)
            << "line " << lines << ": " << errorText(answer).toStdString();
        ++lines;
        cut = clock.readLine(1);
    }
    EXPECT_EQ(errorCode(RpcClient::parse(cut)), -32600);
    EXPECT_TRUE(clock.waitClosed());
    stream.sendRaw("\n");
    EXPECT_EQ(errorCode(RpcClient::parse(stream.readLine())), -32700);
    EXPECT_TRUE(stream.open());
}

// A connection that never sends a request does not keep its slot.
TEST_F(Served, SilentConnectionsAreClosed) {
    ServerProcess server(knownDb() + QStringList{"--first-request-ms", "300"});
    ASSERT_TRUE(server.started());
    RpcClient silent(server.port());
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(server.log().contains(QStringLiteral("conexão sem requisição no prazo")));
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

    // The cap per address: 127.0.0.1 may hold one connection.
    {
        ServerProcess perPeer(knownDb() + QStringList{"--max-connections-per-peer", "1"});
        ASSERT_TRUE(perPeer.started());
        RpcClient one(perPeer.port());
        ASSERT_TRUE(one.open());
        RpcClient two(perPeer.port());
        const QJsonObject refused = RpcClient::parse(two.readLine());
        EXPECT_EQ(errorCode(refused), -32000);
        EXPECT_TRUE(errorText(refused).contains(QStringLiteral("por endereço")));
    }

    // Once a client leaves, a new one gets in (after the server has seen it leave).
    first.reset();
    EXPECT_TRUE(sdxtest::waitUntil([&] { return RpcClient(server.port()).open(); }));
}

// One worker, room for one queued request. A client that stops reading a huge answer
// holds the worker, and once the worker waits for it, a second such client holds the spare
// that stands in for it; of two more requests one waits and one hears "busy". When the
// first slow client drops mid-answer, its work stops and the waiting request is answered.
// No stall timeout: the slow clients hold on for as long as the test takes.
TEST_F(Served, FullQueueIsBusyAndADroppedClientFreesTheWorker) {
    ServerProcess server({"--db", bigDatabase().dbArgument(), "--workers", "1", "--max-queue", "1",
                          "--answer-stall-ms", "0"});
    ASSERT_TRUE(server.started());
    // Each connects just before its first request, which a new connection must send soon.
    std::unique_ptr<RpcClient> slowClients[2];
    for (auto& client : slowClients) {
        client = std::make_unique<RpcClient>(server.port());
        ASSERT_TRUE(client->open());
        client->sendLine(request(
            9, "getArquivo", fixture::allOf("0001", "2024-01-01T00:00:00", "2024-03-31T00:00:00")));
        ASSERT_FALSE(client->readSome().isEmpty()) << "the answer has started";
    }
    RpcClient& slow = *slowClients[0];

    RpcClient a(server.port()), b(server.port());
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    // Months, not lists: the lists have a thread of their own, which would serve both.
    const QJsonArray emptyMonth =
        fixture::allOf("0001", "2030-01-01T00:00:00", "2030-01-31T00:00:00");
    a.sendLine(request(1, "getArquivo", emptyMonth));
    b.sendLine(request(1, "getArquivo", emptyMonth));
    // Whichever came second is refused at once; the other waits for the worker, which waits
    // for the slow client to read (the one spare stands in for the other slow client). Each
    // client is asked in turn for a moment until the refusal comes.
    QJsonObject refused;
    QByteArray served;
    RpcClient* waiting = nullptr;
    for (QDeadlineTimer deadline(sdxtest::kCeilingMs); !waiting && !deadline.hasExpired();) {
        for (auto [mine, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            const QByteArray line = mine->readLine(50);
            if (line.isEmpty()) continue;
            if (errorCode(RpcClient::parse(line)) == 0) {
                served = line;
                continue;
            }
            refused = RpcClient::parse(line);
            waiting = other;
            break;
        }
    }
    ASSERT_TRUE(waiting);
    EXPECT_EQ(errorCode(refused), -32000);
    EXPECT_TRUE(errorText(refused).startsWith(QStringLiteral("Servidor ocupado:")));

    slow.close();
    const QJsonObject answer = RpcClient::parse(served.isEmpty() ? waiting->readLine() : served);
    const QJsonArray packets = answer["result"].toArray();
    ASSERT_EQ(packets.size(), 2) << errorText(answer).toStdString();
    EXPECT_TRUE(packets[0].toObject()["rows"].toArray().isEmpty());
    RpcClient* retry = waiting == &a ? &b : &a;
    EXPECT_EQ(retry->call(QStringLiteral("getLocalConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              5);
    // The slow call's line comes once its worker has seen the client go.
    const QString log = logHolding(server, QStringLiteral("getArquivo"));
    EXPECT_TRUE(log.contains(QStringLiteral("getArquivo rows=0"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("cancelada")));
}

// What HAProxy's agent-check reads from a health port: one line, then the server closes.
QByteArray agentAnswer(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray answer;
    sdxtest::waitUntil([&] {
        QCoreApplication::processEvents();
        socket.waitForReadyRead(10);
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return answer;
}

// The body of GET /metrics on a port; empty when it cannot be read.
QByteArray scrape(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(sdxtest::kCeilingMs)) return {};
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray data;
    qsizetype bodyStart = -1;
    qint64 length = -1;
    while (socket.waitForReadyRead(sdxtest::kCeilingMs) || socket.bytesAvailable()) {
        data += socket.readAll();
        if (bodyStart < 0 && (bodyStart = data.indexOf("\r\n\r\n")) >= 0) {
            bodyStart += 4;
            static const QRegularExpression lengthHeader(
                QStringLiteral("\r\ncontent-length: *(\\d+)"),
                QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m =
                lengthHeader.match(QString::fromLatin1(data.left(bodyStart)));
            if (m.hasMatch()) length = m.captured(1).toLongLong();
        }
        if (bodyStart >= 0 && length >= 0 && data.size() - bodyStart >= length) break;
    }
    if (bodyStart < 0 || !data.startsWith("HTTP/1.1 200")) return {};
    return data.mid(bodyStart);
}

// Every sample of a scrape, by its series ("name{labels}"), comments left out.
QMap<QString, double> samples(const QByteArray& text) {
    QMap<QString, double> values;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype space = line.lastIndexOf(' ');
        values.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1).toDouble());
    }
    return values;
}

TEST(ServerStart, RefusesADatabaseItCannotUse) {
    fixture::ensureQtApp();
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    const struct {
        const char* name;
        QString db;
        QString reason;
    } cases[] = {
        {"missing file", dir.filePath(QStringLiteral("missing.db")),
         QStringLiteral("Banco de dados SQLite não encontrado")},
        {"folder", dir.path(), QStringLiteral("é uma pasta, não um banco de dados SQLite")},
        {"not a database", text.fileName(), QStringLiteral("file is not a database")},
        {"PostgreSQL unreachable", QStringLiteral("host=127.0.0.1 port=1 dbname=x user=y"),
         QStringLiteral("Não foi possível abrir o banco de dados (PostgreSQL")},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.start(QStringLiteral(SDX_SERVER_PATH),
                      {"--listen", "127.0.0.1:0", "--db", c.db, "--workers", "1"});
        ASSERT_TRUE(process.waitForFinished(sdxtest::kCeilingMs)) << c.name;
        EXPECT_EQ(process.exitCode(), 1) << c.name;
        EXPECT_FALSE(process.readAllStandardOutput().contains("listening on")) << c.name;
        const QString error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(error.contains(c.reason)) << c.name << ": " << error.toStdString();
        // One line for the reason, whatever the driver's text spans.
        for (const QString& line : error.trimmed().split(u'\n'))
            EXPECT_TRUE(line.startsWith(QStringLiteral("sdx16150-server: ")))
                << c.name << ": " << line.toStdString();
    }
}

TEST_F(Served, WaitingForTheDatabaseIsDownUntilItComesBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("later.db"));
    ServerProcess server(
        {"--db", path, "--workers", "1", "--wait-for-db", "--health-listen", "127.0.0.1:0"});
    ASSERT_TRUE(server.started());
    const quint16 health = server.printedPort(QStringLiteral("health"));
    ASSERT_NE(health, 0);
    QByteArray answer;
    EXPECT_TRUE(sdxtest::waitUntil([&] {
        answer = agentAnswer(health);
        return answer.startsWith("down #Banco de dados indisponível");
    })) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("\n"));
    EXPECT_EQ(answer.count('\n'), 1);
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    const QJsonObject away = client.call(QStringLiteral("getVerbaConsumo"));
    EXPECT_EQ(errorCode(away), -32004);
    EXPECT_TRUE(
        errorText(away).startsWith(QStringLiteral("Banco de dados indisponível ou com falha")))
        << errorText(away).toStdString();

    ASSERT_TRUE(QFile::copy(known->target().sqlitePath, path));
    EXPECT_TRUE(sdxtest::waitUntil([&] { return agentAnswer(health) == "up ready\n"; }));
    EXPECT_EQ(client.call(QStringLiteral("getVerbaConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              3);
    // The reason is logged once, not once a round.
    const QString log = server.log();
    EXPECT_EQ(log.count(QStringLiteral("saúde: down")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("saúde: up")), 1) << log.toStdString();
}

// Scrapes before and after a few calls, one of them failing and one connection refused: the
// counters move by exactly those, and promtool accepts the text.
TEST_F(Served, MetricsCountExactlyTheCallsMade) {
    ServerProcess server(knownDb() + QStringList{"--max-connections", "1", "--metrics-listen",
                                                 "127.0.0.1:0", "--workers", "1"});
    ASSERT_TRUE(server.started());
    const quint16 metrics = server.printedPort(QStringLiteral("metrics"));
    ASSERT_NE(metrics, 0);
    const QMap<QString, double> before = samples(scrape(metrics));
    ASSERT_FALSE(before.isEmpty());

    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    EXPECT_TRUE(client.call(QStringLiteral("getVerbaConsumo")).contains("result"));
    EXPECT_EQ(errorCode(client.call(QStringLiteral("getArquivo"), {"0001"})), -32602);
    RpcClient refused(server.port()); // over the cap of one connection
    EXPECT_EQ(errorCode(RpcClient::parse(refused.readLine())), -32000);

    const QMap<QString, double> expected = {
        {"sdx_calls_total{method=\"open\",outcome=\"ok\"}", 1},
        {"sdx_calls_total{method=\"getVerbaConsumo\",outcome=\"ok\"}", 1},
        {"sdx_calls_total{method=\"getArquivo\",outcome=\"invalid_params\"}", 1},
        {"sdx_call_duration_seconds_count{method=\"open\"}", 1},
        {"sdx_call_duration_seconds_count{method=\"getVerbaConsumo\"}", 1},
        {"sdx_call_duration_seconds_count{method=\"getArquivo\"}", 1},
        {"sdx_call_duration_seconds_bucket{method=\"getVerbaConsumo\",le=\"+Inf\"}", 1},
        {"sdx_rows_sent_total{method=\"getVerbaConsumo\"}", 3},
        {"sdx_connections_refused_total", 1},
    };
    QByteArray text;
    QMap<QString, double> after;
    // A call is counted once its answer is out, a moment after the client read it.
    ASSERT_TRUE(sdxtest::waitUntil([&] {
        text = scrape(metrics);
        after = samples(text);
        return after.value("sdx_connections_refused_total") >= 1 &&
               after.value("sdx_calls_total{method=\"getArquivo\",outcome=\"invalid_params\"}") >=
                   1;
    })) << text.toStdString();
    for (auto it = after.begin(); it != after.end(); ++it) {
        const QString& series = it.key();
        const double moved = it.value() - before.value(series);
        const bool counted = series.startsWith("sdx_calls_total") ||
                             series.startsWith("sdx_rows_sent") || series.endsWith("_count") ||
                             series.startsWith("sdx_connections_refused");
        if (expected.contains(series)) {
            EXPECT_EQ(moved, expected.value(series)) << series.toStdString();
        } else if (counted) {
            EXPECT_EQ(moved, 0) << series.toStdString();
        }
    }
    EXPECT_GT(after.value("sdx_answer_bytes_total"), before.value("sdx_answer_bytes_total"));
    EXPECT_EQ(after.value("sdx_connections_open"), 1);
    EXPECT_EQ(after.value("sdx_health{state=\"up\"}"), 1);
    EXPECT_EQ(after.value("sdx_replica_lag_seconds"), 0);

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    ASSERT_FALSE(promtool.isEmpty()) << "promtool is missing (scripts/bootstrap installs it)";
    QProcess check;
    check.start(promtool, {"check", "metrics"});
    ASSERT_TRUE(check.waitForStarted(sdxtest::kCeilingMs));
    check.write(text);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(sdxtest::kCeilingMs));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST_F(Served, HealthSaysDrainWhileShuttingDown) {
    ServerProcess server({"--db", bigDatabase().dbArgument(), "--workers", "1", "--drain-ms",
                          "60000", "--health-listen", "127.0.0.1:0"});
    ASSERT_TRUE(server.started());
    const quint16 health = server.printedPort(QStringLiteral("health"));
    EXPECT_EQ(agentAnswer(health), "up ready\n");
    // A client that does not read holds its answer, and so the drain, open.
    QTcpSocket slow;
    slow.setReadBufferSize(4096);
    slow.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(slow.waitForConnected(sdxtest::kCeilingMs));
    slow.write(request(1, "open", {"Sdx16150.rdmArqPadraoRetorno"}) + '\n' +
               request(2, "getArquivo",
                       fixture::allOf(QStringLiteral("0001"), QStringLiteral("2024-01-01T00:00:00"),
                                      QStringLiteral("2024-03-31T00:00:00"))) +
               '\n');
    ASSERT_TRUE(slow.waitForBytesWritten(sdxtest::kCeilingMs));
    // The month's answer has started: more than the open's answer fills the read buffer.
    ASSERT_TRUE(sdxtest::waitUntil([&] {
        slow.waitForReadyRead(10);
        return slow.bytesAvailable() >= 4096;
    }));
    server.terminate();
    QByteArray answer;
    EXPECT_TRUE(sdxtest::waitUntil([&] {
        answer = agentAnswer(health);
        return answer.startsWith("up drain #");
    })) << answer.toStdString();
    EXPECT_EQ(answer, "up drain #desligando\n");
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
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("127\\.0\\.0\\.1:\\d+ identity=- getArquivo rows=8 ms=\\d+\n"))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QRegularExpression(QStringLiteral("getArquivo rows=0 ms=\\d+ error=-32602\n"))));
    EXPECT_TRUE(log.contains(QStringLiteral("getVerbaConsumo rows=3"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("segredo-16150")));
}

// A method name that carries a newline, NUL and ESC stays on its one escaped log line.
TEST_F(Served, ControlCharactersInAMethodNameStayOnOneLogLine) {
    ServerProcess server(knownDb());
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    client.sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\\n2024-01-01T00:00:00.000 "
                    "127.0.0.1:1 getArquivo rows=1\\u0000\\u001b[2J\",\"params\":[]}");
    EXPECT_EQ(errorCode(RpcClient::parse(client.readLine())), -32601);
    client.close();
    const QString log = server.log();
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("getArquivo")).size(), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(
        " x\\n2024-01-01T00:00:00.000 127.0.0.1:1 getArquivo rows=1\\x00\\x1b[2J rows=0 ")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QChar(0)));
}

TEST_F(Served, ServesPostgres) {
    auto database = fixture::TestDatabase::create(db::Engine::Postgres);
    if (!database) SDX_ENGINE_MISSING_GTEST("PostgreSQL not available (SDX_TEST_PG_*)");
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
    if (!database) SDX_ENGINE_MISSING_GTEST("PostgreSQL not available (SDX_TEST_PG_*)");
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
    // The worker's, and the list thread's too when the health probe held the worker as the
    // list came: every session the server has is ended.
    ASSERT_GE(end.value(0).toInt(), 1);

    const QJsonObject answer = client.call(QStringLiteral("getVerbaConsumo"));
    EXPECT_EQ(answer["result"].toObject()["rows"].toArray().size(), 3)
        << errorText(answer).toStdString();
}

// As many clients as workers start big answers and stop reading (three answers, more than
// the kernel's buffers take). A new client is served at once, by a spare standing in for a
// waiting worker (even with no stall timeout); with one, each stalled answer ends, frees its
// worker and closes its connection.
TEST_F(Served, ClientsThatStopReadingDoNotHoldTheWorkers) {
    for (const char* stallMs : {"0", "500"}) {
        ServerProcess server(
            {"--db", bigDatabase().dbArgument(), "--workers", "2", "--answer-stall-ms", stallMs});
        ASSERT_TRUE(server.started());
        std::vector<std::unique_ptr<RpcClient>> stalled;
        for (int i = 0; i < 2; ++i) {
            stalled.push_back(std::make_unique<RpcClient>(server.port()));
            ASSERT_TRUE(stalled.back()->open());
            const QByteArray big =
                request(9, "getArquivo",
                        fixture::allOf("0001", "2024-01-01T00:00:00", "2024-03-31T00:00:00"));
            stalled.back()->sendRaw(big + '\n' + big + '\n' + big + '\n');
            ASSERT_FALSE(stalled.back()->readSome().isEmpty()) << "the answer has started";
        }
        RpcClient fresh(server.port());
        ASSERT_TRUE(fresh.open());
        EXPECT_EQ(fresh.call(QStringLiteral("getVerbaConsumo"))["result"]
                      .toObject()["rows"]
                      .toArray()
                      .size(),
                  6)
            << "stall " << stallMs;
        if (QByteArray(stallMs) == "0") continue;
        const QString log = logHolding(server, QStringLiteral("resposta parada"), 2);
        EXPECT_EQ(log.count(QStringLiteral("resposta parada")), 2) << log.toStdString();
        // The server has closed them; each ends for its client once it has read what the
        // kernel still held of the answer, megabytes that take a while on a busy machine.
        for (auto& client : stalled) EXPECT_TRUE(client->waitClosed());
    }
}

// A key longer than any code is refused before any work is queued.
TEST_F(Served, AKeyLongerThanItsColumnIsRefused) {
    ServerProcess server(knownDb());
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    QJsonArray params = kMarch;
    params[11] = QString::fromLatin1(
        QJsonDocument(QJsonArray{QString(1000000, u'9')}).toJson(QJsonDocument::Compact));
    params[12] = QString();
    const QJsonObject refused = client.call(QStringLiteral("getArquivo"), params);
    EXPECT_EQ(errorCode(refused), -32602);
    EXPECT_EQ(errorText(refused),
              QStringLiteral("getArquivo: o argumento 12 (produtos) não é uma lista de chaves "
                             "válida: a chave 1 tem 1000000 caracteres, e nenhuma chave passa "
                             "de 10."));
    EXPECT_EQ(client.call(QStringLiteral("getArquivo"), kMarch)["result"]
                  .toArray()[0]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              8);
}

// The sale lines behind a view whose statement runs for minutes without a row: only an
// interrupt frees the worker.
class SlowStatement : public ::testing::TestWithParam<db::Engine> {
protected:
    void SetUp() override {
        fixture::ensureQtApp();
        database = fixture::TestDatabase::create(GetParam());
        if (!database) SDX_ENGINE_MISSING_GTEST("PostgreSQL not available (SDX_TEST_PG_*)");
        QSqlDatabase db = database->connection();
        fixture::writeKnownFixture(db);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("ALTER TABLE ITEMVENDA RENAME TO ITEMVENDA_T")));
        const QString slow =
            GetParam() == db::Engine::Sqlite
                ? QStringLiteral("(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                                 "n WHERE i < 4000000000) SELECT COUNT(*) FROM n) < 0")
                : QStringLiteral("(SELECT 1 FROM pg_sleep(600)) = 0");
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE VIEW ITEMVENDA AS SELECT T.* FROM ITEMVENDA_T T WHERE %1")
                       .arg(slow)))
            << q.lastError().text().toStdString();
    }
    std::unique_ptr<fixture::TestDatabase> database;
};

TEST_P(SlowStatement, DeadlineAndADepartedClientFreeTheWorker) {
    {
        // The deadline is far longer than the call after the cut one (a new database
        // connection and two rows) takes on a busy machine.
        ServerProcess server(
            {"--db", database->dbArgument(), "--workers", "1", "--statement-deadline-ms", "3000"});
        ASSERT_TRUE(server.started());
        RpcClient client(server.port());
        ASSERT_TRUE(client.open());
        const QJsonObject late = client.call(QStringLiteral("getArquivo"), kMarch);
        EXPECT_EQ(errorCode(late), -32000);
        EXPECT_TRUE(errorText(late).contains(QStringLiteral("passou do prazo de 3000 ms")))
            << errorText(late).toStdString();
        EXPECT_EQ(client.call(QStringLiteral("getLocalConsumo"))["result"]
                      .toObject()["rows"]
                      .toArray()
                      .size(),
                  2);
    }
    ServerProcess server({"--db", database->dbArgument(), "--workers", "1"});
    ASSERT_TRUE(server.started());
    {
        RpcClient leaving(server.port());
        ASSERT_TRUE(leaving.open());
        leaving.sendLine(request(5, "getArquivo", kMarch));
    }
    RpcClient next(server.port());
    ASSERT_TRUE(next.open());
    EXPECT_EQ(
        next.call(QStringLiteral("getLocalConsumo"))["result"].toObject()["rows"].toArray().size(),
        2);
    EXPECT_TRUE(server.log().contains(QStringLiteral("getArquivo rows=0 ms=")));
    EXPECT_TRUE(server.log().contains(QStringLiteral("cancelada: o cliente desconectou")));
}

INSTANTIATE_TEST_SUITE_P(Engines, SlowStatement,
                         ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         [](const auto& info) {
                             return info.param == db::Engine::Sqlite ? "SQLite" : "PostgreSQL";
                         });

// SIGTERM with answers under way: the one being read finishes whole and the request behind
// it hears the server is busy, idle connections close, and the server exits 0 once the last
// answer is out, long before its drain time (as long as the ceiling, so that no machine is
// too slow to finish the answer). An answer nobody reads is cut at the drain deadline, which
// can then be short, and the server exits 0. Both answers are far larger than every buffer
// on their way: each is still under way when the signal comes.
TEST_F(Served, SigtermDrainsAnswersInProgress) {
    const QByteArray big = request(
        9, "getArquivo", fixture::allOf("0001", "2024-01-01T00:00:00", "2024-03-31T00:00:00"));
    {
        ServerProcess server({"--db", bigDatabase().dbArgument(), "--workers", "2", "--drain-ms",
                              QString::number(sdxtest::kCeilingMs), "--answer-stall-ms", "0"});
        ASSERT_TRUE(server.started());
        RpcClient reading(server.port()), idle(server.port());
        ASSERT_TRUE(reading.open());
        ASSERT_TRUE(idle.open());
        reading.sendRaw(big + '\n' + request(10, "getVerbaConsumo", {}) + '\n');
        ASSERT_FALSE(reading.readSome().isEmpty());

        server.terminate();
        const QJsonArray whole = RpcClient::parse(reading.readLine())["result"].toArray();
        ASSERT_EQ(whole.size(), 2) << "the answer in progress is finished";
        EXPECT_EQ(whole.at(0).toObject()["rows"].toArray().size(), 150000);
        const QJsonObject refused = RpcClient::parse(reading.readLine());
        EXPECT_EQ(errorCode(refused), -32000);
        EXPECT_TRUE(errorText(refused).contains(QStringLiteral("desligado")));
        EXPECT_TRUE(idle.waitClosed());
        EXPECT_TRUE(reading.waitClosed());
        EXPECT_EQ(server.waitExit(), 0);
        RpcClient late(server.port());
        EXPECT_FALSE(late.isConnected());
        const QString log = server.log();
        EXPECT_TRUE(log.contains(QStringLiteral("desligando"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("interrompida"))) << log.toStdString();
    }
    ServerProcess server({"--db", bigDatabase().dbArgument(), "--workers", "1", "--drain-ms",
                          "2000", "--answer-stall-ms", "0"});
    ASSERT_TRUE(server.started());
    RpcClient stuck(server.port()), idle(server.port());
    ASSERT_TRUE(stuck.open());
    ASSERT_TRUE(idle.open());
    stuck.sendLine(big);
    ASSERT_FALSE(stuck.readSome().isEmpty());

    server.terminate();
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_EQ(server.waitExit(), 0);
    EXPECT_TRUE(stuck.waitClosed());
    const QString log = server.log();
    EXPECT_TRUE(log.contains(QStringLiteral("desligando"))) << log.toStdString();
    // Stopped a second before the deadline, or cut at it when the answer's bytes still wait
    // for room then (a fast machine fills the buffers first, a slow one may not have).
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("getArquivo rows=0 ms=\\d+ (error=-32000 resposta interrompida|"
                       "interrompida: o servidor foi desligado)\n"))))
        << log.toStdString();
}

TEST_F(Served, ServesFirebird) {
    auto database = fixture::TestDatabase::create(db::Engine::Firebird);
    if (!database) SDX_ENGINE_MISSING_GTEST("Firebird not available (SDX_TEST_FB_*)");
    {
        QSqlDatabase db = database->connection();
        fixture::writeKnownFixture(db);
        db.close();
    }
    ServerProcess server({"--db", database->dbArgument(), "--workers", "2"});
    ASSERT_TRUE(server.started());
    {
        RpcClient client(server.port());
        ASSERT_TRUE(client.open());
        const QJsonArray result =
            client.call(QStringLiteral("getArquivo"), kMarch)["result"].toArray();
        EXPECT_EQ(result[0].toObject()["rows"].toArray().size(), 8);
        EXPECT_EQ(result[1].toObject()["rows"].toArray().size(), 5);
    }
    EXPECT_FALSE(server.log().contains(qEnvironmentVariable("SDX_DB_PASSWORD")));
}

// A Firebird server of this test's own (the shared one serves other tests meanwhile) is
// stopped and started again under the application server: the next calls get their
// answers, on new connections.
TEST_F(Served, SurvivesAFirebirdRestart) {
    if (!fixture::testFirebird())
        SDX_ENGINE_MISSING_GTEST("Firebird not available (SDX_TEST_FB_*)");
    QTemporaryDir dir;
    const QString script = QStringLiteral(SDX_FB_THROWAWAY);
    const QString fbDir = dir.filePath(QStringLiteral("fb"));
    QProcess start;
    start.start(script, {QStringLiteral("start"), fbDir});
    ASSERT_TRUE(start.waitForFinished(sdxtest::kLongCeilingMs) && start.exitCode() == 0)
        << start.readAllStandardError().toStdString();
    QMap<QString, QString> settings;
    for (const QString& pair : QString::fromUtf8(start.readAllStandardOutput()).split(u' '))
        settings.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1).trimmed());
    struct Stop {
        QString script, dir;
        ~Stop() { QProcess::execute(script, {QStringLiteral("stop"), dir}); }
    } stop{script, fbDir};

    const QString previousPassword = qEnvironmentVariable("SDX_DB_PASSWORD");
    qputenv("SDX_DB_PASSWORD", settings.value(QStringLiteral("SDX_TEST_FB_PASSWORD")).toUtf8());
    db::DbTarget target;
    target.engine = db::Engine::Firebird;
    target.host = QStringLiteral("127.0.0.1");
    target.port = settings.value(QStringLiteral("SDX_TEST_FB_PORT")).toInt();
    target.user = settings.value(QStringLiteral("SDX_TEST_FB_USER"));
    target.dbname = settings.value(QStringLiteral("SDX_TEST_FB_DIR")) + QStringLiteral("/host.fdb");
    db::createFirebirdDatabase(target, db::FirebirdWrites::Unforced);
    {
        QSqlDatabase db = db::openDatabase(target, QStringLiteral("restart-fixture"));
        fixture::writeKnownFixture(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("restart-fixture"));

    ServerProcess server(
        {"--db",
         QStringLiteral("%1@127.0.0.1/%2:%3").arg(target.user).arg(target.port).arg(target.dbname),
         "--workers", "1"});
    ASSERT_TRUE(server.started());
    RpcClient client(server.port());
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.call(QStringLiteral("getVerbaConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              3);

    ASSERT_EQ(QProcess::execute(script, {QStringLiteral("restart"), fbDir}), 0);

    const QJsonObject budgets = client.call(QStringLiteral("getVerbaConsumo"));
    EXPECT_EQ(budgets["result"].toObject()["rows"].toArray().size(), 3)
        << errorText(budgets).toStdString();
    const QJsonArray result = client.call(QStringLiteral("getArquivo"), kMarch)["result"].toArray();
    EXPECT_EQ(result[0].toObject()["rows"].toArray().size(), 8);
    qputenv("SDX_DB_PASSWORD", previousPassword.toUtf8());
}

TEST(ServerOptions, BadCommandLinesAreRefused) {
    fixture::ensureQtApp();
    for (const QStringList& args :
         {QStringList{"--listen", "127.0.0.1"}, QStringList{"--listen", "nowhere:1"},
          QStringList{"--workers", "0", "--db", "x.db"}, QStringList{"--db", "host=x password=y"},
          // Fewer database connections than the workers and the list thread have of their own.
          QStringList{"--workers", "4", "--max-db-connections", "4", "--db", "x.db"},
          QStringList{}}) {
        QProcess process;
        process.start(QStringLiteral(SDX_SERVER_PATH), args);
        ASSERT_TRUE(process.waitForFinished(sdxtest::kCeilingMs));
        EXPECT_EQ(process.exitCode(), 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}
