#pragma once

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <chrono>
#include <optional>

namespace sdx::server {

// What a PostgreSQL hot standby says of its replay: whether WAL it has received still waits
// to be replayed, and the age of the last transaction it replayed.
struct ReplayReading {
    bool pending = false;  // received WAL is ahead of the replay
    double ageSeconds = 0; // since the last replayed transaction (its commit time)
};

// Asks the connection's server; nullopt on a primary, on SQLite and Firebird, and when the
// question fails (the caller's next statement finds out why).
std::optional<ReplayReading> readReplay(QSqlDatabase& db);

// How far a PostgreSQL hot standby's replay is behind its primary: the age of the last
// replayed transaction while received WAL waits to be replayed, and 0 once the standby has
// replayed all it was sent (an idle primary sends nothing, so the age alone would grow
// for ever). The receive position a walreceiver reports after a restart is the start of its
// segment, behind the replay: that is nothing pending either. When replay resumes after a
// quiet spell the first new transaction is pending for a moment beside an old replay time:
// the lag is never more than the time WAL has been seen pending. One object per connection.
class ReplayLag {
public:
    // Lags at or below this are normal streaming and not logged.
    static constexpr int kNoteSeconds = 5;

    // The lag in seconds for one reading taken now.
    double seconds(const ReplayReading& reading,
                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // "atraso da réplica=12s" when the connection's server is a standby whose replay is more
    // than kNoteSeconds behind; empty on a primary, on SQLite and when the lag cannot be read.
    // Asks the database at most once a second and repeats the last answer in between.
    QString note(QSqlDatabase& db);

private:
    QElapsedTimer lastRead_;
    QString note_;
    bool first_ = true;
    std::optional<std::chrono::steady_clock::time_point> pendingSince_;
};

// The replay lag the health probe measured last, for every thread: a getArquivo that
// reaches into the part of the period the standby has not replayed is refused while the lag
// is over the bound.
class ReplicaLagGauge {
public:
    explicit ReplicaLagGauge(int boundSeconds = 30) : bound_(boundSeconds) {}
    void set(double seconds) { seconds_.store(seconds, std::memory_order_relaxed); }
    double seconds() const { return seconds_.load(std::memory_order_relaxed); }
    int bound() const { return bound_; }
    bool overBound() const { return seconds() > bound_; }

private:
    std::atomic<double> seconds_{0};
    int bound_;
};

// Throws RpcError Busy ("servidor ocupado", which the client sends once more on a new
// connection, so to another server) when the gauge is over its bound and a period ending on
// periodEnd (to 23:59:59) reaches into the last seconds of that lag, which the standby has
// not replayed; a period that ended before them is complete and always served.
void refuseUnreplayedPeriod(const ReplicaLagGauge& lag, const QDate& periodEnd,
                            const QDateTime& now = QDateTime::currentDateTime());

} // namespace sdx::server
