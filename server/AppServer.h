#pragma once

#include "server/AccessRules.h"
#include "server/Dispatcher.h"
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

    // Starts listening. Throws std::runtime_error with a Portuguese text.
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

    // Asked on the event loop (so that loop turns) for systemd's watchdog: whether the worker
    // pool's own watchdog thread has gone over the calls within the last seconds. False with
    // the reason in Portuguese otherwise.
    bool responds(QString& reason) const;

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
    Dispatcher dispatcher_;
    RequestLog log_;
    std::unique_ptr<WorkerPool> pool_;
    // Parses long request lines off this thread; destroyed (waited for) before the dispatcher.
    QThreadPool parsePool_;
    std::unique_ptr<TlsGate> tls_; // null in clear text
    AccessRules access_;
    std::unique_ptr<QTcpServer> listener_;
    QSet<ClientConnection*> connections_;
    QHash<QString, int> perPeer_;     // open connections by client address
    QHash<QString, int> perIdentity_; // open connections by client identity
    bool draining_ = false;
};

} // namespace sdx::server
