/*
 * Loads host rows inside one transaction, through one BatchInsert per table. Each add() overload
 * turns its record into bound values and hands them to Impl::add, which passes them to the batch
 * chosen by the Table value. commit() flushes the batches in table order and then commits. Two
 * flags hold the state: usable ends at the first failed row or at commit(), and committed tells
 * the destructor whether to roll back.
 */
#include "db/HostWriter.h"

#include "db/BatchInsert.h"
#include "db/DbError.h"
#include "db/DbTarget.h"
#include "db/SqlExec.h"

#include <QSqlError>
#include <array>

namespace sdx::db {

namespace {

// Tables in reference order: each refers only to tables before it.
enum Table {
    TFilial,
    TCliente,
    TClienFilial,
    TCCusClie,
    TProduto,
    TVerba,
    TLocal,
    TConsumidor,
    TVenda,
    TItemVenda,
    TableCount
};

// Columns as "NAME" or "NAME:pgtype"; the type is varchar unless given.
struct TableColumns {
    const char* name;
    const char* columns;
};

std::vector<BatchInsert::Column> columnsOf(const TableColumns& table) {
    std::vector<BatchInsert::Column> columns;
    for (const QString& column : QString::fromLatin1(table.columns).split(u',')) {
        // "DTVENDA:timestamp" splits into name and type; "CDCAIXA" has one part and becomes
        // varchar.
        const QStringList parts = column.split(u':');
        columns.push_back({parts[0], parts.size() > 1 ? parts[1] : QStringLiteral("varchar")});
    }
    return columns;
}

// Entries stand in the order of Table, whose values index the batches built from them. Column
// order must match the values in that table's add() overload, since values are passed without
// names.
constexpr std::array<TableColumns, TableCount> kTables = {{
    {"FILIAL", "CDFILIAL,NMFILIAL"},
    {"CLIENTE", "CDCLIENTE,NRINSJURCLIE,NMRAZSOCCLIE,NMFANTCLIE,IDTPIJURCLIE"},
    {"CLIENFILIAL", "CDCLIENTE,CDFILIAL"},
    {"CCUSCLIE", "CDCLIENTE,CDCCUSCLIE,NMCCUSCLIE"},
    {"PRODUTO", "CDPRODUTO,CDARVPROD,NMPRODUTO,CDNVPRODUTO"},
    {"VERBACONSUMO", "CDVERBA,NMVERBA"},
    {"LOCALCONSUMO", "CDLOCAL,NMLOCAL"},
    {"CONSUMIDOR", "CDCONSUMIDOR,CDCLIENTE,CDCCUSCLIE,CDIDCONSUMID,NMCONSUMIDOR,CDTIPOCONS"},
    {"VENDA", "CDFILIAL,CDCAIXA,NRCUPOM,CDTIPORECE,DTVENDA:timestamp,CDCONSUMIDOR,CDVERBA,CDLOCAL"},
    {"ITEMVENDA", "CDFILIAL,CDCAIXA,NRCUPOM,NRSEQITEM:integer,CDPRODUTO,QTVENDIDA:numeric,"
                  "VRUNIT:numeric,VRTOTAL:numeric"},
}};

QVariant text(const QString& value) { return value; }

QVariant textOrNull(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

} // namespace

struct HostWriter::Impl {
    QSqlDatabase db;
    Engine engine;
    std::vector<BatchInsert> tables;
    // False after a failed row or once commit() has begun; never set back to true.
    bool usable = true;
    bool committed = false;

    void add(Table table, std::vector<QVariant>&& row) {
        if (!usable) throw DbError(QStringLiteral("A gravação no banco de dados já terminou."));
        try {
            tables[table].add(std::move(row));
        } catch (...) {
            // Later calls, commit() included, now throw, so a load with a failed row cannot be
            // committed.
            usable = false;
            throw;
        }
    }

    // SQLite stores fixed units as integers; PostgreSQL and Firebird take the decimal text into
    // numeric.
    QVariant fixed(qint64 units, int scale) const {
        // -1500 at scale 3 goes to SQLite as the integer -1500 and to the others as "-1.500".
        if (engine == Engine::Sqlite) return QVariant(units);
        return QVariant(fixedText(units, scale));
    }
};

HostWriter::HostWriter(QSqlDatabase db) : d(std::make_unique<Impl>()) {
    d->db = db;
    d->engine = engineOf(db);
    d->tables.reserve(kTables.size());
    for (const TableColumns& t : kTables)
        d->tables.emplace_back(db, QString::fromLatin1(t.name), columnsOf(t));
    // The transaction must be open before the deferral below, because both settings last only
    // until it ends.
    if (!d->db.transaction())
        throw DbError(QStringLiteral("Falha no banco de dados ao iniciar a gravação: %1")
                          .arg(d->db.lastError().text()));
    // Batches of different tables fill at different times; references are checked at commit
    // (Firebird cannot defer them: see BatchInsert).
    if (d->engine == Engine::Sqlite)
        execStatement(d->db, QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    else if (d->engine == Engine::Postgres)
        execStatement(d->db, QStringLiteral("SET CONSTRAINTS ALL DEFERRED"));
}

HostWriter::~HostWriter() {
    // Skipped after a successful commit, when a rollback could reach a later transaction on the
    // same connection.
    if (!d->committed) d->db.rollback();
}

void HostWriter::add(const Branch& r) { d->add(TFilial, {text(r.code), text(r.name)}); }

void HostWriter::add(const Client& r) {
    d->add(TCliente, {text(r.code), text(r.registration), text(r.legalName),
                      textOrNull(r.tradeName), text(r.personType)});
}

void HostWriter::add(const ClientBranch& r) {
    d->add(TClienFilial, {text(r.client), text(r.branch)});
}

void HostWriter::add(const CostCentre& r) {
    d->add(TCCusClie, {text(r.client), text(r.code), text(r.name)});
}

void HostWriter::add(const Product& r) {
    // CDNVPRODUTO is listed as a varchar column, so the level goes as text.
    d->add(TProduto,
           {text(r.code), text(r.treeCode), text(r.name), text(QString::number(r.level))});
}

void HostWriter::add(const Budget& r) { d->add(TVerba, {text(r.code), text(r.name)}); }

void HostWriter::add(const Place& r) { d->add(TLocal, {text(r.code), text(r.name)}); }

void HostWriter::add(const Consumer& r) {
    d->add(TConsumidor, {text(r.code), text(r.client), text(r.costCentre),
                         textOrNull(r.identification), text(r.name), text(r.type)});
}

void HostWriter::add(const Sale& r) {
    d->add(TVenda, {text(r.branch), text(r.till), text(r.receipt), text(r.receiptType),
                    text(r.dateTime), text(r.consumer), text(r.budget), text(r.place)});
}

void HostWriter::add(const SaleLine& r) {
    // Quantity and unit value are in thousandths, hence scale 3; the total is in cents, hence
    // scale 2.
    d->add(TItemVenda, {text(r.branch), text(r.till), text(r.receipt), QVariant(r.sequence),
                        text(r.product), d->fixed(r.quantityMilli, 3),
                        d->fixed(r.unitValueMilli, 3), d->fixed(r.totalCents, 2)});
}

void HostWriter::commit() {
    if (!d->usable) throw DbError(QStringLiteral("A gravação no banco de dados já terminou."));
    // Cleared before the flushes, so a failure in one of them also ends the writer; committed is
    // still false then and the destructor rolls back.
    d->usable = false;
    // Parents go before children, since the batches stand in reference order.
    for (BatchInsert& batch : d->tables) batch.flush();
    if (!d->db.commit())
        throw DbError(QStringLiteral("Falha no banco de dados ao concluir a gravação: %1")
                          .arg(d->db.lastError().text()));
    d->committed = true;
}

} // namespace sdx::db
