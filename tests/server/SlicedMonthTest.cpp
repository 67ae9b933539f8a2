// getArquivo run in time slices on helper connections: the same bytes as on one connection,
// the helpers inside the call's snapshot, the fallbacks, and a stop while slices run.

#include "KnownFixture.h"
#include "TestDatabases.h"

#include "db/DbError.h"
#include "db/DemoData.h"
#include "db/HostRecords.h"
#include "db/HostWriter.h"
#include "server/ReturnFile.h"
#include "server/Sql.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace sdx;
using namespace sdx::server;
using sdx::db::Engine;

namespace {

KeySelection all() { return {true, {}}; }
KeySelection only(const QStringList& keys) { return {false, keys}; }

ReturnFileCriteria marchOf(const QString& branch) {
    return {
        branch, all(), all(), all(), all(), all(), all(), QDate(2024, 3, 1), QDate(2024, 3, 31)};
}

ReturnFileOptions inSlices(qint64 salesPerSlice) {
    ReturnFileOptions o;
    o.sliceHelpers = 3;
    o.minSalesToSlice = 1;
    o.salesPerSlice = salesPerSlice;
    return o;
}

// Counts the chunks it gets. A small answer made on one connection reaches the sink in one
// chunk at its end; rows formatted on helpers come in chunks of their own.
class CountingSink : public BufferSink {
public:
    void write(QByteArray chunk) override {
        ++writes;
        BufferSink::write(std::move(chunk));
    }
    int writes = 0;
};

struct Answer {
    QByteArray bytes;
    int writes = 0;
};

Answer answerOf(QSqlDatabase& db, const ReturnFileCriteria& c, const ReturnFileOptions& o = {}) {
    CountingSink sink;
    AnswerWriter out(sink);
    writeReturnFile(db, c, out, o);
    out.finish();
    return {sink.data, sink.writes};
}

::testing::AssertionResult sameBytes(const QByteArray& expected, const QByteArray& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    return ::testing::AssertionFailure()
           << "first difference at byte " << at << " (sizes " << expected.size() << " and "
           << actual.size() << "): expected \"" << expected.mid(at, 80).toStdString()
           << "\", got \"" << actual.mid(at, 80).toStdString() << '"';
}

// A sale with no lines, for counting what a snapshot sees.
const QString kNewSale = QStringLiteral(
    "INSERT INTO VENDA VALUES ('0001', '009', '000000001', '001', '2024-03-22 10:00:00',"
    " '00000001', '001', '001')");

qint64 countSales(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM VENDA")) || !q.next()) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        return -1;
    }
    return q.value(0).toLongLong();
}

bool exec(QSqlDatabase& db, const QString& sql, QString* error = nullptr) {
    QSqlQuery q(db);
    const bool ok = q.exec(sql);
    if (error) *error = q.lastError().text();
    return ok;
}

// Another connection to a test database, closed and removed with the object.
class OtherConnection {
public:
    OtherConnection(const fixture::TestDatabase& database, const QString& name)
        : name_(name), db(db::openDatabase(database.target(), name)) {}
    ~OtherConnection() {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }

private:
    QString name_;

public:
    QSqlDatabase db;
};

// A month of a few thousand sales at many times of day, on one branch.
void writeDemoMonth(QSqlDatabase& db) {
    db::DemoOptions o;
    o.branches = 1;
    o.clients = 12;
    o.costCentresPerClient = 3;
    o.consumers = 150;
    o.products = 40;
    o.saleLines = 30000;
    o.from = QDate(2024, 3, 1);
    o.to = QDate(2024, 3, 31);
    db::buildDemoDatabase(db, o);
}

class SlicedMonth : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        database = fixture::TestDatabase::create(GetParam());
        if (!database)
            SDX_ENGINE_MISSING_GTEST(
                "PostgreSQL or Firebird not available (SDX_TEST_PG_*, SDX_TEST_FB_*)");
        db = database->connection();
    }

    // The known data set, with three more sales of branch 0001 on 2024-03-20 at three times
    // of day, so that one day alone can be cut in slices too.
    void writeKnownMonth() {
        fixture::writeKnownFixture(db);
        db::HostWriter w(db);
        const struct {
            const char* receipt;
            const char* time;
            const char* consumer;
            const char* budget;
            const char* place;
            const char* product;
        } sales[] = {{"000000001", "2024-03-20 07:30:00", "00000002", "001", "002", "000004"},
                     {"000000002", "2024-03-20 12:10:00", "00000005", "002", "001", "000003"},
                     {"000000003", "2024-03-20 19:45:00", "00000003", "003", "002", "000005"}};
        for (const auto& s : sales) {
            w.add(db::Sale{"0001", "003", s.receipt, "001", s.time, s.consumer, s.budget, s.place});
            w.add(db::SaleLine{"0001", "003", s.receipt, 1, s.product, 1500, 12340,
                               db::lineTotalCents(1500, 12340)});
        }
        w.commit();
    }

    bool sharesSnapshots() const { return GetParam() != Engine::Firebird; }

    std::unique_ptr<fixture::TestDatabase> database;
    QSqlDatabase db;
};

// The engines on which a call's slices share its snapshot; on the others a large month runs
// on one connection, as the known month shows.
class SharedSnapshotSlicedMonth : public SlicedMonth {};

std::string engineParamName(const ::testing::TestParamInfo<Engine>& info) {
    return fixture::engineName(info.param).toStdString();
}

} // namespace

// Whatever the selection and the size of the slices, the sliced answer is the one-connection
// answer byte for byte; where the engine cannot share its snapshot it is made on one.
TEST_P(SlicedMonth, SlicedAnswerIsTheOneConnectionAnswer) {
    writeKnownMonth();
    struct Case {
        const char* name;
        ReturnFileCriteria criteria;
        // The most sales per slice that still cut it in several: the sales its selections
        // keep are counted, so a consumer's few sales need slices of one.
        qint64 slicedUpTo;
    };
    ReturnFileCriteria budget = marchOf("0001");
    budget.budgets = only({"002"});
    ReturnFileCriteria products = marchOf("0001");
    products.products = only({"000003", "000005"});
    ReturnFileCriteria consumer = marchOf("0001");
    consumer.consumers = only({"00000100000001"});
    ReturnFileCriteria oneDay = marchOf("0001");
    oneDay.start = oneDay.end = QDate(2024, 3, 20);
    ReturnFileCriteria noSales = marchOf("0001");
    noSales.start = QDate(2024, 3, 21);
    noSales.end = QDate(2024, 3, 30);
    const Case cases[] = {
        {"all", marchOf("0001"), 2},    {"budget list", budget, 2}, {"product list", products, 2},
        {"consumer list", consumer, 1}, {"one day", oneDay, 2},     {"no sales", noSales, 0},
    };
    for (const Case& c : cases) {
        const Answer whole = answerOf(db, c.criteria);
        ASSERT_EQ(whole.writes, 1) << c.name;
        for (const qint64 salesPerSlice : {1, 2, 1000}) {
            const Answer sliced = answerOf(db, c.criteria, inSlices(salesPerSlice));
            EXPECT_TRUE(sameBytes(whole.bytes, sliced.bytes))
                << c.name << ", " << salesPerSlice << " per slice";
            const bool expectSlices = sharesSnapshots() && salesPerSlice <= c.slicedUpTo;
            EXPECT_EQ(sliced.writes > 1, expectSlices)
                << c.name << ", " << salesPerSlice << " per slice: " << sliced.writes << " writes";
        }
    }
}

// Slices of many rows, more than helpers and more than they may run ahead, each more than
// one chunk of the answer.
TEST_P(SharedSnapshotSlicedMonth, LargeMonthInSlicesIsTheOneConnectionAnswer) {
    writeDemoMonth(db);
    ReturnFileCriteria budget = marchOf("0001");
    budget.budgets = only({"002", "003"});
    for (const ReturnFileCriteria& c : {marchOf("0001"), budget}) {
        const Answer whole = answerOf(db, c);
        ASSERT_GT(whole.bytes.size(), 4 * 1024 * 1024);
        for (const int helpers : {1, 3}) {
            ReturnFileOptions o = inSlices(700);
            o.sliceHelpers = helpers;
            EXPECT_TRUE(sameBytes(whole.bytes, answerOf(db, c, o).bytes)) << helpers << " helpers";
        }
    }
}

// A helper that joins the call's snapshot sees what the call sees, even after another
// connection wrote: PostgreSQL lets the writer commit, SQLite with a rollback journal holds
// it back (and then refuses new helpers at once rather than wait). Firebird shares none.
TEST_P(SlicedMonth, HelpersJoinTheCallsSnapshot) {
    fixture::writeKnownFixture(db);
    const Engine engine = GetParam();
    ReadSnapshot snapshot(db, engine);
    const qint64 seen = countSales(db);
    const std::optional<QString> token = shareSnapshot(db, engine);
    if (engine == Engine::Firebird) {
        EXPECT_FALSE(token);
        return;
    }
    ASSERT_TRUE(token);
    OtherConnection writer(*database, QStringLiteral("sliced-writer"));
    OtherConnection helper(*database, QStringLiteral("sliced-helper"));
    if (engine == Engine::Postgres) {
        EXPECT_FALSE(token->isEmpty());
        ASSERT_TRUE(exec(writer.db, kNewSale));
        EXPECT_EQ(countSales(writer.db), seen + 1);
        const JoinedSnapshot joined(helper.db, engine, *token);
        EXPECT_EQ(countSales(helper.db), seen);
        return;
    }
    const JoinedSnapshot joined(helper.db, engine, *token);
    ASSERT_TRUE(exec(writer.db, QStringLiteral("PRAGMA busy_timeout = 0")));
    ASSERT_TRUE(exec(writer.db, QStringLiteral("BEGIN IMMEDIATE")));
    ASSERT_TRUE(exec(writer.db, kNewSale));
    QString error;
    EXPECT_FALSE(exec(writer.db, QStringLiteral("COMMIT"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    EXPECT_EQ(countSales(helper.db), seen);
    {
        OtherConnection late(*database, QStringLiteral("sliced-late"));
        EXPECT_THROW(JoinedSnapshot(late.db, engine, *token), db::DbError)
            << "a writer waits for its commit";
    }
    exec(writer.db, QStringLiteral("ROLLBACK"));
}

// Stopped while slices run (the client gone after the first chunk): the call ends with
// ClientGone, its helpers closed, and the connection serves the next call.
TEST_P(SharedSnapshotSlicedMonth, StopWhileSlicesRunEndsTheCall) {
    writeDemoMonth(db);
    class GoneAfterFirstChunk : public AnswerSink {
    public:
        void write(QByteArray) override {
            if (gone) throw ClientGone();
            gone = true;
        }
        void throwIfStopped() const override {
            if (gone) throw ClientGone();
        }
        bool gone = false;
    };
    const QStringList connections = QSqlDatabase::connectionNames();
    const ReturnFileCriteria march = marchOf("0001");
    const Answer whole = answerOf(db, march);
    {
        GoneAfterFirstChunk sink;
        AnswerWriter out(sink);
        EXPECT_THROW(writeReturnFile(db, march, out, inSlices(200)), ClientGone);
        EXPECT_TRUE(sink.gone);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), connections);
    if (GetParam() == Engine::Sqlite) {
        // No read lock is left: a writer that does not wait commits.
        OtherConnection writer(*database, QStringLiteral("sliced-writer"));
        ASSERT_TRUE(exec(writer.db, QStringLiteral("PRAGMA busy_timeout = 0")));
        QString error;
        EXPECT_TRUE(
            exec(writer.db, QStringLiteral("UPDATE FILIAL SET NMFILIAL = NMFILIAL"), &error))
            << error.toStdString();
    }
    EXPECT_TRUE(sameBytes(whole.bytes, answerOf(db, march, inSlices(200)).bytes));
}

// The statement with its values written in as quoted literals.
QString inlined(const BoundSql& statement) {
    std::vector<std::pair<QString, QString>> values = statement.values;
    // The longer names first, so that no name is taken for the start of another.
    std::sort(values.begin(), values.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    QString sql = statement.sql;
    for (const auto& [name, value] : values) {
        QString quoted = value;
        quoted.replace(u'\'', QStringLiteral("''"));
        sql.replace(name, u'\'' + quoted + u'\'');
    }
    return sql;
}

// A slice reads only its own sales and their lines, through VENDA's (branch, time) index and
// ITEMVENDA's key: no scan of all ITEMVENDA for each slice (PostgreSQL planned a parallel hash
// join over it), whatever the selections.
TEST_P(SharedSnapshotSlicedMonth, SlicePlanReadsItsSliceThroughTheIndexes) {
    writeDemoMonth(db);
    const Engine engine = GetParam();
    if (engine == Engine::Postgres) {
        ASSERT_TRUE(exec(db, QStringLiteral("ANALYZE")));
    }
    ReturnFileCriteria products = marchOf("0001");
    products.products = only({"000003", "000005"});
    ReturnFileCriteria consumers = marchOf("0001");
    consumers.consumers = only({"00000100000001", "00000200000002"});
    const PeriodSlice slice{QStringLiteral("2024-03-10 00:00:00"),
                            QStringLiteral("2024-03-11 06:00:00")};
    for (const ReturnFileCriteria& c : {marchOf("0001"), products, consumers}) {
        const ReadSnapshot snapshot(db, engine);
        planSliceByIndexes(db, engine);
        // PostgreSQL prepares no EXPLAIN: the values go in as literals.
        const BoundSql statement = saleLinesSql(engine, c, &slice);
        BoundSql explain{engine == Engine::Postgres ? QStringLiteral("EXPLAIN ")
                                                    : QStringLiteral("EXPLAIN QUERY PLAN "),
                         {}};
        explain.sql += inlined(statement);
        QSqlQuery plan = runQuery(db, explain, Fetch::Whole);
        QStringList lines;
        // PostgreSQL: one text column; SQLite: id, parent, unused, detail.
        while (plan.next()) lines << plan.value(engine == Engine::Postgres ? 0 : 3).toString();
        const QString text = lines.join(u'\n');
        SCOPED_TRACE(text.toStdString());
        ASSERT_FALSE(lines.isEmpty());
        if (engine == Engine::Postgres) {
            EXPECT_FALSE(text.contains(QStringLiteral("Seq Scan on itemvenda")));
            EXPECT_FALSE(text.contains(QStringLiteral("Hash Join")));
            EXPECT_FALSE(text.contains(QStringLiteral("Gather")));
            EXPECT_TRUE(text.contains(QStringLiteral("on itemvenda")));
        } else {
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("SCAN I\\b"))));
            EXPECT_TRUE(text.contains(QStringLiteral("SEARCH I USING")));
        }
        EXPECT_TRUE(text.contains(QStringLiteral("venda_cdfilial_dtvenda"), Qt::CaseInsensitive) ||
                    text.contains(QStringLiteral("venda_cdconsumidor"), Qt::CaseInsensitive));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SlicedMonth,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Firebird),
                         engineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SharedSnapshotSlicedMonth,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), engineParamName);

namespace {

// Runs `then` on the connection's own thread when a statement whose text holds `marker`
// starts, once.
struct StatementHook {
    const char* marker;
    std::function<void()> then;
    bool fired = false;

    static int onStatement(unsigned, void* context, void* statement, void*) {
        auto* hook = static_cast<StatementHook*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (!hook->fired && sql && std::strstr(sql, hook->marker)) {
            hook->fired = true;
            hook->then();
        }
        return 0;
    }
};

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    return *static_cast<sqlite3* const*>(handle.constData());
}

class SlicedSqliteMonth : public ::testing::Test {
protected:
    void SetUp() override {
        database = fixture::TestDatabase::create(Engine::Sqlite);
        db = database->connection();
        fixture::writeKnownFixture(db);
    }

    std::unique_ptr<fixture::TestDatabase> database;
    QSqlDatabase db;
};

} // namespace

// In WAL mode a reader does not hold writers back, so there is no snapshot to share: the
// call runs on one connection.
TEST_F(SlicedSqliteMonth, WalModeRunsOnOneConnection) {
    QSqlQuery mode(db);
    ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && mode.next());
    ASSERT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
    {
        const ReadSnapshot snapshot(db, Engine::Sqlite);
        countSales(db);
        EXPECT_FALSE(shareSnapshot(db, Engine::Sqlite));
    }
    const Answer whole = answerOf(db, marchOf("0001"));
    const Answer sliced = answerOf(db, marchOf("0001"), inSlices(1));
    EXPECT_TRUE(sameBytes(whole.bytes, sliced.bytes));
    EXPECT_EQ(sliced.writes, 1);
}

// A writer that starts its commit after the call began reading keeps new readers out: the
// helpers cannot join, drop out, and the call answers alone, still in its snapshot.
TEST_F(SlicedSqliteMonth, HelpersThatCannotJoinDropOut) {
    const Answer whole = answerOf(db, marchOf("0001"));
    OtherConnection writer(*database, QStringLiteral("sliced-writer"));
    ASSERT_TRUE(exec(writer.db, QStringLiteral("PRAGMA busy_timeout = 0")));
    ASSERT_TRUE(exec(writer.db, QStringLiteral("BEGIN IMMEDIATE")));
    ASSERT_TRUE(exec(writer.db, QStringLiteral("UPDATE FILIAL SET NMFILIAL = 'Filial Renomeada'"
                                               " WHERE CDFILIAL = '0001'")));
    QString commitError;
    // The statement that plans the slices runs after the look-ups, inside the snapshot.
    StatementHook hook{"MAX(V.DTVENDA)", [&] {
                           EXPECT_FALSE(exec(writer.db, QStringLiteral("COMMIT"), &commitError));
                       }};
    sqlite3_trace_v2(sqliteHandle(db), SQLITE_TRACE_STMT, &StatementHook::onStatement, &hook);
    const Answer alone = answerOf(db, marchOf("0001"), inSlices(1));
    sqlite3_trace_v2(sqliteHandle(db), 0, nullptr, nullptr);
    ASSERT_TRUE(hook.fired);
    EXPECT_TRUE(commitError.contains(QStringLiteral("locked"))) << commitError.toStdString();
    EXPECT_TRUE(sameBytes(whole.bytes, alone.bytes));
    EXPECT_EQ(alone.writes, 1) << "made on one connection";
    // The call's snapshot is over: the writer commits, and the next call sees it.
    EXPECT_TRUE(exec(writer.db, QStringLiteral("COMMIT"), &commitError))
        << commitError.toStdString();
    EXPECT_TRUE(answerOf(db, marchOf("0001"), inSlices(1)).bytes.contains("Filial Renomeada"));
}
