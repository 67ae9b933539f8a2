#pragma once

#include <QByteArray>
#include <QDate>

#include "BenchSupport.h"

namespace sdx::bench {

struct FetchResult {
    qint64 rows = 0;
    qint64 summaryRows = 0;
    qint64 bytes = 0;
    double socketMs = 0; // request sent .. whole answer line received (raw socket)
    double parseMs = 0;  // simdjson pass over that answer, every value read
    double clientMs = 0; // TNetConnection::Call + both TClientDataSet::SetData; 0 if not built
    double joinMs = 0;   // the engine alone: the one join statement giving the same rows
    double salesMs = 0;  // the engine alone: the sales statement the server runs
};

// getArquivo over all of a bench data set, median of `repeat` runs after one warm-up, and
// the engine's own command-line client on the same statements for comparison
// (sqlite3 -csv, or psql COPY ... TO STDOUT, output to /dev/null).
FetchResult runFetch(const BenchData& data, quint16 port, int repeat);

// The sqlite3 script of the full analytic join of branch 0001 over [from, to], for timing
// `sqlite3 -csv` beside an end-to-end run.
QByteArray sqliteJoinScript(const QDate& from, const QDate& to);
// The same join as one psql \copy line (values written in), for `psql -f`.
QByteArray psqlJoinScript(const QDate& from, const QDate& to);

} // namespace sdx::bench
