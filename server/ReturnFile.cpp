#include "server/ReturnFile.h"

#include "server/Packet.h"
#include "server/SliceCrew.h"
#include "server/Sql.h"

#include "framework/UsableCores.h"
#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <array>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <vector>

namespace sdx::server {

namespace {

QString inKeys(const SqlDialect& d, const QString& expression, const QString& parameter) {
    return QStringLiteral(" AND (%1) IN (%2)").arg(expression, d.keySet(parameter));
}

// The client, cost-centre and consumer selections, as conditions on CONSUMIDOR CO.
QString consumerConditions(const SqlDialect& d, const ReturnFileCriteria& c, BoundSql& q) {
    QString sql;
    if (!c.clients.all) {
        sql += inKeys(d, QStringLiteral("CO.CDCLIENTE"), QStringLiteral(":clientKeys"));
        q.bind(QStringLiteral(":clientKeys"), c.clients.keysJson());
    }
    if (!c.costCentres.all) {
        sql += inKeys(d, QStringLiteral("CO.CDCLIENTE || CO.CDCCUSCLIE"),
                      QStringLiteral(":costCentreKeys"));
        q.bind(QStringLiteral(":costCentreKeys"), c.costCentres.keysJson());
    }
    if (!c.consumers.all) {
        sql += inKeys(d, QStringLiteral("CO.CDCLIENTE || CO.CDCONSUMIDOR"),
                      QStringLiteral(":consumerKeys"));
        q.bind(QStringLiteral(":consumerKeys"), c.consumers.keysJson());
    }
    return sql;
}

// Firebird 3 runs a key-list subquery once per row it tests (a month narrowed to a few
// clients took 12 times as long as the whole month): there the sales statement leaves the
// lists out, and the look-ups, read with the same lists, drop the other lines.
bool listsInLookupsOnly(db::Engine engine) { return engine == db::Engine::Firebird; }

// The client, cost-centre and consumer selections as one condition on VENDA V; empty when
// all consumers pass.
QString consumerOfSale(const SqlDialect& d, const ReturnFileCriteria& c, BoundSql& q) {
    BoundSql consumerPart;
    const QString consumers = consumerConditions(d, c, consumerPart);
    if (consumers.isEmpty()) return {};
    q.values.insert(q.values.end(), consumerPart.values.begin(), consumerPart.values.end());
    return QStringLiteral(" AND V.CDCONSUMIDOR IN (SELECT CO.CDCONSUMIDOR FROM CONSUMIDOR CO"
                          " WHERE 1 = 1%1)")
        .arg(consumers);
}

// Where the product selection is tested: on the joined line I, or (for a statement on VENDA
// alone) as a line of the sale that exists.
enum class ProductTest { OnJoinedLine, AsExists };

// The branch, the period and the budget, place and product selections, as conditions on
// VENDA V and ITEMVENDA I (the lists left out when `withLists` is false).
QString saleConditions(const SqlDialect& d, const ReturnFileCriteria& c, BoundSql& q,
                       bool withLists = true, const PeriodSlice* slice = nullptr,
                       ProductTest products = ProductTest::OnJoinedLine) {
    QString sql = QStringLiteral(" WHERE V.CDFILIAL = :branch AND V.DTVENDA >= :periodStart");
    q.bind(QStringLiteral(":branch"), c.branch);
    if (slice) {
        // A slice lies inside the period: its bounds take the period's place, so that the
        // index range read is the slice's alone.
        sql += QStringLiteral(" AND V.DTVENDA < :periodAfter");
        q.bind(QStringLiteral(":periodStart"), slice->from);
        q.bind(QStringLiteral(":periodAfter"), slice->before);
    } else {
        // Whole days: from the start day's midnight up to, not including, the day after the
        // end. After 9999-12-31 there is no day of four digits (its text would sort before
        // every date): the period then has no upper bound.
        q.bind(QStringLiteral(":periodStart"),
               c.start.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
        const QDate after = c.end.addDays(1);
        if (after.year() <= 9999) {
            sql += QStringLiteral(" AND V.DTVENDA < :periodAfter");
            q.bind(QStringLiteral(":periodAfter"),
                   after.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
        }
    }
    if (!withLists) return sql;
    if (!c.budgets.all) {
        sql += inKeys(d, QStringLiteral("V.CDVERBA"), QStringLiteral(":budgetKeys"));
        q.bind(QStringLiteral(":budgetKeys"), c.budgets.keysJson());
    }
    if (!c.places.all) {
        sql += inKeys(d, QStringLiteral("V.CDLOCAL"), QStringLiteral(":placeKeys"));
        q.bind(QStringLiteral(":placeKeys"), c.places.keysJson());
    }
    if (!c.products.all) {
        const QString onLine =
            inKeys(d, QStringLiteral("I.CDPRODUTO"), QStringLiteral(":productKeys"));
        sql += products == ProductTest::OnJoinedLine
                   ? onLine
                   : QStringLiteral(" AND EXISTS (SELECT 1 FROM ITEMVENDA I WHERE I.CDFILIAL ="
                                    " V.CDFILIAL AND I.CDCAIXA = V.CDCAIXA AND I.NRCUPOM ="
                                    " V.NRCUPOM%1)")
                         .arg(onLine);
        q.bind(QStringLiteral(":productKeys"), c.products.keysJson());
    }
    return sql;
}

const QString kSaleOrder = QStringLiteral(" ORDER BY V.DTVENDA, V.CDCAIXA, V.NRCUPOM, I.NRSEQITEM");
const QString kLineJoin = QStringLiteral(" JOIN ITEMVENDA I ON I.CDFILIAL = V.CDFILIAL"
                                         " AND I.CDCAIXA = V.CDCAIXA AND I.NRCUPOM = V.NRCUPOM");

// Sales statement columns: the codes as one text, amounts in fixed units, the time as text.
enum SaleColumn { SCodes, SQuantity, SUnitValue, STotal, SDateTime };
// The codes in SCodes, in order.
enum SaleCode { CConsumer, CProduct, CBudget, CPlace, CTill, CType, CReceipt, CCount };

// Splits the codes of one sales row; false when they are not all there.
bool splitCodes(QStringView text, std::array<QStringView, CCount>& codes) {
    qsizetype start = 0;
    for (int i = 0; i < CCount; ++i) {
        const qsizetype end = i + 1 < CCount ? text.indexOf(kCodeSeparator, start) : text.size();
        if (end < 0) return false;
        codes[std::size_t(i)] = text.sliced(start, end - start);
        start = end + 1;
    }
    return true;
}

struct Sums {
    qint64 lines = 0;
    qint64 quantityMilli = 0;
    qint64 totalCents = 0;
};

// The names the rows refer to, read once per request inside the snapshot.
struct ReturnLookups {
    Lookup branch, consumers, products, budgets, places;
};

ReturnLookups readLookups(QSqlDatabase& db, db::Engine engine, const ReturnFileCriteria& c) {
    const SqlDialect d(engine);
    ReturnLookups l;
    BoundSql q;
    q.sql =
        QStringLiteral("SELECT CDFILIAL, CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :branch");
    q.bind(QStringLiteral(":branch"), c.branch);
    l.branch = readLookup(db, q);

    q = BoundSql();
    q.sql = QStringLiteral(
        "SELECT CO.CDCONSUMIDOR, CL.NRINSJURCLIE, CL.NMFANTCLIE, CO.CDCONSUMIDOR, CO.CDIDCONSUMID,"
        " CO.NMCONSUMIDOR, CO.CDCCUSCLIE, CC.NMCCUSCLIE, CO.CDTIPOCONS"
        " FROM CONSUMIDOR CO JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE"
        " JOIN CCUSCLIE CC ON CC.CDCLIENTE = CO.CDCLIENTE AND CC.CDCCUSCLIE = CO.CDCCUSCLIE"
        " WHERE 1 = 1");
    q.sql += consumerConditions(d, c, q);
    q.sql += QStringLiteral(" ORDER BY CO.CDCONSUMIDOR");
    l.consumers = readLookup(db, q);

    q = BoundSql();
    q.sql =
        QStringLiteral("SELECT P.CDPRODUTO, P.CDPRODUTO, P.NMPRODUTO FROM PRODUTO P WHERE 1 = 1");
    if (!c.products.all) {
        q.sql += inKeys(d, QStringLiteral("P.CDPRODUTO"), QStringLiteral(":productKeys"));
        q.bind(QStringLiteral(":productKeys"), c.products.keysJson());
    }
    q.sql += QStringLiteral(" ORDER BY P.CDPRODUTO");
    l.products = readLookup(db, q);

    q = BoundSql();
    q.sql = QStringLiteral("SELECT VB.CDVERBA, VB.NMVERBA FROM VERBACONSUMO VB WHERE 1 = 1");
    if (listsInLookupsOnly(engine) && !c.budgets.all) {
        q.sql += inKeys(d, QStringLiteral("VB.CDVERBA"), QStringLiteral(":budgetKeys"));
        q.bind(QStringLiteral(":budgetKeys"), c.budgets.keysJson());
    }
    q.sql += QStringLiteral(" ORDER BY VB.CDVERBA");
    l.budgets = readLookup(db, q);

    q = BoundSql();
    q.sql = QStringLiteral("SELECT LC.CDLOCAL, LC.NMLOCAL FROM LOCALCONSUMO LC WHERE 1 = 1");
    if (listsInLookupsOnly(engine) && !c.places.all) {
        q.sql += inKeys(d, QStringLiteral("LC.CDLOCAL"), QStringLiteral(":placeKeys"));
        q.bind(QStringLiteral(":placeKeys"), c.places.keysJson());
    }
    q.sql += QStringLiteral(" ORDER BY LC.CDLOCAL");
    l.places = readLookup(db, q);
    return l;
}

// Sums per consumer position, then per budget and place position: both follow the codes'
// order, so walking them in order gives the summary already sorted.
class SummarySums {
public:
    explicit SummarySums(const ReturnLookups& l)
        : placeCount_(l.places.json.size()),
          groupsPerConsumer_(l.budgets.json.size() * placeCount_), sums_(l.consumers.json.size()) {}

    void add(int consumer, int budget, int place, qint64 quantityMilli, qint64 totalCents) {
        std::vector<Sums>& groups = sums_[std::size_t(consumer)];
        if (groups.empty()) groups.resize(groupsPerConsumer_);
        Sums& group = groups[std::size_t(budget) * placeCount_ + std::size_t(place)];
        ++group.lines;
        group.quantityMilli += quantityMilli;
        group.totalCents += totalCents;
    }

    void merge(const SummarySums& other) {
        for (std::size_t consumer = 0; consumer < sums_.size(); ++consumer) {
            const std::vector<Sums>& theirs = other.sums_[consumer];
            if (theirs.empty()) continue;
            std::vector<Sums>& groups = sums_[consumer];
            if (groups.empty()) groups.resize(groupsPerConsumer_);
            for (std::size_t g = 0; g < groups.size(); ++g) {
                groups[g].lines += theirs[g].lines;
                groups[g].quantityMilli += theirs[g].quantityMilli;
                groups[g].totalCents += theirs[g].totalCents;
            }
        }
    }

    // Calls `use(consumer, budget, place, sums)` for every group with lines, in code order.
    template <typename Use> void forEach(Use&& use) const {
        for (std::size_t consumer = 0; consumer < sums_.size(); ++consumer) {
            const std::vector<Sums>& groups = sums_[consumer];
            for (std::size_t g = 0; g < groups.size(); ++g)
                if (groups[g].lines != 0)
                    use(consumer, g / placeCount_, g % placeCount_, groups[g]);
        }
    }

private:
    std::size_t placeCount_;
    std::size_t groupsPerConsumer_;
    std::vector<std::vector<Sums>> sums_;
};

// Streams the analytic rows of one run of the sales statement (whole, or one slice of the
// period) as it yields them, summing each into `sums`. Rows is PacketWriter or RowsWriter.
template <typename Rows>
void streamAnalytic(QSqlDatabase& db, db::Engine engine, const ReturnFileCriteria& criteria,
                    const PeriodSlice* slice, const ReturnLookups& l, Rows& analytic,
                    AnswerWriter& out, SummarySums& sums);

// Runs the analytic rows in slices on helper connections, when the month is large enough and
// the engine can share the snapshot; false (nothing written) otherwise.
bool streamInSlices(QSqlDatabase& db, db::Engine engine, const ReturnFileCriteria& criteria,
                    const ReturnLookups& l, const ReturnFileOptions& options,
                    PacketWriter& analytic, AnswerWriter& out, SummarySums& sums);

// The summary packet: one row per consumer, budget and place that had lines.
void writeSummary(const ReturnLookups& l, const SummarySums& sums, AnswerWriter& out) {
    PacketWriter summary(out, summaryFields());
    sums.forEach([&](std::size_t consumer, std::size_t budget, std::size_t place, const Sums& s) {
        summary.beginRow();
        out.raw(l.branch.json.front());
        summary.separator();
        out.raw(l.consumers.json[consumer]);
        summary.separator();
        out.raw(l.budgets.json[budget]);
        summary.separator();
        out.raw(l.places.json[place]);
        summary.separator();
        out.decimal(s.quantityMilli, 3, 3);
        summary.separator();
        out.decimal(s.totalCents, 2, 2);
        summary.endRow();
    });
    summary.end();
}

} // namespace

bool selectsNothing(const ReturnFileCriteria& c) {
    return c.clients.selectsNothing() || c.costCentres.selectsNothing() ||
           c.consumers.selectsNothing() || c.budgets.selectsNothing() ||
           c.places.selectsNothing() || c.products.selectsNothing();
}

BoundSql saleLinesSql(db::Engine engine, const ReturnFileCriteria& c, const PeriodSlice* slice) {
    const SqlDialect d(engine);
    BoundSql q;
    // The seven codes as one text (one value per row for the driver to make, not seven).
    QStringList codes;
    for (const char* column : {"V.CDCONSUMIDOR", "I.CDPRODUTO", "V.CDVERBA", "V.CDLOCAL",
                               "V.CDCAIXA", "V.CDTIPORECE", "V.NRCUPOM"})
        codes << QString::fromLatin1(column);
    q.sql =
        QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM VENDA V")
            .arg(codes.join(QStringLiteral(" || %1 || ").arg(d.codeSeparator())),
                 d.thousandths(QStringLiteral("I.QTVENDIDA")),
                 d.thousandths(QStringLiteral("I.VRUNIT")), d.cents(QStringLiteral("I.VRTOTAL")),
                 d.dateTimeText(QStringLiteral("V.DTVENDA")));
    q.sql += kLineJoin;
    const bool withLists = !listsInLookupsOnly(engine);
    q.sql += saleConditions(d, c, q, withLists, slice);
    if (withLists) q.sql += consumerOfSale(d, c, q);
    q.sql += kSaleOrder;
    return q;
}

BoundSql analyticJoinSql(db::Engine engine, const ReturnFileCriteria& c) {
    const SqlDialect d(engine);
    BoundSql q;
    q.sql =
        QStringLiteral(
            "SELECT V.CDFILIAL, F.NMFILIAL, CL.NRINSJURCLIE, CL.NMFANTCLIE, CO.CDCONSUMIDOR,"
            " CO.CDIDCONSUMID, CO.NMCONSUMIDOR, CO.CDCCUSCLIE, CC.NMCCUSCLIE, CO.CDTIPOCONS,"
            " I.CDPRODUTO, P.NMPRODUTO, VB.NMVERBA, LC.NMLOCAL, V.CDCAIXA, V.CDTIPORECE,"
            " V.NRCUPOM, %1, %2, %3, %4 FROM VENDA V")
            .arg(d.thousandths(QStringLiteral("I.QTVENDIDA")),
                 d.thousandths(QStringLiteral("I.VRUNIT")), d.cents(QStringLiteral("I.VRTOTAL")),
                 d.dateTimeText(QStringLiteral("V.DTVENDA"), true));
    q.sql += kLineJoin;
    q.sql += QStringLiteral(
        " JOIN FILIAL F ON F.CDFILIAL = V.CDFILIAL"
        " JOIN CONSUMIDOR CO ON CO.CDCONSUMIDOR = V.CDCONSUMIDOR"
        " JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE"
        " JOIN CCUSCLIE CC ON CC.CDCLIENTE = CO.CDCLIENTE AND CC.CDCCUSCLIE = CO.CDCCUSCLIE"
        " JOIN VERBACONSUMO VB ON VB.CDVERBA = V.CDVERBA"
        " JOIN LOCALCONSUMO LC ON LC.CDLOCAL = V.CDLOCAL"
        " JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO");
    q.sql += saleConditions(d, c, q);
    q.sql += consumerConditions(d, c, q);
    q.sql += kSaleOrder;
    return q;
}

void planSliceByIndexes(QSqlDatabase& db, db::Engine engine) {
    if (engine != db::Engine::Postgres) return;
    // PostgreSQL plans a slice of a few thousand sales as a (parallel) hash join over every
    // line of ITEMVENDA: each slice then reads the whole table. A slice's lines are found
    // through ITEMVENDA's key from each sale of the slice's range of VENDA_CDFILIAL_DTVENDA, on
    // this connection alone. Local: until the slice connection's transaction ends.
    BoundSql q;
    q.sql = QStringLiteral("SELECT set_config('enable_hashjoin', 'off', true),"
                           " set_config('enable_mergejoin', 'off', true),"
                           " set_config('enable_seqscan', 'off', true),"
                           " set_config('max_parallel_workers_per_gather', '0', true)");
    runQuery(db, q, Fetch::Whole);
}

namespace {

void releaseFreeMemory(QSqlDatabase& db) {
    // SQLite's page cache of this connection, a few megabytes per worker, is given back too:
    // the file's pages stay in the system's cache for the next call.
    if (db.isOpen() && db::engineOf(db) == db::Engine::Sqlite)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA shrink_memory"));
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

template <typename Rows>
void streamAnalytic(QSqlDatabase& db, db::Engine engine, const ReturnFileCriteria& criteria,
                    const PeriodSlice* slice, const ReturnLookups& l, Rows& analytic,
                    AnswerWriter& out, SummarySums& sums) {
    const QByteArray& branchJson = l.branch.json.front();
    if (slice) planSliceByIndexes(db, engine);
    QSqlQuery sales = runQuery(db, saleLinesSql(engine, criteria, slice));
    while (sales.next()) {
        const QVariant codesValue = sales.value(SCodes);
        if (codesValue.metaType().id() != QMetaType::QString) continue;
        const QString& codesText = *static_cast<const QString*>(codesValue.constData());
        std::array<QStringView, CCount> code;
        if (!splitCodes(codesText, code)) continue;
        const int consumer = l.consumers.index.find(code[CConsumer]);
        const int product = l.products.index.find(code[CProduct]);
        const int budget = l.budgets.index.find(code[CBudget]);
        const int place = l.places.index.find(code[CPlace]);
        // As an inner join would: a line whose names are missing is not reported.
        if (consumer < 0 || product < 0 || budget < 0 || place < 0) continue;
        const qint64 quantity = sales.value(SQuantity).toLongLong();
        const qint64 total = sales.value(STotal).toLongLong();

        analytic.beginRow();
        out.raw(branchJson);
        analytic.separator();
        out.raw(l.consumers.json[std::size_t(consumer)]);
        analytic.separator();
        out.raw(l.products.json[std::size_t(product)]);
        analytic.separator();
        out.raw(l.budgets.json[std::size_t(budget)]);
        analytic.separator();
        out.raw(l.places.json[std::size_t(place)]);
        analytic.separator();
        out.string(code[CTill]);
        analytic.separator();
        out.string(code[CType]);
        analytic.separator();
        out.string(code[CReceipt]);
        analytic.separator();
        out.decimal(quantity, 3, 3);
        analytic.separator();
        writeSqlDecimal(out, sales.value(SUnitValue), 3, 2);
        analytic.separator();
        out.decimal(total, 2, 2);
        analytic.separator();
        writeSqlDateTime(out, sales.value(SDateTime));
        analytic.endRow();

        sums.add(consumer, budget, place, quantity, total);
    }
    checkFetched(sales);
}

// The period cut in slices of about options.salesPerSlice sales, of equal length between
// the first and the last sale; none for a month too small to be worth it.
std::vector<PeriodSlice> planSlices(QSqlDatabase& db, db::Engine engine,
                                    const ReturnFileCriteria& c, const ReturnFileOptions& options) {
    const SqlDialect d(engine);
    BoundSql q;
    q.sql = QStringLiteral("SELECT COUNT(*), %1, %2 FROM VENDA V")
                .arg(d.dateTimeText(QStringLiteral("MIN(V.DTVENDA)")),
                     d.dateTimeText(QStringLiteral("MAX(V.DTVENDA)")));
    // The sales the call's selections keep, not the branch's whole month: a few consumers of a
    // large month are read faster on one connection.
    q.sql += saleConditions(d, c, q, true, nullptr, ProductTest::AsExists);
    q.sql += consumerOfSale(d, c, q);
    QSqlQuery range = runQuery(db, q, Fetch::Whole);
    if (!range.next()) {
        checkFetched(range);
        return {};
    }
    const qint64 sales = range.value(0).toLongLong();
    if (sales < options.minSalesToSlice) return {};
    // Whole seconds counted in UTC: no hour of the local calendar is skipped or repeated.
    auto seconds = [](const QVariant& value) -> std::optional<qint64> {
        const QString text = value.toString();
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
        if (!date.isValid() || !time.isValid()) return std::nullopt;
        return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    };
    const std::optional<qint64> first = seconds(range.value(1));
    const std::optional<qint64> last = seconds(range.value(2));
    if (!first || !last) return {};
    const qint64 from = *first;
    const qint64 after = *last + 1;
    const qint64 count =
        std::min({(sales + options.salesPerSlice - 1) / std::max<qint64>(1, options.salesPerSlice),
                  after - from, qint64(100000)});
    if (count < 2) return {};
    std::vector<PeriodSlice> slices;
    slices.reserve(std::size_t(count));
    auto text = [](qint64 at) {
        return QDateTime::fromSecsSinceEpoch(at, Qt::UTC)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    for (qint64 i = 0; i < count; ++i)
        slices.push_back(PeriodSlice{text(from + (after - from) * i / count),
                                     text(from + (after - from) * (i + 1) / count)});
    return slices;
}

struct SaleSliceOutput : SliceOutput {
    explicit SaleSliceOutput(const ReturnLookups& l) : sums(l) {}
    ChunkSink sink;
    qint64 rows = 0;
    SummarySums sums;
};

// The helpers a call may spread over now. Within the server, only over cores that nothing
// else needs: every other running call and every thread runnable on the machine (the
// database's own among them when it runs here) takes one, and this call's thread, which sends
// the slices, another. On a busy pool or machine slices would only queue for the same cores.
int helpersForNow(const ReturnFileOptions& options) {
    if (!options.capacity) return options.sliceHelpers;
    int busy = std::max(0, options.capacity->runningCalls() - 1);
    int cores = options.sliceCores;
    if (cores <= 0) {
        cores = usableCores();
        if (const std::optional<int> runnable = runnableThreadsNow())
            busy = std::max(busy, *runnable - 1);
    }
    return std::clamp(cores - 1 - busy, 0, options.sliceHelpers);
}

bool streamInSlices(QSqlDatabase& db, db::Engine engine, const ReturnFileCriteria& criteria,
                    const ReturnLookups& l, const ReturnFileOptions& options,
                    PacketWriter& analytic, AnswerWriter& out, SummarySums& sums) {
    // Decided by the server: one helper alone only moves the work off this thread.
    const int fewest = options.capacity ? 2 : 1;
    const int wanted = helpersForNow(options);
    if (wanted < fewest) return false;
    const std::optional<QString> token = shareSnapshot(db, engine);
    if (!token) return false;
    const std::vector<PeriodSlice> slices = planSlices(db, engine, criteria, options);
    if (slices.empty()) return false;
    // Connections the server's budget has room for now; slices that get none are run by the
    // helpers that did, or the call runs alone.
    const TakenConnections taken(options.capacity, std::min(wanted, int(slices.size())), fewest);
    const int helpers = taken.count();
    if (helpers < fewest) return false;
    SliceCrew crew(db, engine, *token, helpers, int(slices.size()), helpers + 1,
                   [&](QSqlDatabase& helperDb, int index) {
                       auto slice = std::make_unique<SaleSliceOutput>(l);
                       AnswerWriter sliceOut(slice->sink);
                       RowsWriter rows(sliceOut);
                       streamAnalytic(helperDb, engine, criteria, &slices[std::size_t(index)], l,
                                      rows, sliceOut, slice->sums);
                       sliceOut.finish();
                       slice->rows = rows.rows();
                       return std::unique_ptr<SliceOutput>(std::move(slice));
                   });
    if (crew.helpers() == 0) return false;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        std::unique_ptr<SliceOutput> taken = crew.take([&out] { out.throwIfStopped(); });
        auto& slice = static_cast<SaleSliceOutput&>(*taken);
        analytic.append(slice.sink.chunks, slice.rows);
        sums.merge(slice.sums);
    }
    return true;
}

} // namespace

qint64 writeReturnFile(QSqlDatabase& db, const ReturnFileCriteria& criteria, AnswerWriter& out,
                       const ReturnFileOptions& options) {
    out.raw(std::string_view("["));
    PacketWriter analytic(out, analyticFields());
    ReturnLookups lookups;
    std::optional<SummarySums> sums;
    if (!selectsNothing(criteria)) {
        const db::Engine engine = db::engineOf(db);
        const ReadSnapshot snapshot(db, engine);
        lookups = readLookups(db, engine, criteria);
        sums.emplace(lookups);
        if (!lookups.branch.json.empty() &&
            !streamInSlices(db, engine, criteria, lookups, options, analytic, out, *sums))
            streamAnalytic(db, engine, criteria, nullptr, lookups, analytic, out, *sums);
    }
    analytic.end();
    out.raw(std::string_view(","));
    writeSummary(lookups, sums ? *sums : SummarySums(lookups), out);
    out.raw(std::string_view("]"));
    // A month's call leaves megabytes in this worker: free in its thread's own malloc arena (the
    // look-ups, the sums, the answer's chunks handed back by the connection); the workers
    // take calls in turn, so without this every worker in turn would keep that much and the
    // server's memory would climb with each call until all had.
    releaseFreeMemory(db);
    return analytic.rows();
}

} // namespace sdx::server
