#pragma once

#include "db/DbTarget.h"
#include "server/AnswerWriter.h"
#include "server/CallParameters.h"
#include "server/DbCapacity.h"
#include "server/Sql.h"

#include <QDate>
#include <QSqlDatabase>

namespace sdx::server {

// What getArquivo selects: one branch, six all-or-list selections and a period of whole days.
struct ReturnFileCriteria {
    QString branch;
    KeySelection clients;     // CDCLIENTE
    KeySelection costCentres; // CDCLIENTE + CDCCUSCLIE
    KeySelection consumers;   // CDCLIENTE + CDCONSUMIDOR
    KeySelection budgets;     // CDVERBA
    KeySelection places;      // CDLOCAL
    KeySelection products;    // CDPRODUTO
    QDate start;              // from 00:00:00
    QDate end;                // to 23:59:59
};

// Whether some selection is an empty list: then no sale qualifies and no SQL needs to run.
bool selectsNothing(const ReturnFileCriteria& criteria);

// The sales statement the server runs: the sale lines of the branch in the period that pass
// every selection, ordered by DTVENDA, till, receipt and line, with only their own columns
// (codes, amounts, time); the names come from lookups read in the same snapshot.
// A part of the period, for running the statement in slices: sales from `from` up to, not
// including, `before` (texts "YYYY-MM-DD HH:MM:SS").
struct PeriodSlice {
    QString from;
    QString before;
};
BoundSql saleLinesSql(db::Engine engine, const ReturnFileCriteria& criteria,
                      const PeriodSlice* slice = nullptr);

// Makes the engine plan the slice statements on this connection through the indexes: the
// slice's range of VENDA (branch and time) and each sale's lines by ITEMVENDA's key, with no
// scan of a whole table and no parallel workers. For the rest of the connection's transaction;
// PostgreSQL only (SQLite and Firebird plan a slice so by themselves). Throws db::DbError.
void planSliceByIndexes(QSqlDatabase& db, db::Engine engine);

// One statement with every join that gives exactly the analytic packet's rows and fields,
// in order. The server does not run it; tests compare against it and the benchmark times
// the engine on it.
BoundSql analyticJoinSql(db::Engine engine, const ReturnFileCriteria& criteria);

// Writes the result of getArquivo, [analyticPacket, summaryPacket], streaming the analytic
// rows as the sales statement yields them. The summary is summed from the same rows, one
// row per consumer + budget + place ordered by those codes, so it always equals its
// analytic rows exactly. Everything is read in one snapshot. Returns the number of
// analytic rows. Throws db::DbError and whatever the writer's sink throws.
//
// A large month (at least minSalesToSlice sales) is cut in slices of the period of about
// salesPerSlice sales each, run on up to sliceHelpers more connections that join the call's
// snapshot (where the engine can share one: PostgreSQL, SQLite with a rollback journal) and
// sent in order: the same bytes as from one connection.
//
// With a capacity (the server's), the slice connections come from its budget and the call
// spreads only over the cores that are free now: other calls running and threads runnable on
// the machine leave fewer, and a call with fewer than two free gets no slices. A slice that
// gets no connection is not run apart; the answer is the same.
struct ReturnFileOptions {
    int sliceHelpers = 0;
    qint64 minSalesToSlice = 20000;
    qint64 salesPerSlice = 4000;
    DbCapacity* capacity = nullptr;
    // With a capacity: the cores counted on; 0 the process's usable cores less the threads
    // runnable on the machine now.
    int sliceCores = 0;
};
qint64 writeReturnFile(QSqlDatabase& db, const ReturnFileCriteria& criteria, AnswerWriter& out,
                       const ReturnFileOptions& options = {});

} // namespace sdx::server
