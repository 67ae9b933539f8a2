/*
 * Accepts client connections, admits or refuses each one, and shuts the service down in stages.
 * start checks the database and opens the health and metrics endpoints before the main port;
 * accept then gives each socket a ClientConnection that shares the dispatcher, the worker pool and
 * the parse pool. connections_, perPeer_ and perIdentity_ hold admitted connections only, and
 * connectionOver takes back what accept counted. drain stops listening and lets open connections
 * finish, and drained is emitted once none is left.
 */
#include "server/AppServer.h"

#include "server/ClientConnection.h"
#include "server/DbCapacity.h"
#include "server/WorkerPool.h"

#include "framework/Errors.h"
#include "framework/UsableCores.h"
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace sdx::server {

// The dispatcher and the worker pool share the one capacity_, so it must be declared, and thereby
// constructed, before both. Its size never falls below what fewestDbConnections asks for the
// workers, even if maxDbConnections is lower.
AppServer::AppServer(ServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      capacity_(std::make_unique<DbCapacity>(
          std::max(fewestDbConnections(options_.workers), options_.maxDbConnections))),
      lag_(options_.maxReplicaLagS), dispatcher_(
                                         options_.maxKeys,
                                         [this] {
                                             ReturnFileOptions returnFile = options_.returnFile;
                                             returnFile.capacity = capacity_.get();
                                             return returnFile;
                                         }(),
                                         &lag_),
      pool_(std::make_unique<WorkerPool>(options_.database, options_.workers, options_.maxQueue,
                                         options_.pool, capacity_.get())) {
    // Half the usable cores, but at least two threads: 8 cores give 4, and 2 cores still give 2.
    parsePool_.setMaxThreadCount(std::max(2, usableCores() / 2));
}

// The order follows who uses whom. The metrics callback reads health_ and pool_, so its endpoint
// goes first; connections refer to the worker pool, so they are deleted before it, and only after
// the parse jobs have ended. The loop walks a copy because connectionOver removes entries from
// connections_.
AppServer::~AppServer() {
    if (listener_) listener_->close();
    metricsEndpoint_.reset();
    health_.reset();
    parsePool_.waitForDone();
    const QSet<ClientConnection*> open = connections_;
    for (ClientConnection* c : open) delete c;
    connections_.clear();
    pool_.reset();
}

void AppServer::start() {
    log_.takeQtMessages();
    log_.setMetrics(&metrics_);
    startSecurity();
    if (!options_.waitForDb) checkDatabaseAtStart(options_.database);
    // Without waitForDb the database has just been checked, so health starts as Up; otherwise it
    // starts from the default state.
    health_ = std::make_unique<HealthProbe>(
        *pool_, lag_, log_, options_.waitForDb ? Health{} : Health{HealthState::Up, QString()});
    if (options_.healthListen.set)
        health_->listen(options_.healthListen.address, options_.healthListen.port);
    if (options_.metricsListen.set) {
        metricsEndpoint_ = std::make_unique<MetricsEndpoint>(metrics_, [this] {
            MetricsGauges g;
            g.connectionsOpen = int(connections_.size());
            g.queueLength = pool_->waiting();
            g.workers = pool_->workers();
            g.busyWorkers = pool_->busyWorkers();
            g.stalledWorkers = pool_->stalledWorkers();
            g.dbConnections = capacity_->inUse();
            g.dbConnectionsMax = capacity_->maxConnections();
            g.replicaLagSeconds = lag_.seconds();
            g.health = health_->health().state;
            return g;
        });
        metricsEndpoint_->listen(options_.metricsListen.address, options_.metricsListen.port);
    }
    // Qt's default is 30 pending connections, after which the listener pauses accepting; the
    // higher limit leaves room for a burst.
    listener_->setMaxPendingConnections(1024);
    // A connection is pending once it can be served: over TLS, when its handshake is over.
    connect(listener_.get(), &QTcpServer::pendingConnectionAvailable, this, &AppServer::accept);
    if (!listener_->listen(options_.address, options_.port))
        throw sdx::Error(QStringLiteral("Não foi possível escutar em %1:%2: %3")
                             .arg(options_.address.toString())
                             .arg(options_.port)
                             .arg(listener_->errorString()));
    health_->start();
}

void AppServer::accept() {
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        QString peer = QStringLiteral("%1:%2").arg(address).arg(socket->peerPort());
        QString identity;
        QString refusal;
        // No value means refused, while an empty string means admitted without an identity, as on
        // a listener without TLS. The cast relies on the TLS listener handing out QSslSocket
        // objects.
        const std::optional<QString> admitted =
            tls_ ? tls_->admit(*static_cast<QSslSocket*>(socket), peer, refusal)
                 : std::optional<QString>(QString());
        if (admitted) identity = *admitted;
        peer += QStringLiteral(" identity=") + RequestLog::identityText(identity);
        // Made even for a client about to be refused, because the connection object delivers the
        // refusal. Such a connection enters neither connections_ nor the counters.
        auto* connection = new ClientConnection(socket, dispatcher_, *pool_, log_, options_.limits,
                                                &parsePool_, this);
        connection->setIdentity(identity);
        if (!admitted) {
            // Logged by the gate; the client hears why before the connection closes.
            connection->refuse(ErrorCode::AccessDenied, refusal);
            continue;
        }
        // The test runs before the insertion: with a limit of 100, the 100th client finds 99 and
        // enters, the next finds 100 and is turned away.
        if (connections_.size() >= options_.maxConnections) {
            turnAway(connection, peer,
                     QStringLiteral("Servidor ocupado: o limite de %1 conexões foi atingido. "
                                    "Tente novamente em instantes.")
                         .arg(options_.maxConnections));
            continue;
        }
        // Zero switches this limit off. The key is the address without the port, so all
        // connections from one address share a count.
        if (options_.maxConnectionsPerPeer > 0 &&
            perPeer_.value(address) >= options_.maxConnectionsPerPeer) {
            turnAway(connection, peer,
                     QStringLiteral("Servidor ocupado: o limite de %1 conexões por endereço foi "
                                    "atingido. Tente novamente em instantes.")
                         .arg(options_.maxConnectionsPerPeer));
            continue;
        }
        if (options_.maxConnectionsPerIdentity > 0 && !identity.isEmpty() &&
            perIdentity_.value(identity) >= options_.maxConnectionsPerIdentity) {
            turnAway(connection, peer,
                     QStringLiteral("Servidor ocupado: o limite de %1 conexões por identidade "
                                    "foi atingido. Tente novamente em instantes.")
                         .arg(options_.maxConnectionsPerIdentity));
            continue;
        }
        connections_.insert(connection);
        ++perPeer_[address];
        if (!identity.isEmpty()) ++perIdentity_[identity];
        // Address and identity are captured by value, so the counters are lowered under the very
        // keys that were raised.
        connect(connection, &ClientConnection::finished, this,
                [this, connection, address, identity] {
                    connectionOver(connection, address, identity);
                });
    }
}

void AppServer::turnAway(ClientConnection* connection, const QString& peer,
                         const QString& message) {
    log_.connectionRefused(peer);
    connection->refuse(ErrorCode::Busy, message);
}

void AppServer::connectionOver(ClientConnection* connection, const QString& address,
                               const QString& identity) {
    connections_.remove(connection);
    // An entry is removed at zero, or the table would keep one for every address ever seen.
    if (--perPeer_[address] <= 0) perPeer_.remove(address);
    if (!identity.isEmpty() && --perIdentity_[identity] <= 0) perIdentity_.remove(identity);
    if (draining_ && connections_.isEmpty()) emit drained();
}

void AppServer::drain() {
    if (draining_) return;
    draining_ = true;
    if (health_) health_->setDraining();
    listener_->close();
    log_.event(QStringLiteral("-"),
               QStringLiteral("desligando: %1 conexão(ões) abertas, até %2 ms para terminar")
                   .arg(connections_.size())
                   .arg(options_.drainMs));
    if (connections_.isEmpty()) {
        // Queued, so drained is emitted from the event loop after drain has returned.
        QMetaObject::invokeMethod(this, &AppServer::drained, Qt::QueuedConnection);
        return;
    }
    // The last second (or half of a short drain time) is for stopping what is left.
    const int grace = std::min(1000, options_.drainMs / 2);
    // With drainMs at 30000, running calls are stopped at 29000 and remaining connections cut at
    // 30000; with 1200, the steps come at 600 and 1200.
    QTimer::singleShot(options_.drainMs - grace, this, &AppServer::onDrainDeadline);
    QTimer::singleShot(options_.drainMs, this, [this] {
        const QSet<ClientConnection*> open = connections_;
        for (ClientConnection* c : open)
            c->cut(QStringLiteral("interrompida: o servidor foi desligado"));
    });
    // A copy again, since a connection that finishes during the loop is removed from connections_.
    const QSet<ClientConnection*> open = connections_;
    for (ClientConnection* c : open) c->drain();
}

void AppServer::onDrainDeadline() {
    if (connections_.isEmpty()) return;
    // What is still running is stopped: each call answers the shutdown's busy error or, when
    // part of its answer is out, is cut (one log line each); the connections then close.
    pool_->stopAll();
}

} // namespace sdx::server
