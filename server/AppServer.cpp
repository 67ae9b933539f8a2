#include "server/AppServer.h"

#include "server/ClientConnection.h"
#include "server/WorkerPool.h"

#include "framework/Errors.h"
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace sdx::server {

AppServer::AppServer(ServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), lag_(options_.maxReplicaLagS),
      dispatcher_(options_.maxKeys, options_.returnFile, &lag_),
      pool_(std::make_unique<WorkerPool>(options_.database, options_.workers, options_.maxQueue,
                                         options_.pool)) {
    parsePool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    connect(&listener_, &QTcpServer::newConnection, this, &AppServer::accept);
}

AppServer::~AppServer() {
    listener_.close();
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
    if (!options_.waitForDb) checkDatabaseAtStart(options_.database);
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
            g.replicaLagSeconds = lag_.seconds();
            g.health = health_->health().state;
            return g;
        });
        metricsEndpoint_->listen(options_.metricsListen.address, options_.metricsListen.port);
    }
    listener_.setMaxPendingConnections(1024);
    if (!listener_.listen(options_.address, options_.port))
        throw sdx::Error(QStringLiteral("Não foi possível escutar em %1:%2: %3")
                             .arg(options_.address.toString())
                             .arg(options_.port)
                             .arg(listener_.errorString()));
    health_->start();
}

void AppServer::accept() {
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        const QString peer = QStringLiteral("%1:%2").arg(address).arg(socket->peerPort());
        auto* connection = new ClientConnection(socket, dispatcher_, *pool_, log_, options_.limits,
                                                &parsePool_, this);
        if (connections_.size() >= options_.maxConnections) {
            turnAway(connection, peer,
                     QStringLiteral("Servidor ocupado: o limite de %1 conexões foi atingido. "
                                    "Tente novamente em instantes.")
                         .arg(options_.maxConnections));
            continue;
        }
        if (options_.maxConnectionsPerPeer > 0 &&
            perPeer_.value(address) >= options_.maxConnectionsPerPeer) {
            turnAway(connection, peer,
                     QStringLiteral("Servidor ocupado: o limite de %1 conexões por endereço foi "
                                    "atingido. Tente novamente em instantes.")
                         .arg(options_.maxConnectionsPerPeer));
            continue;
        }
        connections_.insert(connection);
        ++perPeer_[address];
        connect(connection, &ClientConnection::finished, this,
                [this, connection, address] { connectionOver(connection, address); });
    }
}

void AppServer::turnAway(ClientConnection* connection, const QString& peer,
                         const QString& message) {
    log_.connectionRefused(peer);
    connection->refuse(ErrorCode::Busy, message);
}

void AppServer::connectionOver(ClientConnection* connection, const QString& address) {
    connections_.remove(connection);
    if (--perPeer_[address] <= 0) perPeer_.remove(address);
    if (draining_ && connections_.isEmpty()) emit drained();
}

void AppServer::drain() {
    if (draining_) return;
    draining_ = true;
    if (health_) health_->setDraining();
    listener_.close();
    log_.event(QStringLiteral("-"),
               QStringLiteral("desligando: %1 conexão(ões) abertas, até %2 ms para terminar")
                   .arg(connections_.size())
                   .arg(options_.drainMs));
    if (connections_.isEmpty()) {
        QMetaObject::invokeMethod(this, &AppServer::drained, Qt::QueuedConnection);
        return;
    }
    // The last second (or half of a short drain time) is for stopping what is left.
    const int grace = std::min(1000, options_.drainMs / 2);
    QTimer::singleShot(options_.drainMs - grace, this, &AppServer::onDrainDeadline);
    QTimer::singleShot(options_.drainMs, this, [this] {
        const QSet<ClientConnection*> open = connections_;
        for (ClientConnection* c : open)
            c->cut(QStringLiteral("interrompida: o servidor foi desligado"));
    });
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
