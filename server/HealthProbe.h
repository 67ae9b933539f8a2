#pragma once

#include "db/DbTarget.h"
#include "server/ReplayLag.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace sdx::server {

class RequestLog;
class ResponseChannel;
class WorkerPool;

// What the balancer and the service manager are told of this server.
enum class HealthState { Up, Drain, Down };

struct Health {
    HealthState state = HealthState::Down;
    QString reason; // Portuguese, one line; empty when up
};

// "up", "drain", "down".
QString healthStateName(HealthState state);

// The statement that tells a database this server can use from one it cannot: the schema's
// branch table, read without rows. Throws db::DbError with the driver's text.
void probeDatabase(QSqlDatabase& db);

// Before the server listens: opens the database and probes it on the calling thread. Throws
// db::DbError with the reason in Portuguese (a missing file, a folder, a file that is no
// database, a server that cannot be reached or refuses the password).
void checkDatabaseAtStart(const db::DbTarget& target);

// Looks at the server once a second through its own event loop and a worker's database
// connection: a tiny call queued to the worker pool like any other. Its answer makes the
// health: down when the database fails (lost, refusing the password) or the workers are stuck,
// drain while the standby's replay is over its bound, while every worker is busy for longer
// than a probe may take, and once the server drains for a shutdown; up otherwise. A process
// that is stopped or whose loop is stuck answers nothing at all, which the balancer's own
// check sees. Serves HAProxy's agent-check protocol on a port of its own, and feeds the
// service manager's watchdog from the same rounds. Lives on the server's event loop.
class HealthProbe : public QObject {
    Q_OBJECT
public:
    // A round whose answer has not come by then counts as a stuck or saturated server.
    static constexpr int kAnswerMs = 5000;

    // `lag` receives each measured replay lag (its bound makes the drain). Starts down with
    // "aguardando a primeira verificação" unless `initial` says otherwise.
    HealthProbe(WorkerPool& pool, ReplicaLagGauge& lag, RequestLog& log, Health initial = {},
                QObject* parent = nullptr);
    ~HealthProbe() override;

    // Runs a round now, then every intervalMs.
    void start(int intervalMs = 1000);
    // The server has begun to shut down: drain from now on.
    void setDraining();
    const Health& health() const { return health_; }

    // Answers HAProxy's agent-check on address:port (port 0 picks a free one). Throws
    // sdx::Error with a Portuguese text.
    void listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return listener_.serverPort(); }
    QHostAddress address() const { return listener_.serverAddress(); }

    // The agent-check answer for a health: "up ready", "up drain #reason" (the server works
    // but takes no new connections) or "down #reason", with LF.
    static QByteArray agentLine(const Health& health);

    // Calls done once, after the next round: responding is false only when the round found
    // the workers stuck or got no answer from them in time (a database failure is an answer).
    void whenProbed(std::function<void(bool responding, const QString& reason)> done);

signals:
    void changed(const sdx::server::Health& health);

private:
    void onChannel();
    void round();
    void finishRound(bool responding, Health health);
    void update(Health health);

    WorkerPool& pool_;
    ReplicaLagGauge& lag_;
    RequestLog& log_;
    Health health_;
    bool draining_ = false;
    QTimer timer_;
    QTimer poll_; // while a round is in flight: whether its answer is in
    QTcpServer listener_;
    ReplayLag replay_;
    std::shared_ptr<ResponseChannel> channel_; // of the round in flight
    std::shared_ptr<std::optional<ReplayReading>> reading_;
    QByteArray answer_;
    QElapsedTimer inFlight_;
    std::vector<std::function<void(bool, const QString&)>> waiting_;
};

} // namespace sdx::server
