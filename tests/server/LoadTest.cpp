// The built server under many clients at once, on the real engines: the connections it opens
// stay within its budget, so none of its calls fails for lack of one. Heavy (dozens of whole
// months at once), and not run under ThreadSanitizer.

#include "RpcClient.h"
#include "ServerProcess.h"
#include "TestDatabases.h"

#include "db/DemoData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace sdx;
using fixture::RpcClient;
using fixture::ServerProcess;

namespace {

// One branch, March 2024 only: some 32 000 sales, enough to be read in slices.
void writeLargeMarch(QSqlDatabase& db) {
    db::DemoOptions o;
    o.branches = 1;
    o.saleLines = 80000;
    o.from = QDate(2024, 3, 1);
    o.to = QDate(2024, 3, 31);
    db::buildDemoDatabase(db, o);
}

const QJsonArray kMarch =
    fixture::allOf(QStringLiteral("0001"), QStringLiteral("2024-03-01T00:00:00"),
                   QStringLiteral("2024-03-31T00:00:00"));

bool exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return false;
}

// A login role that PostgreSQL lets open at most `limit` connections, as a server whose
// max_connections is that figure would: the same "too many" failure on the next.
class LimitedRole {
public:
    LimitedRole(QSqlDatabase admin, const QString& schema, int limit)
        : admin_(admin),
          name_(QStringLiteral("sdx_limited_%1").arg(QCoreApplication::applicationPid())) {
        exec(admin_, QStringLiteral("DROP ROLE IF EXISTS %1").arg(name_));
        created_ =
            exec(
                admin_,
                QStringLiteral("CREATE ROLE %1 LOGIN CONNECTION LIMIT %2").arg(name_).arg(limit)) &&
            exec(admin_, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, name_)) &&
            exec(
                admin_,
                QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2").arg(schema, name_));
    }
    ~LimitedRole() {
        QSqlQuery(admin_).exec(QStringLiteral("DROP OWNED BY %1").arg(name_));
        QSqlQuery(admin_).exec(QStringLiteral("DROP ROLE %1").arg(name_));
    }
    bool created() const { return created_; }
    const QString& name() const { return name_; }

private:
    QSqlDatabase admin_;
    QString name_;
    bool created_ = false;
};

QString schemaOf(const QString& dbArgument) {
    const qsizetype at = dbArgument.indexOf(QStringLiteral("search_path="));
    return dbArgument.mid(at + 12).chopped(1);
}

// `count` clients that each ask for the whole large March and read nothing of the answer.
void askForMarchAndReadNothing(ServerProcess& server, int count,
                               std::vector<std::unique_ptr<RpcClient>>& clients) {
    const QByteArray month = QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"getArquivo",)"
                                        R"("params":)") +
                             QJsonDocument(kMarch).toJson(QJsonDocument::Compact) + '}';
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RpcClient>(server.port()));
        ASSERT_TRUE(clients.back()->open());
        clients.back()->sendLine(month);
    }
}

} // namespace

// 32 whole months at once on a server of 8 workers and 4 slice connections, against a
// database that takes exactly the documented default of --max-db-connections: every call is
// answered in full (before, slices and spares opened connections of their own and most calls
// failed with "too many clients").
TEST(ServedUnderLoad, WholeMonthsAtOnceStayWithinTheConnectionBudget) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Postgres);
    if (!database) SDX_ENGINE_MISSING_GTEST("PostgreSQL not available (SDX_TEST_PG_*)");
    QSqlDatabase db = database->connection();
    writeLargeMarch(db);
    ASSERT_TRUE(exec(db, QStringLiteral("ANALYZE")));
    const int workers = 8;
    const int slices = 4;
    const int budget = 2 * workers + 1 + 2 * slices; // docs/server.md, --max-db-connections
    LimitedRole role(db, schemaOf(database->dbArgument()), budget);
    ASSERT_TRUE(role.created());
    QString target = database->dbArgument();
    target.replace(QStringLiteral("user=") + database->target().user + u' ',
                   QStringLiteral("user=") + role.name() + u' ');
    {
        ServerProcess server({"--db", target, "--workers", QString::number(workers),
                              "--slice-connections", QString::number(slices), "--slice-min-sales",
                              "2000", "--slice-sales", "1000", "--slice-cores", "64"});
        ASSERT_TRUE(server.started());
        constexpr int kCalls = 32;
        std::atomic<int> answered = 0;
        std::vector<std::string> failures(kCalls);
        std::vector<std::thread> clients;
        for (int i = 0; i < kCalls; ++i)
            clients.emplace_back([&, i] {
                RpcClient client(server.port());
                if (!client.open()) {
                    failures[std::size_t(i)] = "open refused";
                    return;
                }
                client.sendLine(QByteArray(R"({"jsonrpc":"2.0","id":7,"method":"getArquivo",)"
                                           R"("params":)") +
                                QJsonDocument(kMarch).toJson(QJsonDocument::Compact) + '}');
                const QByteArray line = client.readLine(sdxtest::kLongCeilingMs);
                if (line.startsWith(R"({"jsonrpc":"2.0","id":7,"result":[{)") &&
                    line.size() > 10 * 1024 * 1024)
                    ++answered;
                else failures[std::size_t(i)] = line.left(300).toStdString();
            });
        for (std::thread& t : clients) t.join();
        EXPECT_EQ(answered, kCalls) << server.log().right(3000).toStdString();
        for (int i = 0; i < kCalls; ++i) EXPECT_EQ(failures[std::size_t(i)], "") << "call " << i;
    }
}

// 64 clients ask for a whole large month each and read nothing, with no stall timeout that
// would free their workers during the test: a new client's list is still answered (by the
// list thread; before, it waited behind the workers and spares those clients held until the
// stall timeout). The time it took is printed; bench/README.md has the measured figures.
TEST(ServedUnderLoad, ANewClientsListIsAnsweredBesideClientsThatReadNothing) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    QSqlDatabase db = database->connection();
    writeLargeMarch(db);
    ServerProcess server({"--db", database->dbArgument(), "--workers", "2", "--answer-stall-ms",
                          QString::number(10 * sdxtest::kLongCeilingMs)});
    ASSERT_TRUE(server.started());
    std::vector<std::unique_ptr<RpcClient>> stalled;
    ASSERT_NO_FATAL_FAILURE(askForMarchAndReadNothing(server, 64, stalled));
    // The first answers have started and filled what lies between them and their clients.
    ASSERT_FALSE(stalled.front()->readSome().isEmpty());
    RpcClient fresh(server.port());
    ASSERT_TRUE(fresh.open());
    QElapsedTimer clock;
    clock.start();
    const QJsonObject answer = fresh.call(QStringLiteral("getVerbaConsumo"));
    std::printf("getVerbaConsumo beside 64 clients that read nothing: %lld ms\n",
                static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(answer["result"].toObject()["rows"].toArray().size(), 6)
        << QJsonDocument(answer).toJson().toStdString();
}

// 64 clients ask for a whole large month each and read nothing, and the stall timeout is
// far beyond the test: a new client's getArquivo still gets its answer, since under a queue
// that no thread can take, each answer that has not moved for a moment gives its worker back
// (its connection closed, with a line in the log). The time it took is printed.
TEST(ServedUnderLoad, StalledAnswersGiveTheirWorkersBackToCallsThatWait) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    QSqlDatabase db = database->connection();
    writeLargeMarch(db);
    ServerProcess server({"--db", database->dbArgument(), "--workers", "2", "--answer-stall-ms",
                          "600000", "--answer-stall-under-load-ms", "500"});
    ASSERT_TRUE(server.started());
    std::vector<std::unique_ptr<RpcClient>> stalled;
    ASSERT_NO_FATAL_FAILURE(askForMarchAndReadNothing(server, 64, stalled));
    ASSERT_FALSE(stalled.front()->readSome().isEmpty());
    RpcClient fresh(server.port());
    ASSERT_TRUE(fresh.open());
    QElapsedTimer clock;
    clock.start();
    fresh.sendLine(
        QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"getArquivo","params":)") +
        QJsonDocument(fixture::allOf(QStringLiteral("0001"), QStringLiteral("2024-03-05T00:00:00"),
                                     QStringLiteral("2024-03-05T00:00:00")))
            .toJson(QJsonDocument::Compact) +
        '}');
    const QJsonObject answer = RpcClient::parse(fresh.readLine(sdxtest::kLongCeilingMs));
    std::printf("getArquivo of one day beside 64 clients that read nothing: %lld ms\n",
                static_cast<long long>(clock.elapsed()));
    const QJsonArray result = answer["result"].toArray();
    ASSERT_EQ(result.size(), 2) << QJsonDocument(answer).toJson().left(2000).toStdString();
    EXPECT_FALSE(result.at(0).toObject()["rows"].toArray().isEmpty());
    const QString log = fixture::logHolding(server, QStringLiteral("sob carga"));
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("127\\.0\\.0\\.1:\\d+ identity=- getArquivo rows=0 ms=\\d+ resposta parada "
                       "sob carga: o cliente não leu nada em \\d+ ms"))))
        << log.right(3000).toStdString();
}

// A client that reads a large answer slowly, a piece at a time with short pauses, while a
// call waits and no spare can start (the connection budget has none): its answer keeps
// moving, so it is never cut; the call that waited is answered after it.
TEST(ServedUnderLoad, ASlowReaderThatKeepsReadingIsNotCut) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    QSqlDatabase db = database->connection();
    writeLargeMarch(db);
    ServerProcess server({"--db", database->dbArgument(), "--workers", "1", "--slice-connections",
                          "0", "--max-db-connections", "2", "--answer-stall-ms", "600000",
                          "--answer-stall-under-load-ms", "500"});
    ASSERT_TRUE(server.started());
    RpcClient slow(server.port());
    ASSERT_TRUE(slow.open());
    slow.sendLine(QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"getArquivo","params":)") +
                  QJsonDocument(kMarch).toJson(QJsonDocument::Compact) + '}');
    ASSERT_FALSE(slow.readSome().isEmpty());
    RpcClient waiting(server.port());
    ASSERT_TRUE(waiting.open());
    waiting.sendLine(
        QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"getArquivo","params":)") +
        QJsonDocument(fixture::allOf(QStringLiteral("0001"), QStringLiteral("2024-03-05T00:00:00"),
                                     QStringLiteral("2024-03-05T00:00:00")))
            .toJson(QJsonDocument::Compact) +
        '}');
    // About 1 MiB every 150 ms: far slower than the server writes, so its worker keeps
    // waiting for room, and never still for as long as the wait under load.
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    while (line.isEmpty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_GT(slow.readInto(1024 * 1024), 0) << "the answer stopped";
        line = slow.readLine(0);
        if (line.isEmpty()) {
            ASSERT_TRUE(waiting.readLine(0).isEmpty()) << "answered first";
        }
    }
    std::printf("slow reader: %lld bytes in %lld ms\n", static_cast<long long>(line.size()),
                static_cast<long long>(clock.elapsed()));
    const QJsonArray whole = RpcClient::parse(line)["result"].toArray();
    ASSERT_EQ(whole.size(), 2) << line.left(300).toStdString();
    EXPECT_FALSE(waiting.readLine().isEmpty());
    EXPECT_FALSE(server.log().contains(QStringLiteral("sob carga"))) << server.log().toStdString();
}
