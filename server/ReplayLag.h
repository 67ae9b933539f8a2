#pragma once

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>

namespace sdx::server {

// How far a PostgreSQL hot standby's replay is behind the WAL it has received from its
// primary, for the request log: a run over a closed period is unaffected, but a run over
// today misses the sales not yet replayed. One object per worker connection.
class ReplayLag {
public:
    // Lags at or below this are normal streaming and not logged.
    static constexpr int kNoteSeconds = 5;

    // "atraso da réplica=12s" when the connection's server is a standby whose replay is more
    // than kNoteSeconds behind; empty on a primary, on SQLite and when the lag cannot be read.
    // Asks the database at most once a second and repeats the last answer in between.
    QString note(QSqlDatabase& db);

private:
    QElapsedTimer lastRead_;
    QString note_;
};

} // namespace sdx::server
