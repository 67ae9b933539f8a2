/*
 * Fills a database with made-up restaurant sales that depend only on the options, the random state
 * included. buildDemoDatabase checks the options, creates the schema, lets Builder write the rows
 * through a HostWriter, then adds or checks the references and refreshes the planner's statistics.
 * Builder goes from master data to sales, and its steps leave codes and index lists behind for the
 * later ones, so their order is fixed. They share one Rng: adding, removing or moving a draw
 * changes what is generated after it.
 */
#include "db/DemoData.h"

#include "db/DbError.h"
#include "db/DemoCatalogue.h"
#include "db/DemoNames.h"
#include "db/HostWriter.h"
#include "db/Registration.h"
#include "db/Rng.h"
#include "db/Schema.h"
#include "db/SqlExec.h"

#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <stdexcept>

namespace sdx::db {

namespace {

// Zero-filled decimal of a fixed width; called for every code of every row, so no arg().
QString code(qint64 number, int width) {
    // code(42, 6) gives "000042". A number too long for the width loses its leading digits, 12345
    // in width 4 becoming "2345", so unique codes depend on the limits in validateDemoOptions.
    QString text(width, u'0');
    QChar* out = text.data();
    for (int i = width - 1; i >= 0 && number > 0; --i, number /= 10)
        out[i] = QChar(u'0' + int(number % 10));
    return text;
}

QString digits(Rng& rng, int count) {
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i) text += QChar(u'0' + int(rng.between(0, 9)));
    return text;
}

// Throws invalid_argument rather than DbError, so callers can tell a bad option from a database
// failure.
void check(bool ok, const QString& message) {
    if (!ok) throw std::invalid_argument(message.toStdString());
}

} // namespace

// The upper limits follow the code widths used by Builder: 4 digits for branches, 6 for clients
// and 8 for consumers. Widening a limit without its code would produce duplicates.
void validateDemoOptions(const DemoOptions& o) {
    check(o.branches >= 1 && o.branches <= 9999,
          QStringLiteral("O número de filiais deve estar entre 1 e 9999."));
    check(o.clients >= 1 && o.clients <= 999999,
          QStringLiteral("O número de clientes deve estar entre 1 e 999999."));
    check(o.costCentresPerClient >= 1 && o.costCentresPerClient <= 9999,
          QStringLiteral("O número de centros de custo por cliente deve estar entre 1 e 9999."));
    check(o.consumers >= 1 && o.consumers <= 99999999,
          QStringLiteral("O número de consumidores deve estar entre 1 e 99999999."));
    // An item has three digits below its subgroup, hence 999 for each. With 20 subgroups the limit
    // is 19980, and since writeProducts spreads the items evenly, no subgroup goes past 999.
    int subgroups = 0;
    for (const auto& g : demo::catalogue()) subgroups += int(g.subgroups.size());
    check(o.products >= 1 && o.products <= subgroups * 999,
          QStringLiteral("O número de produtos deve estar entre 1 e %1.").arg(subgroups * 999));
    check(o.saleLines >= 0, QStringLiteral("O número de itens de venda não pode ser negativo."));
    // Validity is checked before the order of the dates, so a missing date gets its own message.
    // Equal dates are allowed and mean a period of one day.
    check(o.from.isValid() && o.to.isValid(),
          QStringLiteral("Informe o período das vendas (datas inicial e final)."));
    check(o.from <= o.to, QStringLiteral("A data inicial do período deve ser menor ou igual à "
                                         "data final."));
}

namespace {

// Serves both as the range of the till draw and as the stride of the receipt counters in
// writeSales; the two must agree.
constexpr int kTillsPerBranch = 4;

// What later steps need to know of a client already written. branches holds indexes into
// branchCodes_, and costCentres is the highest cost centre number that may be drawn.
struct ClientInfo {
    QString code;
    std::vector<int> branches;
    int costCentres = 0;
};

// An item that can be sold, without its groups. unitMilli is the price in thousandths of the
// currency unit, so 12.50 is 12500.
struct ProductInfo {
    QString code;
    qint64 unitMilli = 0;
    bool byWeight = false;
};

// A receipt before it is numbered. Consumer, branch, meal, place, till and type are indexes from 0
// that writeSales turns into codes, which keeps the records small and cheap to sort.
struct Receipt {
    int branch;
    qint64 second; // from the first day's midnight
    int consumer;
    int meal;
    int place;
    int till;
    int type;
    int lines;
    int order; // drawing order, the tie-break that keeps sorting deterministic
};

// Meant for a single run(), since the lists only grow. It holds the writer and the options by
// reference, so both must outlive it.
class Builder {
public:
    Builder(HostWriter& out, const DemoOptions& o) : out_(out), o_(o), rng_(o.randomState) {}

    // The counts tell what was handed to the writer; committing is left to the caller.
    DemoCounts run() {
        writeBranches();
        writeClients();
        writeProducts();
        writeBudgetsAndPlaces();
        writeConsumers();
        writeSales();
        return counts_;
    }

private:
    void writeBranches() {
        for (int b = 0; b < o_.branches; ++b) {
            branchCodes_.push_back(code(b + 1, 4));
            out_.add(Branch{branchCodes_.back(), demo::branchName(b)});
        }
        counts_.branches = o_.branches;
    }

    void writeClients() {
        // Holds the registrations already given out, so that no two clients share one.
        QSet<QString> registrations;
        for (int c = 0; c < o_.clients; ++c) {
            ClientInfo info;
            info.code = code(c + 1, 6);
            const demo::CompanyName names = demo::companyName(rng_, c);
            // Clients 2 and 5 are always companies. For them the chance is not drawn at all,
            // because the condition stops early.
            const bool person = c != 2 && c != 5 && rng_.chance(150);
            QString registration;
            // Draws again while the number is taken or the validator refuses it. A CPF is 9 digits
            // plus 2 check digits; a CNPJ is 8 digits, the suffix 0001 and 2 check digits.
            do {
                registration = person
                                   ? cpfWithCheckDigits(digits(rng_, 9))
                                   : cnpjWithCheckDigits(digits(rng_, 8) + QStringLiteral("0001"));
            } while (registrations.contains(registration) ||
                     !(person ? isValidCpf(registration) : isValidCnpj(registration)));
            registrations.insert(registration);
            Client client;
            client.code = info.code;
            client.registration = registration;
            client.personType = person ? QStringLiteral("F") : QStringLiteral("J");
            if (person) {
                client.legalName = demo::personName(rng_);
                client.tradeName = client.legalName;
            } else {
                client.legalName = names.legal;
                client.tradeName = names.trade;
            }
            out_.add(client);

            // Every branch gets clients; some clients are served by a second branch.
            info.branches.push_back(c % o_.branches);
            if (o_.branches > 1 && rng_.chance(250)) {
                // Draws from one value fewer and steps over the first branch, so the second always
                // differs. With 4 branches and first branch 1, the draws 0, 1 and 2 give 0, 2 and
                // 3. A single branch would leave an empty range, hence the test above.
                int other = int(rng_.between(0, o_.branches - 2));
                if (other >= info.branches[0]) ++other;
                info.branches.push_back(other);
            }
            for (int b : info.branches) out_.add(ClientBranch{info.code, branchCodes_[b]});

            info.costCentres = o_.costCentresPerClient;
            // Numbers restart at 000001 for each client, so a cost centre is identified only
            // together with its client's code.
            for (int k = 0; k < info.costCentres; ++k)
                out_.add(CostCentre{info.code, code(k + 1, 6), demo::costCentreName(k)});
            counts_.costCentres += info.costCentres;
            // The client lands at position c, the index that consumerClient_ stores later.
            clients_.push_back(std::move(info));
        }
        counts_.clients = o_.clients;
    }

    void writeProducts() {
        const auto& groups = demo::catalogue();
        // Leaves go round the subgroups so that every subgroup gets its share.
        std::vector<std::pair<int, int>> subgroups; // (group, subgroup)
        for (int g = 0; g < int(groups.size()); ++g)
            for (int s = 0; s < int(groups[g].subgroups.size()); ++s) subgroups.push_back({g, s});
        std::vector<int> perSubgroup(subgroups.size(), 0);
        // Seven items over three subgroups give 3, 2 and 2.
        for (int p = 0; p < o_.products; ++p) ++perSubgroup[std::size_t(p) % subgroups.size()];

        // One running number covers groups, subgroups and items alike, so the place in the tree
        // shows only in the tree code: group 1, subgroup 2, item 3 is "0102003".
        qint64 next = 1;
        productsOfGroup_.assign(groups.size(), {});
        // Counts subgroups in the same order in which the list above was filled, so it selects the
        // matching entry of perSubgroup.
        std::size_t flat = 0;
        for (int g = 0; g < int(groups.size()); ++g) {
            const QString groupTree = code(g + 1, 2);
            out_.add(Product{code(next++, 6), groupTree, groups[g].name, 1});
            for (int s = 0; s < int(groups[g].subgroups.size()); ++s, ++flat) {
                const demo::CatalogueSubgroup& sub = groups[g].subgroups[s];
                const QString subTree = groupTree + code(s + 1, 2);
                out_.add(Product{code(next++, 6), subTree, sub.name, 2});
                for (int k = 0; k < perSubgroup[flat]; ++k) {
                    // Goes through the subgroup's items and starts over when they run out. With 4
                    // items, k = 9 is item 1 in round 2, and the round selects the variant suffix
                    // or, past the last suffix, a number.
                    const demo::CatalogueItem& it = sub.items[std::size_t(k) % sub.items.size()];
                    const std::size_t round = std::size_t(k) / sub.items.size();
                    const auto& variants = demo::productVariants();
                    QString name = it.name;
                    if (round < variants.size()) name += variants[round];
                    else name += QStringLiteral(" Nº %1").arg(round + 1);
                    ProductInfo info;
                    info.code = code(next++, 6);
                    info.byWeight = it.byWeight;
                    // Bigger variants cost more; a few prices carry a third decimal.
                    info.unitMilli =
                        qint64(it.priceCents) * 10 * (100 + 7 * qint64(round % 10)) / 100;
                    // The price rises by 7% per round, up to round 9, and is then cut to whole
                    // cents. 999 cents in round 1 is 9990 * 107 / 100 = 10689, cut to 10680.
                    info.unitMilli -= info.unitMilli % 10;
                    // Adds 1 to 9 thousandths to some items not sold by weight. As the price was
                    // just cut to cents, 10680 plus 5 gives 10.685, with a third decimal that
                    // comes only from here.
                    if (!it.byWeight && rng_.chance(40)) info.unitMilli += rng_.between(1, 9);
                    out_.add(Product{info.code, subTree + code(k + 1, 3), name.left(50), 3});
                    // The size before push_back is the index the new item will get, so both index
                    // lists must be filled before products_ grows.
                    productsOfGroup_[g].push_back(int(products_.size()));
                    allProducts_.push_back(int(products_.size()));
                    products_.push_back(std::move(info));
                }
            }
        }
        // Includes the group and subgroup rows, so it exceeds the number of products asked for.
        counts_.products = next - 1;
    }

    void writeBudgetsAndPlaces() {
        for (const auto& b : demo::budgets()) out_.add(Budget{b.code, b.name});
        for (const auto& p : demo::places()) out_.add(Place{p.code, p.name});
    }

    void writeConsumers() {
        // Clients differ in size: a weight per client spreads the consumers unevenly.
        std::vector<int> weights;
        for (std::size_t c = 0; c < clients_.size(); ++c)
            weights.push_back(int(rng_.between(1, 10)));
        for (int n = 0; n < o_.consumers; ++n) {
            // Position in weights equals position in clients_, so the drawn index is the client.
            const int c = int(rng_.weighted(weights));
            Consumer consumer;
            consumer.code = code(n + 1, 8);
            consumer.client = clients_[c].code;
            // Stays within the numbers writeClients wrote for this client, so the reference
            // exists.
            consumer.costCentre = code(rng_.between(1, clients_[c].costCentres), 6);
            // Of 100 values, 70 give a MAT- number, 22 a CPF and 8 leave the identification unset.
            // Unlike client registrations, these are not compared with one another and may repeat.
            const int idKind = int(rng_.between(0, 99));
            if (idKind < 70)
                consumer.identification = QStringLiteral("MAT-") + code(rng_.between(1, 999999), 6);
            else if (idKind < 92) consumer.identification = cpfWithCheckDigits(digits(rng_, 9));
            consumer.name = demo::personName(rng_);
            const int type = int(rng_.between(0, 99));
            consumer.type = type < 80   ? QStringLiteral("01")
                            : type < 92 ? QStringLiteral("02")
                                        : QStringLiteral("03");
            out_.add(consumer);
            // Both lists are indexed by the consumer's drawing position, the number that
            // Receipt::consumer holds.
            consumerClient_.push_back(c);
            consumerCodes_.push_back(consumer.code);
        }
        counts_.consumers = o_.consumers;
    }

    std::vector<Receipt> drawReceipts() {
        const auto& meals = demo::meals();
        std::vector<int> mealWeights;
        for (const auto& m : meals) mealWeights.push_back(m.weight);
        // The position of a weight is an index into places(), so that list needs at least these
        // five entries.
        const std::vector<int> placeWeights = {50, 20, 15, 10, 5};
        // Position 0 stands for one line and position 3 for four, about 2.05 lines per receipt on
        // average. The reserve below, half the sale lines, rests on that.
        const std::vector<int> lineWeights = {35, 35, 20, 10};
        // Both end days count: from the 1st to the 31st is 31 days.
        const qint64 days = o_.from.daysTo(o_.to) + 1;

        std::vector<Receipt> receipts;
        receipts.reserve(std::size_t(o_.saleLines / 2 + 1));
        qint64 lines = 0;
        while (lines < o_.saleLines) {
            Receipt r{};
            r.order = int(receipts.size());
            r.consumer = int(rng_.between(0, o_.consumers - 1));
            // Only branches that serve the consumer's client are drawn, so sales agree with the
            // ClientBranch rows.
            r.branch = rng_.pick(clients_[std::size_t(consumerClient_[r.consumer])].branches);
            r.meal = int(rng_.weighted(mealWeights));
            const demo::Meal& meal = meals[std::size_t(r.meal)];
            const qint64 day = rng_.between(0, days - 1);
            const qint64 minute = rng_.between(meal.startMinute, meal.endMinute - 1);
            // Day 2, minute 750 and 30 seconds give 172800 + 45000 + 30 = 217830.
            r.second = day * 86400 + minute * 60 + rng_.between(0, 59);
            r.place = int(rng_.weighted(placeWeights));
            r.till = int(rng_.between(0, kTillsPerBranch - 1));
            const int type = int(rng_.between(0, 99));
            r.type = type < 85 ? 0 : type < 95 ? 1 : 2;
            // The last receipt is cut to what is left: with 2 lines missing and 4 drawn it gets 2,
            // so the total is exactly saleLines. The loop condition guarantees at least one.
            r.lines =
                int(std::min<qint64>(1 + qint64(rng_.weighted(lineWeights)), o_.saleLines - lines));
            lines += r.lines;
            receipts.push_back(r);
        }
        // Receipt numbers grow with time on each till, as a real till counts them.
        std::sort(receipts.begin(), receipts.end(), [](const Receipt& a, const Receipt& b) {
            // Till is not a sort key: within a branch the times rise, so they rise on each of its
            // tills too.
            if (a.branch != b.branch) return a.branch < b.branch;
            if (a.second != b.second) return a.second < b.second;
            return a.order < b.order;
        });
        return receipts;
    }

    void writeSales() {
        const std::vector<Receipt> receipts = drawReceipts();
        const auto& meals = demo::meals();
        const qint64 days = o_.from.daysTo(o_.to) + 1;
        // Each day's text is made once and reused, which spares a date conversion per receipt.
        std::vector<QString> dayTexts;
        for (qint64 d = 0; d < days; ++d)
            dayTexts.push_back(o_.from.addDays(d).toString(QStringLiteral("yyyy-MM-dd ")));
        // One counter per till of each branch, starting at 1. Branch index 2 with till index 3
        // uses slot 2 * 4 + 3 = 11.
        std::vector<qint64> nextReceipt(std::size_t(o_.branches) * kTillsPerBranch, 1);

        for (const Receipt& r : receipts) {
            Sale sale;
            sale.branch = branchCodes_[std::size_t(r.branch)];
            sale.till = code(r.till + 1, 3);
            sale.receipt = code(nextReceipt[std::size_t(r.branch * kTillsPerBranch + r.till)]++, 9);
            sale.receiptType = code(r.type + 1, 3);
            // For second 217830 the remainder is 45030, which is 12:30:30, and the quotient 2
            // selects the third day.
            const qint64 secondOfDay = r.second % 86400;
            sale.dateTime = dayTexts[std::size_t(r.second / 86400)] +
                            QStringLiteral("%1:%2:%3")
                                .arg(secondOfDay / 3600, 2, 10, QLatin1Char('0'))
                                .arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(secondOfDay % 60, 2, 10, QLatin1Char('0'));
            sale.consumer = consumerCodes_[std::size_t(r.consumer)];
            const demo::Meal& meal = meals[std::size_t(r.meal)];
            sale.budget = demo::budgets()[std::size_t(meal.budget)].code;
            sale.place = demo::places()[std::size_t(r.place)].code;
            // The sale goes to the writer before its lines, which refer to it by branch, till and
            // receipt.
            out_.add(sale);
            ++counts_.sales;

            for (int k = 0; k < r.lines; ++k) {
                const std::vector<int>& groups = k == 0 ? meal.mainGroups : meal.sideGroups;
                const int group = rng_.pick(groups);
                // With very few products a group may have none; any product will do then.
                const std::vector<int>& ofGroup = productsOfGroup_[std::size_t(group)];
                const std::vector<int>& candidates = ofGroup.empty() ? allProducts_ : ofGroup;
                const ProductInfo& product = products_[std::size_t(rng_.pick(candidates))];
                SaleLine line;
                line.branch = sale.branch;
                line.till = sale.till;
                line.receipt = sale.receipt;
                line.sequence = k + 1;
                line.product = product.code;
                if (product.byWeight) {
                    // Thousandths of a kilogram, so 0.200 to 0.950 kg. Other items below are sold
                    // as 1, 2 or 3 whole units, in 90, 8 and 2 of 100 cases.
                    line.quantityMilli = rng_.between(200, 950);
                } else {
                    const int q = int(rng_.between(0, 99));
                    line.quantityMilli = q < 90 ? 1000 : q < 98 ? 2000 : 3000;
                }
                // The sign is set before the total is worked out, so lineTotalCents receives the
                // negative quantity of a cancelled line.
                if (rng_.chance(4)) line.quantityMilli = -line.quantityMilli; // cancelled
                line.unitValueMilli = product.unitMilli;
                line.totalCents = lineTotalCents(line.quantityMilli, line.unitValueMilli);
                out_.add(line);
                ++counts_.saleLines;
            }
        }
    }

    HostWriter& out_;
    const DemoOptions& o_;
    Rng rng_;
    DemoCounts counts_;
    std::vector<QString> branchCodes_;
    std::vector<ClientInfo> clients_;
    std::vector<ProductInfo> products_;
    // Per catalogue group, the positions of its items in products_; a group may have an empty
    // list.
    std::vector<std::vector<int>> productsOfGroup_;
    std::vector<int> allProducts_;
    std::vector<int> consumerClient_;
    std::vector<QString> consumerCodes_;
};

} // namespace

// Covers the six months before today's month and the whole of that month, days still to come
// included. For any day in May this is 1 November to 31 May.
void setDefaultPeriod(DemoOptions& options, QDate today) {
    const QDate firstOfMonth(today.year(), today.month(), 1);
    options.from = firstOfMonth.addMonths(-6);
    options.to = firstOfMonth.addMonths(1).addDays(-1);
}

DemoCounts buildDemoDatabase(QSqlDatabase& db, const DemoOptions& options) {
    // Comes before anything touches the database, so bad options leave it as it was.
    validateDemoOptions(options);
    const bool sqlite = engineOf(db) == Engine::Sqlite;
    if (sqlite) {
        // A fresh load needs no crash safety; these make it several times faster.
        execStatement(db, QStringLiteral("PRAGMA journal_mode = MEMORY"));
        execStatement(db, QStringLiteral("PRAGMA synchronous = OFF"));
        // A negative cache_size is in KiB, so this is 128 MiB. It is not set back at the end and
        // holds for as long as the connection stays open.
        execStatement(db, QStringLiteral("PRAGMA cache_size = -131072"));
        // Checking every reference row by row costs more than the whole load; the data is
        // built consistent, and one foreign_key_check at the end proves it.
        execStatement(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
    // SQLite cannot add a foreign key to an existing table, so its references must be created with
    // the tables. The other engines get theirs after the load, when the rows are all present.
    createSchema(db, sqlite ? SchemaPart::All : SchemaPart::Tables);
    DemoCounts counts;
    {
        // The block ends the writer before the schema is touched again. An exception in run()
        // skips commit().
        HostWriter writer(db);
        counts = Builder(writer, options).run();
        writer.commit();
    }
    if (!sqlite) createSchema(db, SchemaPart::References);
    if (sqlite) {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA foreign_key_check")) || check.next())
            throw DbError(QStringLiteral("Os dados de demonstração gravados têm uma referência "
                                         "quebrada na tabela %1.")
                              .arg(check.value(0).toString()));
        execStatement(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        execStatement(db, QStringLiteral("PRAGMA journal_mode = DELETE"));
        execStatement(db, QStringLiteral("PRAGMA synchronous = FULL"));
    }
    if (engineOf(db) == Engine::Firebird) {
        // The indexes were made on empty tables: their selectivity is read afresh.
        execStatement(
            db, QStringLiteral("EXECUTE BLOCK AS DECLARE INDEX_NAME VARCHAR(63); BEGIN "
                               "FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES "
                               "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 INTO :INDEX_NAME DO "
                               "EXECUTE STATEMENT 'SET STATISTICS INDEX ' || INDEX_NAME; END"));
    } else {
        // Run after the load so that the planner's statistics describe the filled tables rather
        // than empty ones.
        execStatement(db, QStringLiteral("ANALYZE"));
    }
    return counts;
}

} // namespace sdx::db
