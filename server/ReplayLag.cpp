#include "server/ReplayLag.h"

#include "db/DbTarget.h"

#include <QSqlQuery>

namespace sdx::server {

QString ReplayLag::note(QSqlDatabase& db) {
    if (db::engineOf(db) != db::Engine::Postgres) return {};
    if (lastRead_.isValid() && lastRead_.elapsed() < 1000) return note_;
    lastRead_.start();
    note_.clear();
    // Caught up with what it received: no lag. Otherwise the age of the last transaction
    // replayed, an upper bound of the lag (the primary's and this machine's clocks agree).
    QSqlQuery q(db);
    if (q.exec(QStringLiteral(
            "SELECT CASE WHEN NOT pg_is_in_recovery() THEN NULL"
            " WHEN pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() THEN 0"
            " ELSE EXTRACT(EPOCH FROM clock_timestamp() - pg_last_xact_replay_timestamp()) END")) &&
        q.next() && !q.isNull(0)) {
        const qint64 seconds = qint64(q.value(0).toDouble());
        if (seconds > kNoteSeconds) note_ = QStringLiteral("atraso da réplica=%1s").arg(seconds);
    }
    return note_;
}

} // namespace sdx::server
