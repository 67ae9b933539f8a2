#include "TestDatabases.h"

#include "server/DbCapacity.h"
#include "server/WorkerPool.h"
#include "support/Waits.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <future>
#include <gtest/gtest.h>

using namespace sdx;
using namespace sdx::server;

namespace {

// Collects everything a channel carries, for the connection's side of a test (what came
// until the ceiling, should it never end).
QByteArray drain(ResponseChannel& channel) {
    QByteArray all;
    sdxtest::waitUntil([&] {
        while (auto chunk = channel.take()) all += *chunk;
        return channel.isDrained();
    });
    return all;
}

// Whether a latch of the test was set by the ceiling.
bool signalled(const std::shared_future<void>& latch) {
    return latch.wait_for(std::chrono::milliseconds(sdxtest::kCeilingMs)) ==
           std::future_status::ready;
}

} // namespace

// A worker held by a job that waits on a latch: the fake stands for a long query, since the
// queue cap can only be seen while every worker is busy.
TEST(WorkerPool, RefusesPastTheQueueCap) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    database->connection(); // creates the file the workers open
    WorkerPool pool(database->target(), 1, 1);

    std::promise<void> release;
    std::shared_future<void> freed = release.get_future().share();
    std::promise<void> running;
    auto holding = std::make_shared<ResponseChannel>();
    ASSERT_TRUE(pool.submit({[&](QSqlDatabase&, AnswerWriter& out) {
                                 running.set_value();
                                 (void)signalled(freed);
                                 out.raw(std::string_view("1"));
                                 return qint64(1);
                             },
                             "1", holding}));
    ASSERT_TRUE(signalled(running.get_future().share()));

    auto queued = std::make_shared<ResponseChannel>();
    const Job quick = [](QSqlDatabase&, AnswerWriter& out) {
        out.raw(std::string_view("2"));
        return qint64(0);
    };
    // The health probe's call waits beside the clients' without taking their place.
    auto probe = std::make_shared<ResponseChannel>();
    EXPECT_TRUE(pool.submit({.job = quick, .id = "0", .channel = probe, .probe = true}));
    EXPECT_TRUE(pool.submit({quick, "2", queued}));
    EXPECT_FALSE(pool.submit({quick, "3", std::make_shared<ResponseChannel>()}));
    EXPECT_EQ(pool.waiting(), 2);

    release.set_value();
    EXPECT_EQ(drain(*holding), QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":1}\n"));
    EXPECT_EQ(drain(*probe), QByteArray("{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":2}\n"));
    EXPECT_EQ(drain(*queued), QByteArray("{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":2}\n"));
}

// Calls one after another go to the worker that finished last, so one connection and one
// worker's memory serve a client's calls in a row; calls at the same time still spread.
TEST(WorkerPool, TheWorkerThatFinishedLastTakesTheNextCall) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    database->connection();
    const int workers = 4;
    WorkerPool pool(database->target(), workers, 8);
    std::mutex mutex;
    std::vector<std::string> connections; // printable when a check fails
    const Job record = [&](QSqlDatabase& db, AnswerWriter& out) {
        std::lock_guard lock(mutex);
        connections.push_back(db.connectionName().toStdString());
        out.raw(std::string_view("0"));
        return qint64(0);
    };
    auto settle = [&] { return sdxtest::waitUntil([&] { return pool.idleWorkers() >= workers; }); };
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(settle());
        auto channel = std::make_shared<ResponseChannel>();
        ASSERT_TRUE(pool.submit({record, QByteArray::number(i), channel}));
        drain(*channel);
    }
    ASSERT_TRUE(settle());
    ASSERT_EQ(connections.size(), 6u);
    for (const std::string& name : connections) EXPECT_EQ(name, connections.front());

    // Two calls held at once run on two workers.
    std::promise<void> release;
    std::shared_future<void> freed = release.get_future().share();
    std::atomic<int> running{0};
    const Job hold = [&](QSqlDatabase& db, AnswerWriter& out) {
        {
            std::lock_guard lock(mutex);
            connections.push_back(db.connectionName().toStdString());
        }
        ++running;
        (void)signalled(freed);
        out.raw(std::string_view("0"));
        return qint64(0);
    };
    auto a = std::make_shared<ResponseChannel>();
    auto b = std::make_shared<ResponseChannel>();
    ASSERT_TRUE(pool.submit({hold, "7", a}));
    ASSERT_TRUE(pool.submit({hold, "8", b}));
    EXPECT_TRUE(sdxtest::waitUntil([&] { return running >= 2; }));
    release.set_value();
    drain(*a);
    drain(*b);
    EXPECT_NE(connections[6], connections[7]);
}

TEST(WorkerPool, DatabaseFailuresAnswerAndTheWorkerRecovers) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    db::DbTarget missing = database->target();
    missing.sqlitePath += QStringLiteral(".missing");
    WorkerPool pool(missing, 1, 4);
    auto channel = std::make_shared<ResponseChannel>();
    ASSERT_TRUE(
        pool.submit({[](QSqlDatabase&, AnswerWriter&) { return qint64(0); }, "1", channel}));
    const QJsonObject error = QJsonDocument::fromJson(drain(*channel)).object()["error"].toObject();
    EXPECT_EQ(error["code"].toInt(), -32004);
    EXPECT_TRUE(
        error["message"].toString().startsWith(QStringLiteral("Banco de dados indisponível")));
}

// A locked SQLite file is answered after one busy wait: the call is not run again, as it
// would be on a PostgreSQL session that was lost.
TEST(WorkerPool, ALockedDatabaseIsTriedOnce) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    QSqlDatabase mine = database->connection();
    QSqlQuery(mine).exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    WorkerPool pool(database->target(), 1, 4);
    std::atomic<int> runs{0};
    const Job read = [&runs](QSqlDatabase& db, AnswerWriter& out) {
        ++runs;
        BoundSql q;
        q.sql = QStringLiteral("SELECT COUNT(*) FROM T");
        runQuery(db, q).next();
        out.raw(std::string_view("0"));
        return qint64(0);
    };
    auto first = std::make_shared<ResponseChannel>();
    ASSERT_TRUE(pool.submit({read, "1", first}));
    EXPECT_TRUE(drain(*first).contains("\"result\""));

    QSqlQuery lock(mine);
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    ASSERT_TRUE(lock.exec(QStringLiteral("INSERT INTO T VALUES (1)")));
    auto locked = std::make_shared<ResponseChannel>();
    ASSERT_TRUE(pool.submit({read, "2", locked}));
    const QJsonObject error = QJsonDocument::fromJson(drain(*locked)).object()["error"].toObject();
    EXPECT_EQ(error["code"].toInt(), -32004);
    EXPECT_EQ(runs.load(), 2) << "once for each call";
    lock.exec(QStringLiteral("ROLLBACK"));
}

// One worker and no connection left for a spare. An answer nobody takes holds the worker
// while nothing waits; once a call waits, it is cut (its connection told at once), and the
// worker answers the waiting call.
TEST(WorkerPool, AStalledAnswerGivesItsWorkerToACallThatWaits) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(db::Engine::Sqlite);
    database->connection();
    DbCapacity capacity(2); // the worker's and the list thread's
    PoolLimits limits;
    limits.stallUnderLoadMs = 100;
    WorkerPool pool(database->target(), 1, 4, limits, &capacity);
    const Job endless = [](QSqlDatabase&, AnswerWriter& out) -> qint64 {
        const QByteArray piece(4096, 'x');
        for (;;) out.raw(QByteArrayView(piece));
    };
    auto stalled = std::make_shared<ResponseChannel>(64 * 1024);
    std::atomic<bool> told = false;
    stalled->setNotifier([&told] { told = true; });
    ASSERT_TRUE(pool.submit({endless, "1", stalled}));
    ASSERT_TRUE(sdxtest::waitUntil([&] {
        const auto idle = stalled->stalledFor(ResponseChannel::Clock::now());
        return idle && *idle >= std::chrono::milliseconds(300);
    }));
    EXPECT_FALSE(stalled->stallCut()) << "cut with nothing waiting";
    told = false;

    auto queued = std::make_shared<ResponseChannel>();
    ASSERT_TRUE(pool.submit({[](QSqlDatabase&, AnswerWriter& out) {
                                 out.raw(std::string_view("2"));
                                 return qint64(0);
                             },
                             "2", queued}));
    EXPECT_EQ(drain(*queued), QByteArray("{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":2}\n"));
    ASSERT_TRUE(stalled->stallCut());
    EXPECT_GE(*stalled->stallCut(), std::chrono::milliseconds(100));
    EXPECT_TRUE(told);
    ASSERT_TRUE(stalled->waitComplete(std::chrono::milliseconds(sdxtest::kCeilingMs)));
    EXPECT_TRUE(stalled->result().cut);
    stalled->cancel();
}

// A connection that goes away wakes a worker blocked on a full channel; its job stops.
TEST(ResponseChannel, CancelReleasesABlockedWriter) {
    ResponseChannel channel(16);
    std::atomic<int> written{0};
    std::future<bool> writer = std::async(std::launch::async, [&] {
        try {
            for (int i = 0; i < 1000; ++i) {
                channel.write(QByteArray(10, 'x'));
                ++written;
            }
        } catch (const ClientGone&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(sdxtest::waitUntil([&] { return written >= 2; }));
    channel.cancel();
    EXPECT_TRUE(writer.get()) << "the writer must have been waiting for the reader";
    EXPECT_LT(written.load(), 1000);
}
