#pragma once

#include "server/AccessRules.h"
#include "server/Dispatcher.h"
#include "server/HealthProbe.h"
#include "server/Metrics.h"
#include "server/ReplayLag.h"
#include "server/RequestLog.h"
#include "server/ServerOptions.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QThreadPool>
#include <memory>

namespace sdx::server {

class ClientConnection;
class DbCapacity;
class WorkerPool;

// The application server: accepts connections on the listening address, turns away those
// past the connection cap with a "busy" answer, and runs the rest as ClientConnections
// over one worker pool. Lives in the thread that runs its event loop.
class AppServer : public QObject {
    Q_OBJECT
public:
    explicit AppServer(ServerOptions options, QObject* parent = nullptr);
    // Closes every connection (cancelling their work) before the workers stop.
    ~AppServer() override;

    // Opens and probes the database (unless waitForDb), starts listening and the health
    // probe (with its agent-check port when asked for). Throws sdx::Error with a Portuguese
    // text: the database's reason, or why an address could not be used.
    void start();
    QHostAddress address() const { return listener_->serverAddress(); }
    quint16 port() const { return listener_->serverPort(); }

    // SIGHUP: reads the access file and the revocation list again. A file with a fault keeps
    // what was in force, and the log says why.
    void reload();

    // Shuts down in order: stops accepting, lets the answers in progress finish for up to
    // the drain time (further requests hear the server is busy), then stops what is left.
    // Emits drained when every connection is over.
    void drain();

    // Up, drain or down, from a probe through this loop and a worker's database connection;
    // it also feeds systemd's watchdog. Valid once start() has returned.
    HealthProbe& health() { return *health_; }
    // The metrics port (--metrics-listen); 0 when there is none.
    quint16 metricsPort() const { return metricsEndpoint_ ? metricsEndpoint_->port() : 0; }

signals:
    void drained();

private:
    void accept();
    void turnAway(ClientConnection* connection, const QString& peer, const QString& message);
    void connectionOver(ClientConnection* connection, const QString& address,
                        const QString& identity);
    void startSecurity();
    void onDrainDeadline();

    ServerOptions options_;
    std::unique_ptr<DbCapacity> capacity_; // outlives the pool and the dispatcher
    ReplicaLagGauge lag_;
    ServerMetrics metrics_;
    Dispatcher dispatcher_;
    RequestLog log_;
    std::unique_ptr<WorkerPool> pool_;
    // Parses long request lines off this thread; destroyed (waited for) before the dispatcher.
    QThreadPool parsePool_;
    std::unique_ptr<TlsGate> tls_; // null in clear text
    AccessRules access_;
    std::unique_ptr<QTcpServer> listener_;
    std::unique_ptr<HealthProbe> health_;
    std::unique_ptr<MetricsEndpoint> metricsEndpoint_;
    QSet<ClientConnection*> connections_;
    QHash<QString, int> perPeer_;     // open connections by client address
    QHash<QString, int> perIdentity_; // open connections by client identity
    bool draining_ = false;
};

} // namespace sdx::server
