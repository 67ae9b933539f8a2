#include "server/ReturnFile.h"

#include "server/Packet.h"
#include "server/Sql.h"

#include <QSqlQuery>
#include <QStringList>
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

// The branch, the period and the budget, place and product selections, as conditions on
// VENDA V and ITEMVENDA I (the lists left out when `withLists` is false).
QString saleConditions(const SqlDialect& d, const ReturnFileCriteria& c, BoundSql& q,
                       bool withLists = true) {
    QString sql = QStringLiteral(" WHERE V.CDFILIAL = :branch AND V.DTVENDA >= :periodStart"
                                 " AND V.DTVENDA < :periodAfter");
    q.bind(QStringLiteral(":branch"), c.branch);
    // Whole days: from the start day's midnight up to, not including, the day after the end.
    q.bind(QStringLiteral(":periodStart"), c.start.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
    q.bind(QStringLiteral(":periodAfter"),
           c.end.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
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
        sql += inKeys(d, QStringLiteral("I.CDPRODUTO"), QStringLiteral(":productKeys"));
        q.bind(QStringLiteral(":productKeys"), c.products.keysJson());
    }
    return sql;
}

const QString kSaleOrder = QStringLiteral(" ORDER BY V.DTVENDA, V.CDCAIXA, V.NRCUPOM, I.NRSEQITEM");
const QString kLineJoin = QStringLiteral(" JOIN ITEMVENDA I ON I.CDFILIAL = V.CDFILIAL"
                                         " AND I.CDCAIXA = V.CDCAIXA AND I.NRCUPOM = V.NRCUPOM");

// Sales statement columns: codes as numbers, amounts in fixed units, the time as text.
enum SaleColumn {
    SConsumer,
    SProduct,
    SBudget,
    SPlace,
    STill,
    SType,
    SReceipt,
    SQuantity,
    SUnitValue,
    STotal,
    SDateTime
};

// Widths of the codes that the analytic packet takes straight from the sales statement.
constexpr int kTillWidth = 3;
constexpr int kReceiptTypeWidth = 3;
constexpr int kReceiptWidth = 9;

struct Sums {
    qint64 lines = 0;
    qint64 quantityMilli = 0;
    qint64 totalCents = 0;
};

} // namespace

bool selectsNothing(const ReturnFileCriteria& c) {
    return c.clients.selectsNothing() || c.costCentres.selectsNothing() ||
           c.consumers.selectsNothing() || c.budgets.selectsNothing() ||
           c.places.selectsNothing() || c.products.selectsNothing();
}

BoundSql saleLinesSql(db::Engine engine, const ReturnFileCriteria& c) {
    const SqlDialect d(engine);
    BoundSql q;
    QStringList codes;
    for (const char* column : {"V.CDCONSUMIDOR", "I.CDPRODUTO", "V.CDVERBA", "V.CDLOCAL",
                               "V.CDCAIXA", "V.CDTIPORECE", "V.NRCUPOM"})
        codes << d.codeNumber(QString::fromLatin1(column));
    q.sql =
        QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM VENDA V")
            .arg(codes.join(QStringLiteral(", ")), d.thousandths(QStringLiteral("I.QTVENDIDA")),
                 d.thousandths(QStringLiteral("I.VRUNIT")), d.cents(QStringLiteral("I.VRTOTAL")),
                 d.dateTimeText(QStringLiteral("V.DTVENDA")));
    q.sql += kLineJoin;
    const bool withLists = !listsInLookupsOnly(engine);
    q.sql += saleConditions(d, c, q, withLists);
    BoundSql consumerPart;
    const QString consumers = consumerConditions(d, c, consumerPart);
    if (withLists && !consumers.isEmpty()) {
        q.sql += QStringLiteral(" AND V.CDCONSUMIDOR IN (SELECT CO.CDCONSUMIDOR FROM CONSUMIDOR CO"
                                " WHERE 1 = 1%1)")
                     .arg(consumers);
        q.values.insert(q.values.end(), consumerPart.values.begin(), consumerPart.values.end());
    }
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

qint64 writeReturnFile(QSqlDatabase& db, const ReturnFileCriteria& criteria, AnswerWriter& out) {
    out.raw(std::string_view("["));
    PacketWriter analytic(out, analyticFields());
    Lookup branch, consumers, products, budgets, places;
    // Sums per consumer position, then per budget and place position: both follow the
    // codes' order, so walking them in order gives the summary already sorted.
    std::vector<std::vector<Sums>> sums;
    std::size_t placeCount = 0;
    std::size_t groupsPerConsumer = 0;

    if (!selectsNothing(criteria)) {
        const db::Engine engine = db::engineOf(db);
        const SqlDialect d(engine);
        const ReadSnapshot snapshot(db, engine);
        const QString code = d.codeNumber(QStringLiteral("%1"));

        BoundSql q;
        q.sql = QStringLiteral("SELECT %1, CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :branch")
                    .arg(code.arg(QStringLiteral("CDFILIAL")));
        q.bind(QStringLiteral(":branch"), criteria.branch);
        branch = readLookup(db, q);

        q = BoundSql();
        q.sql =
            QStringLiteral(
                "SELECT %1, CL.NRINSJURCLIE, CL.NMFANTCLIE, CO.CDCONSUMIDOR, CO.CDIDCONSUMID,"
                " CO.NMCONSUMIDOR, CO.CDCCUSCLIE, CC.NMCCUSCLIE, CO.CDTIPOCONS"
                " FROM CONSUMIDOR CO JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE"
                " JOIN CCUSCLIE CC ON CC.CDCLIENTE = CO.CDCLIENTE AND CC.CDCCUSCLIE = CO.CDCCUSCLIE"
                " WHERE 1 = 1")
                .arg(code.arg(QStringLiteral("CO.CDCONSUMIDOR")));
        q.sql += consumerConditions(d, criteria, q);
        q.sql += QStringLiteral(" ORDER BY CO.CDCONSUMIDOR");
        consumers = readLookup(db, q);

        q = BoundSql();
        q.sql = QStringLiteral("SELECT %1, P.CDPRODUTO, P.NMPRODUTO FROM PRODUTO P WHERE 1 = 1")
                    .arg(code.arg(QStringLiteral("P.CDPRODUTO")));
        if (!criteria.products.all) {
            q.sql += inKeys(d, QStringLiteral("P.CDPRODUTO"), QStringLiteral(":productKeys"));
            q.bind(QStringLiteral(":productKeys"), criteria.products.keysJson());
        }
        q.sql += QStringLiteral(" ORDER BY P.CDPRODUTO");
        products = readLookup(db, q);

        q = BoundSql();
        q.sql = QStringLiteral("SELECT %1, VB.NMVERBA FROM VERBACONSUMO VB WHERE 1 = 1")
                    .arg(code.arg(QStringLiteral("VB.CDVERBA")));
        if (listsInLookupsOnly(engine) && !criteria.budgets.all) {
            q.sql += inKeys(d, QStringLiteral("VB.CDVERBA"), QStringLiteral(":budgetKeys"));
            q.bind(QStringLiteral(":budgetKeys"), criteria.budgets.keysJson());
        }
        q.sql += QStringLiteral(" ORDER BY VB.CDVERBA");
        budgets = readLookup(db, q);
        q = BoundSql();
        q.sql = QStringLiteral("SELECT %1, LC.NMLOCAL FROM LOCALCONSUMO LC WHERE 1 = 1")
                    .arg(code.arg(QStringLiteral("LC.CDLOCAL")));
        if (listsInLookupsOnly(engine) && !criteria.places.all) {
            q.sql += inKeys(d, QStringLiteral("LC.CDLOCAL"), QStringLiteral(":placeKeys"));
            q.bind(QStringLiteral(":placeKeys"), criteria.places.keysJson());
        }
        q.sql += QStringLiteral(" ORDER BY LC.CDLOCAL");
        places = readLookup(db, q);

        placeCount = places.json.size();
        groupsPerConsumer = budgets.json.size() * placeCount;
        sums.resize(consumers.json.size());
        if (!branch.json.empty()) {
            const QByteArray& branchJson = branch.json.front();
            QSqlQuery sales = runQuery(db, saleLinesSql(engine, criteria));
            while (sales.next()) {
                const int consumer = consumers.find(sales.value(SConsumer));
                const int product = products.find(sales.value(SProduct));
                const int budget = budgets.find(sales.value(SBudget));
                const int place = places.find(sales.value(SPlace));
                // As an inner join would: a line whose names are missing is not reported.
                if (consumer < 0 || product < 0 || budget < 0 || place < 0) continue;
                const qint64 quantity = sales.value(SQuantity).toLongLong();
                const qint64 total = sales.value(STotal).toLongLong();

                analytic.beginRow();
                out.raw(branchJson);
                analytic.separator();
                out.raw(consumers.json[std::size_t(consumer)]);
                analytic.separator();
                out.raw(products.json[std::size_t(product)]);
                analytic.separator();
                out.raw(budgets.json[std::size_t(budget)]);
                analytic.separator();
                out.raw(places.json[std::size_t(place)]);
                analytic.separator();
                out.zeroFilled(sales.value(STill).toLongLong(), kTillWidth);
                analytic.separator();
                out.zeroFilled(sales.value(SType).toLongLong(), kReceiptTypeWidth);
                analytic.separator();
                out.zeroFilled(sales.value(SReceipt).toLongLong(), kReceiptWidth);
                analytic.separator();
                out.decimal(quantity, 3, 3);
                analytic.separator();
                writeSqlDecimal(out, sales.value(SUnitValue), 3, 2);
                analytic.separator();
                out.decimal(total, 2, 2);
                analytic.separator();
                writeSqlDateTime(out, sales.value(SDateTime));
                analytic.endRow();

                std::vector<Sums>& groups = sums[std::size_t(consumer)];
                if (groups.empty()) groups.resize(groupsPerConsumer);
                Sums& group = groups[std::size_t(budget) * placeCount + std::size_t(place)];
                ++group.lines;
                group.quantityMilli += quantity;
                group.totalCents += total;
            }
            checkFetched(sales);
        }
    }
    analytic.end();
    out.raw(std::string_view(","));

    PacketWriter summary(out, summaryFields());
    for (std::size_t consumer = 0; consumer < sums.size(); ++consumer) {
        const std::vector<Sums>& groups = sums[consumer];
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].lines == 0) continue;
            summary.beginRow();
            out.raw(branch.json.front());
            summary.separator();
            out.raw(consumers.json[consumer]);
            summary.separator();
            out.raw(budgets.json[g / placeCount]);
            summary.separator();
            out.raw(places.json[g % placeCount]);
            summary.separator();
            out.decimal(groups[g].quantityMilli, 3, 3);
            summary.separator();
            out.decimal(groups[g].totalCents, 2, 2);
            summary.endRow();
        }
    }
    summary.end();
    out.raw(std::string_view("]"));
    return analytic.rows();
}

} // namespace sdx::server
