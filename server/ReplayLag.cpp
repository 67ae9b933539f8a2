/*
 * Turns what a PostgreSQL standby reports about its replay into a lag in seconds, and uses a lag
 * to refuse work. A reading from the connection's server passes through a per-connection filter
 * that remembers since when WAL has been pending, and the result becomes a short log note.
 * Separately, a shared gauge is compared with the end of a requested period, and the call fails
 * with Busy if the standby may still lack part of it.
 */
#include "server/ReplayLag.h"

#include "db/DbTarget.h"
#include "server/Protocol.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace sdx::server {

std::optional<ReplayReading> readReplay(QSqlDatabase& db) {
    if (db::engineOf(db) != db::Engine::Postgres) return std::nullopt;
    // Without a walreceiver (the primary is away) nothing received waits: the standby serves
    // what it has, and the primary's absence is the health probe's concern elsewhere.
    QSqlQuery q(db);
    // Both COALESCE calls cover nulls: a missing receive position counts as nothing pending, and
    // before any transaction is replayed the age runs from the server's start.
    if (!q.exec(QStringLiteral(
            "SELECT pg_is_in_recovery(),"
            " COALESCE(pg_last_wal_receive_lsn() > pg_last_wal_replay_lsn(), false),"
            " EXTRACT(EPOCH FROM clock_timestamp() -"
            " COALESCE(pg_last_xact_replay_timestamp(), pg_postmaster_start_time()))")) ||
        !q.next() || !q.value(0).toBool())
        return std::nullopt;
    ReplayReading reading;
    reading.pending = q.value(1).toBool();
    // The commit time comes from the primary's clock, so a clock running ahead could give a
    // negative age.
    reading.ageSeconds = std::max(0.0, q.value(2).toDouble());
    return reading;
}

double ReplayLag::seconds(const ReplayReading& reading, std::chrono::steady_clock::time_point now) {
    // Any reading uses up the first-reading case, even one with nothing pending. A first reading
    // pending at age 40 gives 40; WAL that turns pending later, beside an age of 600, gives 0,
    // then 3 three seconds on.
    const bool first = first_;
    first_ = false;
    if (!reading.pending) {
        pendingSince_.reset();
        return 0;
    }
    // The first reading of a connection has no history: its age is all it knows.
    if (!pendingSince_)
        pendingSince_ = first
                            ? now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(reading.ageSeconds))
                            : now;
    const double seen = std::chrono::duration<double>(now - *pendingSince_).count();
    return std::min(reading.ageSeconds, seen);
}

QString ReplayLag::note(QSqlDatabase& db) {
    if (db::engineOf(db) != db::Engine::Postgres) return {};
    if (lastRead_.isValid() && lastRead_.elapsed() < 1000) return note_;
    // Started before the query, so a failed reading also waits out the second, with an empty note.
    lastRead_.start();
    note_.clear();
    if (const std::optional<ReplayReading> reading = readReplay(db)) {
        // The fraction is dropped: 5.9 counts as 5 and is not noted, 6 is.
        const qint64 lag = qint64(seconds(*reading));
        if (lag > kNoteSeconds) note_ = QStringLiteral("atraso da réplica=%1s").arg(lag);
    }
    return note_;
}

void refuseUnreplayedPeriod(const ReplicaLagGauge& lag, const QDate& periodEnd,
                            const QDateTime& now) {
    if (!lag.overBound()) return;
    // Rounded up so the unreplayed stretch is never understated. With a lag of 30.2 s at 00:00:20,
    // 31 s back is 23:59:49 of the day before, so a period ending that day is refused too.
    const qint64 seconds = qint64(std::ceil(lag.seconds()));
    if (periodEnd < now.addSecs(-seconds).date()) return;
    throw RpcError(ErrorCode::Busy,
                   QStringLiteral("Servidor ocupado: a réplica do banco deste servidor está %1 s "
                                  "atrasada (limite %2 s) e o período pedido chega a esse "
                                  "intervalo. Tente novamente em instantes.")
                       .arg(seconds)
                       .arg(lag.bound()));
}

} // namespace sdx::server
