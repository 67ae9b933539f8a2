#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <cstdint>

namespace sdx::db {

// Sizes and period of a demo data set. The same options always give the same data.
struct DemoOptions {
    std::uint64_t randomState = 16150;
    int branches = 4;
    int clients = 40;
    int costCentresPerClient = 5;
    int consumers = 2000;
    int products = 300; // leaves of the three-level tree; groups and subgroups come on top
    qint64 saleLines = 200000;
    QDate from; // first and last day of the sales; both needed
    QDate to;
};

// The default period for a given day: the six whole months before its month and the whole
// month itself (so every run within one month makes the same data).
void setDefaultPeriod(DemoOptions& options, QDate today);

// Rows written per table.
struct DemoCounts {
    qint64 branches = 0;
    qint64 clients = 0;
    qint64 costCentres = 0;
    qint64 consumers = 0;
    qint64 products = 0; // every level of the tree
    qint64 sales = 0;
    qint64 saleLines = 0;
};

// Creates the schema on db (dropping the host tables present) and fills it with the demo
// data described by options: Brazilian names with accents, valid CNPJ and CPF numbers,
// zero-filled codes, sales at meal times with a few three-decimal unit values and a few
// cancelled (negative) lines, a few names holding ";" or '"'. One transaction; statistics
// refreshed at the end. Throws std::invalid_argument (Portuguese text) for options out of
// range and DbError for database failures.
DemoCounts buildDemoDatabase(QSqlDatabase& db, const DemoOptions& options);

// Throws std::invalid_argument with the Portuguese text of the first option out of range, as
// buildDemoDatabase does, before any database is touched.
void validateDemoOptions(const DemoOptions& options);

} // namespace sdx::db
