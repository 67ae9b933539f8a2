/*
 * Runs getArquivo, getConsumidor, getVerbaConsumo and getLocalConsumo against a small known
 * database on SQLite, PostgreSQL and Firebird, with no socket or server process between. Args
 * builds the positional arguments, and the fixture's call() passes the request through the
 * Dispatcher, runs the resulting job on the test's own connection and returns the parsed answer.
 * Rows are checked against lists written by hand, against one big join built from the same
 * criteria, and, where the exact spelling matters, as bytes of the raw answer line. That line is
 * overwritten by the next call, so checks on it must come first.
 */
#include "KnownFixture.h"
#include "TestDatabases.h"

#include "server/CallParameters.h"
#include "server/Dispatcher.h"
#include "server/ReturnFile.h"

#include "db/HostRecords.h"
#include "db/HostWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <cmath>
#include <gtest/gtest.h>

using namespace sdx;
using namespace sdx::server;
using sdx::db::Engine;

namespace {

// getArquivo's arguments, every selection "all" and the period March 2024 unless changed.
struct Args {
    QString branch = QStringLiteral("0001");
    // The list stays a null text, which goes out as an empty JSON string. The "T" beside it is
    // what selects everything, so a case that wants its list to count must also clear the flag.
    QString clients, allClients = QStringLiteral("T");
    QString costCentres, allCostCentres = QStringLiteral("T");
    QString consumers, allConsumers = QStringLiteral("T");
    QString budgets, allBudgets = QStringLiteral("T");
    QString places, allPlaces = QStringLiteral("T");
    QString products, allProducts = QStringLiteral("T");
    QString start = QStringLiteral("2024-03-01T00:00:00");
    QString end = QStringLiteral("2024-03-31T00:00:00");

    // The order is the call's contract, since the arguments have no names: the branch at 0, six
    // pairs of list and flag from 1 to 12, then the dates at 13 and 14. criteriaOf() reads the
    // same positions, so a change here must be made there too.
    QJsonArray json() const {
        return {branch,    clients,      allClients,  costCentres, allCostCentres,
                consumers, allConsumers, budgets,     allBudgets,  places,
                allPlaces, products,     allProducts, start,       end};
    }
};

// Takes a plain function pointer, so the lambdas passed in cannot capture; each case starts from
// fresh defaults and states only what differs from them.
Args with(void (*change)(Args&)) {
    Args a;
    change(a);
    return a;
}

// "till/receipt" of each analytic row, the receipt without its leading zeros.
QStringList saleIds(const QJsonArray& rows) {
    // A sale appears once per line sold, so a receipt of two lines gives "001/2" twice. toInt()
    // turns "000000003" into 3, which suits receipts made of digits only.
    QStringList ids;
    for (const QJsonValue& row : rows) {
        const QJsonArray r = row.toArray();
        ids << r[14].toString() + u'/' + QString::number(r[16].toString().toInt());
    }
    return ids;
}

// Turns a decimal into a whole count of its last place, so that sums and comparisons are exact:
// 22.90 at scale 2 becomes 2290. Rounding, not truncation, matters because the product in binary
// floating point may land just under the whole number.
qint64 units(const QJsonValue& number, int scale) {
    return std::llround(number.toDouble() * std::pow(10.0, scale));
}

// One name for each of the 15 positions of Args::json(); no check here depends on what the names
// are.
constexpr const char* kArgNames[] = {"a", "b", "c", "d", "e", "f", "g", "h",
                                     "i", "j", "k", "l", "m", "n", "o"};

// Reads the criteria from the same JSON array that the call sends, so reference() and the server's
// answer start from identical input. The flag of a list is the argument right after it, hence list
// + 1: clients at 1 with their flag at 2, products at 11 with theirs at 12.
ReturnFileCriteria criteriaOf(const Args& a) {
    const CallParameters r(QStringLiteral("getArquivo"), a.json(), kArgNames);
    const auto keys = [&r](int list) { return r.selection(list, list + 1, 1000, 1000); };
    return {r.text(0), keys(1),  keys(3),    keys(5),   keys(7),
            keys(9),   keys(11), r.date(13), r.date(14)};
}

// Each test gets its own database handle, Dispatcher and raw line, and runs once per engine in the
// parameter list at the end of the suite.
class ServedData : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        database = fixture::TestDatabase::create(GetParam());
        // create() gives null for an engine that is not available, so this check has to come
        // before the first use of the pointer.
        if (!database)
            SDX_ENGINE_MISSING_GTEST(
                "PostgreSQL or Firebird not available (SDX_TEST_PG_*, SDX_TEST_FB_*)");
        db = database->connection();
        fixture::writeKnownFixture(db);
    }

    // Runs a call the way a worker does and keeps the raw answer line.
    QJsonObject call(const QString& method, const QJsonArray& params) {
        Session session;
        // No opening call is made here; the session is marked as opened by hand so that the data
        // methods can be called at once.
        session.opened = true;
        const QJsonObject request{
            {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
        Outcome o =
            dispatcher.handle(QJsonDocument(request).toJson(QJsonDocument::Compact), session);
        // handle() leaves either a job, which still needs a database and a sink to write to, or an
        // answer that is already complete. Both ends meet in raw, so the framing checks below
        // cover both.
        if (o.job) {
            BufferSink sink;
            runJob(o.job, o.id, db, sink);
            raw = sink.data;
        } else {
            raw = o.answer;
        }
        // The line feed ends the answer, so one inside a text would split it in two for a client
        // that reads by lines.
        EXPECT_TRUE(raw.endsWith('\n'));
        EXPECT_EQ(raw.count('\n'), 1) << "one answer, one line";
        // Parsing loses the spelling of numbers: 1.000 and 1 become the same double. Tests that
        // care about decimals or escapes look in raw instead.
        return QJsonDocument::fromJson(raw).object();
    }

    // Gives the first of the two packets in the result, the one with a row per sale line. The
    // second, the summary, is read by the tests that need it.
    QJsonArray analytic(const Args& a) {
        const QJsonObject answer = call(QStringLiteral("getArquivo"), a.json());
        EXPECT_TRUE(answer.contains(QLatin1String("result"))) << raw.left(300).toStdString();
        return answer["result"].toArray()[0].toObject()["rows"].toArray();
    }

    QJsonArray consumers(const QJsonArray& params) {
        return call(QStringLiteral("getConsumidor"), params)["result"].toObject()["rows"].toArray();
    }

    // The analytic rows as the one big join statement gives them, to compare with.
    QJsonArray reference(const Args& a) {
        // A second route to the same rows: a single statement run directly, without the Dispatcher
        // or the JSON writer. A fault in how the server puts its rows together then shows as a
        // difference.
        const BoundSql statement = analyticJoinSql(db::engineOf(db), criteriaOf(a));
        QSqlQuery q = runQuery(db, statement);
        QJsonArray rows;
        while (q.next()) {
            QJsonArray row;
            // The statement gives columns 17 and 18 as whole thousandths and 19 as whole cents:
            // 452 becomes 0.452 and 3159 becomes 31.59. Dividing exact integers yields the double
            // nearest to the decimal, the same one that parsing the answer's text yields, so the
            // rows can be compared with plain equality. Nulls stay null and do not turn into empty
            // texts.
            for (int c = 0; c < 21; ++c) {
                const QVariant v = q.value(c);
                if (v.isNull()) row.append(QJsonValue::Null);
                else if (c == 17 || c == 18) row.append(double(v.toLongLong()) / 1000);
                else if (c == 19) row.append(double(v.toLongLong()) / 100);
                else row.append(v.toString());
            }
            rows.append(row);
        }
        return rows;
    }

    // Declared before db on purpose of order: members are destroyed in reverse, so the connection
    // handle below is released before the database object that supplied it.
    std::unique_ptr<fixture::TestDatabase> database;
    QSqlDatabase db;
    Dispatcher dispatcher;
    QByteArray raw;
};

// Each is a well-formed JSON array of one string, so it gets past the JSON parser and is tried as
// a key. The decoded keys have 12, 17 and 24 characters, which decides below whether a column
// refuses them for length.
const QString kInjections[] = {
    QStringLiteral("[\"x' OR '1'='1\"]"),
    QStringLiteral("[\"000001' OR 1=1 --\"]"),
    QStringLiteral("[\"\\\"); DROP TABLE VENDA; --\"]"),
};

} // namespace

// Each pair filters by exact keys; "T" ignores the list; an empty list selects nothing.
TEST_P(ServedData, EachSelectionFiltersByExactKeys) {
    struct Case {
        const char* name;
        Args args;
        QStringList ids;
    };
    // Eight lines from five sales, in the order the rows must come, since lists compare by
    // position. Receipts 1 and 6 of till 001 are absent because they fall on 29 February and 1
    // April.
    const QStringList all = {"001/2", "001/2", "001/3", "001/3",
                             "001/3", "002/1", "001/4", "001/5"};
    const Case cases[] = {
        {"all", Args(), all},
        {"one client",
         with([](Args& a) {
             a.clients = "[\"000001\"]";
             a.allClients = "";
         }),
         {"001/2", "001/2", "002/1", "001/5"}},
        {"two clients",
         with([](Args& a) {
             a.clients = "[\"000002\",\"000004\"]";
             a.allClients = "";
         }),
         {"001/3", "001/3", "001/3", "001/4"}},
        {"one cost centre",
         with([](Args& a) {
             a.costCentres = "[\"000001000002\"]";
             a.allCostCentres = "";
         }),
         {"002/1"}},
        {"two cost centres",
         with([](Args& a) {
             a.costCentres = "[\"000001000001\",\"000004000001\"]";
             a.allCostCentres = "";
         }),
         {"001/2", "001/2", "001/4", "001/5"}},
        {"one consumer",
         with([](Args& a) {
             a.consumers = "[\"00000200000003\"]";
             a.allConsumers = "";
         }),
         {"001/3", "001/3", "001/3"}},
        {"two consumers",
         with([](Args& a) {
             a.consumers = "[\"00000100000001\",\"00000400000005\"]";
             a.allConsumers = "";
         }),
         {"001/2", "001/2", "001/4", "001/5"}},
        {"budget",
         with([](Args& a) {
             a.budgets = "[\"002\"]";
             a.allBudgets = "";
         }),
         {"001/3", "001/3", "001/3", "002/1", "001/5"}},
        {"place",
         with([](Args& a) {
             a.places = "[\"002\"]";
             a.allPlaces = "";
         }),
         {"002/1", "001/4"}},
        {"product",
         with([](Args& a) {
             a.products = "[\"000003\"]";
             a.allProducts = "";
         }),
         {"001/2", "001/3", "001/3", "001/5"}},
        {"client and budget",
         with([](Args& a) {
             // Selections combine with AND: the client alone gives 001/2 twice, 002/1 and 001/5,
             // the budget alone gives 001/3 three times, 002/1 and 001/5, and only the last two
             // are in both.
             a.clients = "[\"000001\"]";
             a.allClients = "";
             a.budgets = "[\"002\"]";
             a.allBudgets = "";
         }),
         {"002/1", "001/5"}},
        {"all-flag wins over a list", with([](Args& a) { a.clients = "[\"000002\"]"; }), all},
        {"part of a key",
         with([](Args& a) {
             // "0000" begins every client code used here, so a match by prefix or substring would
             // return rows.
             a.clients = "[\"0000\"]";
             a.allClients = "";
         }),
         {}},
        {"client code as cost centre",
         with([](Args& a) {
             // A cost centre's key is longer and begins with the client's code, as in
             // "000001000002"; the client's part alone must not match it.
             a.costCentres = "[\"000001\"]";
             a.allCostCentres = "";
         }),
         {}},
        {"empty array",
         with([](Args& a) {
             a.products = "[]";
             a.allProducts = "";
         }),
         {}},
        {"other branch", with([](Args& a) { a.branch = "0002"; }), {"001/1", "001/2"}},
        {"branch not zero-filled", with([](Args& a) { a.branch = "1"; }), {}},
    };
    for (const Case& c : cases) {
        // The handwritten ids catch a mistake that both routes share, such as criteria read
        // wrongly for both; the comparison with reference() then covers all 21 columns, which the
        // ids do not show.
        const QJsonArray rows = analytic(c.args);
        EXPECT_EQ(saleIds(rows), c.ids) << c.name;
        EXPECT_EQ(rows, reference(c.args)) << c.name;
    }
}

// Hostile keys select nothing, or are refused when longer than any code of their column.
TEST_P(ServedData, EmptyListsAndHostileKeysSelectNothing) {
    // Pointers to members let one loop put the same hostile input into each of the six list and
    // flag pairs.
    struct Pair {
        QString Args::*keys;
        QString Args::*flag;
        int widest; // the longest key: from the packets' field sizes
    };
    const Pair pairs[] = {{&Args::clients, &Args::allClients, 21},
                          {&Args::costCentres, &Args::allCostCentres, 31},
                          {&Args::consumers, &Args::allConsumers, 42},
                          {&Args::budgets, &Args::allBudgets, 3},
                          {&Args::places, &Args::allPlaces, 3},
                          {&Args::products, &Args::allProducts, 10}};
    for (const Pair& p : pairs) {
        // A fresh Args for each pair keeps the other five at "T", so an empty answer can only come
        // from the pair under test.
        Args a;
        a.*(p.flag) = QString();
        a.*(p.keys) = QString();
        EXPECT_TRUE(analytic(a).isEmpty()) << "empty text, no flag";
        for (const QString& hostile : kInjections) {
            a.*(p.keys) = hostile;
            // Measures the decoded key, not its JSON text with brackets and escapes. With a widest
            // key of 21, clients take the 12 and 17 character keys and find nothing, while the one
            // of 24 is refused; budgets, at 3, refuse all three.
            const qsizetype length =
                QJsonDocument::fromJson(hostile.toUtf8()).array()[0].toString().size();
            if (length <= p.widest) {
                EXPECT_TRUE(analytic(a).isEmpty()) << hostile.toStdString();
                continue;
            }
            const QJsonObject refused = call(QStringLiteral("getArquivo"), a.json());
            // -32602 is JSON-RPC's code for invalid params.
            EXPECT_EQ(refused["error"].toObject()["code"].toInt(), -32602);
            EXPECT_TRUE(refused["error"].toObject()["message"].toString().endsWith(
                QStringLiteral("nenhuma chave passa de %1.").arg(p.widest)))
                << raw.toStdString();
        }
    }
    // Nothing was harmed.
    EXPECT_EQ(analytic(Args()).size(), 8);
}

// Only the date part of the arguments counts: the period runs from the start day's
// 00:00:00 through the end day's 23:59:59.
TEST_P(ServedData, PeriodCoversWholeDays) {
    struct Case {
        const char* start;
        const char* end;
        QStringList ids;
    };
    // Times are ignored even where they run backwards within one day (13:45 to 08:00), and a start
    // day after the end day gives no rows, not an error. For 9999-12-31, a bound computed as the
    // next midnight would fall in the year 10000.
    const Case cases[] = {
        {"2024-03-31T00:00:00", "2024-03-31T00:00:00", {"001/5"}}, // 23:59:59 is in
        {"2024-04-01T00:00:00", "2024-04-01T00:00:00", {"001/6"}}, // 00:00:00 of the next day
        {"2024-02-29T00:00:00", "2024-02-29T00:00:00", {"001/1"}},
        {"2024-03-01T13:45:00", "2024-03-01T08:00:00", {"001/2", "001/2"}},
        {"2024-03-01", "2024-03-01", {"001/2", "001/2"}},
        {"2024-03-02T00:00:00", "2024-03-01T00:00:00", {}},
        {"2024-04-01T00:00:00", "9999-12-31T00:00:00", {"001/6"}}, // the last day there is
    };
    for (const Case& c : cases) {
        Args a;
        a.start = QString::fromLatin1(c.start);
        a.end = QString::fromLatin1(c.end);
        EXPECT_EQ(saleIds(analytic(a)), c.ids) << c.start << " .. " << c.end;
    }
}

TEST_P(ServedData, AnalyticRowsCarryExactValuesAndEscapedTexts) {
    const QJsonObject answer = call(QStringLiteral("getArquivo"), Args().json());
    const QJsonArray result = answer["result"].toArray();
    ASSERT_EQ(result.size(), 2);
    const QJsonArray fields = result[0].toObject()["fields"].toArray();
    ASSERT_EQ(fields.size(), 21);
    // Only the text field carries a size; the number and datetime fields compared here must have
    // none, as whole objects are compared.
    EXPECT_EQ(fields[0].toObject(),
              (QJsonObject{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}}));
    EXPECT_EQ(fields[17].toObject(), (QJsonObject{{"name", "QTVENDIDA"}, {"type", "number"}}));
    EXPECT_EQ(fields[20].toObject(), (QJsonObject{{"name", "DTVENDA"}, {"type", "datetime"}}));

    // Looked for in raw because parsing would hide the spelling. Quantities keep three decimals
    // and totals two, while a unit price shows a third only when it needs one: 22.90 but 4.125.
    // Totals round to the cent: 1.000 x 4.125 gives 4.13, and 0.452 x 69.90 = 31.5948 gives 31.59.
    // Accented letters stay as UTF-8 bytes; quotes, backslashes and tabs are escaped.
    for (const char* piece :
         {"\"000003\",\"Prato Feito\",\"Almo\xc3\xa7o\",\"Refeit\xc3\xb3rio "
          "Central\",\"001\",\"001\",\"000000003\",1.000,22.90,22.90,",
          ",-1.000,22.90,-22.90,", ",1.000,4.125,4.13,", ",0.452,69.90,31.59,",
          ",1.000,0.125,0.13,\"2024-03-31T23:59:59\"]",
          "\"Jos\xc3\xa9 \\\"Z\xc3\xa9\\\" Concei\xc3\xa7\xc3\xa3o\"", "\"X\\\\Y\\t1\"",
          "\"00000002\",null,\"Bruno Lima\"", "\"Caf\xc3\xa9; Bar\""})
        EXPECT_TRUE(raw.contains(piece)) << piece;

    // In time order; the two sales of 12:31:07 by till.
    const QJsonArray rows = result[0].toObject()["rows"].toArray();
    // The timestamps are ISO texts of one width, so comparing them as texts compares them in time.
    // Equal neighbours are allowed, as the lines of one sale share its time.
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1].toArray()[20].toString(), rows[i].toArray()[20].toString());
}

// One summary row per consumer + budget + place, ordered by consumer, summing its analytic
// rows to the cent.
TEST_P(ServedData, SummaryEqualsTheSumOfItsRows) {
    for (const Args& a : {Args(), with([](Args& x) {
                              x.places = "[\"001\"]";
                              x.allPlaces = "";
                          }),
                          with([](Args& x) { x.branch = "0002"; })}) {
        const QJsonArray result = call(QStringLiteral("getArquivo"), a.json())["result"].toArray();
        // Keyed by consumer code, budget name and place name, which sit at 4, 12 and 13 in an
        // analytic row but at 4, 10 and 11 in a summary row. The sums are whole thousandths and
        // cents, so adding many lines brings no floating-point drift.
        std::map<QString, std::pair<qint64, qint64>> sums;
        for (const QJsonValue& v : result[0].toObject()["rows"].toArray()) {
            const QJsonArray r = v.toArray();
            auto& s = sums[r[4].toString() + u'|' + r[12].toString() + u'|' + r[13].toString()];
            s.first += units(r[17], 3);
            s.second += units(r[19], 2);
        }
        const QJsonArray summary = result[1].toObject()["rows"].toArray();
        ASSERT_EQ(summary.size(), qsizetype(sums.size()));
        QString previous;
        for (const QJsonValue& v : summary) {
            const QJsonArray r = v.toArray();
            ASSERT_EQ(r.size(), 14);
            const QString key = r[4].toString() + u'|' + r[10].toString() + u'|' + r[11].toString();
            ASSERT_TRUE(sums.count(key)) << key.toStdString();
            EXPECT_EQ(units(r[12], 3), sums[key].first) << key.toStdString();
            EXPECT_EQ(units(r[13], 2), sums[key].second) << key.toStdString();
            // Not strictly rising, because a consumer with several budgets or places has several
            // rows. The null text that previous starts with sorts before any code.
            EXPECT_LE(previous, r[4].toString());
            previous = r[4].toString();
        }
    }
    // The loop ended on branch 0002, so raw holds that answer; the call is repeated to bring back
    // the one for all of branch 0001. The closing bracket in each piece ties the total to the end
    // of its row.
    call(QStringLiteral("getArquivo"), Args().json());
    EXPECT_TRUE(
        raw.contains("\"Caf\xc3\xa9 da Manh\xc3\xa3\",\"Refeit\xc3\xb3rio Central\",3.000,52.70]"));
    EXPECT_TRUE(raw.contains("\"Almo\xc3\xa7o\",\"Refeit\xc3\xb3rio Central\",1.000,4.13]"));
}

// A branch without sales is not an error: both packets are still there, and the summary keeps its
// 14 field descriptions for a client that builds its table from them.
TEST_P(ServedData, NoRowsGiveTwoEmptyPackets) {
    Args a;
    a.branch = QStringLiteral("9999");
    const QJsonArray result = call(QStringLiteral("getArquivo"), a.json())["result"].toArray();
    ASSERT_EQ(result.size(), 2);
    EXPECT_TRUE(result[0].toObject()["rows"].toArray().isEmpty());
    EXPECT_TRUE(result[1].toObject()["rows"].toArray().isEmpty());
    EXPECT_EQ(result[1].toObject()["fields"].toArray().size(), 14);
}

TEST_P(ServedData, ConsumersOfTheBranchClients) {
    const auto codes = [](const QJsonArray& rows) {
        QStringList out;
        for (const QJsonValue& r : rows) out << r.toArray()[1].toString();
        return out;
    };
    // The arguments are the branch, then the client list with its flag, then the cost centre list
    // with its flag. Code 00000005 comes before 00000003 here, so an order by code would fail.
    const QJsonArray all = consumers({"0001", "", "T", "", "T"});
    EXPECT_EQ(codes(all), QStringList({"00000001", "00000002", "00000005", "00000003"}))
        << "by name";
    EXPECT_EQ(all[0].toArray(),
              (QJsonArray{"N", "00000001", "Ana Souza", "11222333000181", "J", "00000100000001"}));
    // The last column joins the client's code and the consumer's: "000004" and "00000005". This is
    // the form that getArquivo's consumer selection takes.
    EXPECT_EQ(all[2].toArray()[5].toString(), QStringLiteral("00000400000005"));

    // Consumer 00000003 is in both branches' lists, since the branch filters through the clients
    // it serves and not through the consumers themselves.
    const QJsonArray other = consumers({"0002", "", "T", "", "T"});
    EXPECT_EQ(codes(other), QStringList({"00000003", "00000004"}));
    EXPECT_EQ(other[1].toArray()[4].toString(), QStringLiteral("F"));

    EXPECT_EQ(codes(consumers({"0001", "[\"000001\"]", "", "", "T"})),
              QStringList({"00000001", "00000002"}));
    EXPECT_EQ(codes(consumers({"0001", "", "T", "[\"000001000002\"]", ""})),
              QStringList({"00000002"}));
    // Both lists apply at once: the clients admit 00000001, 00000002 and 00000003, and the cost
    // centre leaves only the last.
    EXPECT_EQ(codes(consumers({"0001", "[\"000001\",\"000002\"]", "", "[\"000002000001\"]", ""})),
              QStringList({"00000003"}));
    // An empty client list without its flag selects nobody, even though the cost centres are set
    // to all.
    EXPECT_TRUE(consumers({"0001", "", "", "", "T"}).isEmpty());
    for (const QString& hostile : kInjections) {
        EXPECT_TRUE(consumers({"0001", hostile, "", "", "T"}).isEmpty());
        EXPECT_TRUE(consumers({"0001", "", "T", hostile, ""}).isEmpty());
    }
    const QJsonArray fields =
        call(QStringLiteral("getConsumidor"), {"0001", "", "T", "", "T"})["result"]
            .toObject()["fields"]
            .toArray();
    EXPECT_EQ(fields[5].toObject(),
              (QJsonObject{{"name", "CHAVE"}, {"type", "string"}, {"size", 42}}));
}

TEST_P(ServedData, BudgetAndPlaceListsByCode) {
    EXPECT_EQ(call(QStringLiteral("getVerbaConsumo"), {})["result"].toObject()["rows"].toArray(),
              (QJsonArray{QJsonArray{"N", "001", "Café da Manhã"}, QJsonArray{"N", "002", "Almoço"},
                          QJsonArray{"N", "003", "Jantar"}}));
    EXPECT_EQ(call(QStringLiteral("getLocalConsumo"), {})["result"].toObject()["rows"].toArray(),
              (QJsonArray{QJsonArray{"N", "001", "Refeitório Central"},
                          QJsonArray{"N", "002", "Lanchonete"}}));
}

// GoogleTest applies this to the whole suite, including the test defined after it. The engine's
// name becomes the end of each test's name, so it must be unique and free of characters that
// GoogleTest does not accept there.
INSTANTIATE_TEST_SUITE_P(Engines, ServedData,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Firebird),
                         [](const auto& info) {
                             return fixture::engineName(info.param).toStdString();
                         });

// Codes are texts: a branch with letters, consumers and a product whose codes have letters
// beside ones of digits only (one lettered code looks like a number, "000000A1" is not
// 00000001) get their own names in both packets.
TEST_P(ServedData, CodesWithLettersGetTheirOwnNames) {
    {
        // The block ends the writer's life before the first call reads through the same
        // connection.
        db::HostWriter w(db);
        w.add(db::Branch{"00A1", "Filial com Letras"});
        w.add(db::ClientBranch{"000001", "00A1"});
        w.add(db::Consumer{"0000A001", "000001", "000001", std::nullopt, "Letra Um", "01"});
        w.add(db::Consumer{"000000A1", "000001", "000002", std::nullopt, "Letra Dois", "02"});
        w.add(db::Product{"0000A1", "0102", "Suco de Acerola", 3});
        // Old and new codes are crossed: a lettered consumer buys the known product 000003, and
        // the known consumer 00000001 buys a lettered product, so each name must be found by its
        // own code and not by its row's neighbours.
        const struct {
            const char* receipt;
            const char* consumer;
            const char* product;
        } sales[] = {{"000000001", "0000A001", "0000A1"},
                     {"000000002", "000000A1", "000003"},
                     {"000000003", "00000001", "0000A1"}};
        for (const auto& s : sales) {
            // The three sales share one time and one till, so the receipt number is what puts them
            // in the order expected below.
            w.add(db::Sale{"00A1", "0A1", s.receipt, "001", "2024-03-10 12:00:00", s.consumer,
                           "002", "001"});
            w.add(db::SaleLine{"00A1", "0A1", s.receipt, 1, s.product, 1000, 5000,
                               db::lineTotalCents(1000, 5000)});
        }
        w.commit();
    }
    Args a;
    a.branch = QStringLiteral("00A1");
    const QJsonArray result = call(QStringLiteral("getArquivo"), a.json())["result"].toArray();
    QStringList analyticNames, summaryNames;
    for (const QJsonValue& row : result[0].toObject()["rows"].toArray()) {
        const QJsonArray r = row.toArray();
        analyticNames << QStringList{r[0].toString(), r[1].toString(),  r[4].toString(),
                                     r[6].toString(), r[10].toString(), r[11].toString(),
                                     r[14].toString()}
                             .join(u'|');
    }
    // The order is that of texts: "00000001" comes before "000000A1" at the seventh character and
    // "000000A1" before "0000A001" at the fifth, a digit preceding a letter both times.
    for (const QJsonValue& row : result[1].toObject()["rows"].toArray()) {
        const QJsonArray r = row.toArray();
        summaryNames << QStringList{r[4].toString(), r[6].toString(), r[8].toString()}.join(u'|');
    }
    EXPECT_EQ(
        analyticNames,
        (QStringList{"00A1|Filial com Letras|0000A001|Letra Um|0000A1|Suco de Acerola|0A1",
                     "00A1|Filial com Letras|000000A1|Letra Dois|000003|Prato Feito|0A1",
                     "00A1|Filial com Letras|00000001|Ana Souza|0000A1|Suco de Acerola|0A1"}));
    // By consumer code, in the engine's order of texts (digits before capitals).
    EXPECT_EQ(summaryNames,
              (QStringList{"00000001|Ana Souza|Administração", "000000A1|Letra Dois|Produção",
                           "0000A001|Letra Um|Administração"}));
    // The names above cover seven columns; this compares the remaining ones as well, with lettered
    // codes going through the join.
    EXPECT_EQ(analytic(a), reference(a));
}
