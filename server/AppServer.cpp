#include "server/AppServer.h"

#include "server/ClientConnection.h"
#include "server/WorkerPool.h"

#include "framework/Errors.h"
#include <QTcpSocket>

namespace sdx::server {

AppServer::AppServer(ServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      pool_(std::make_unique<WorkerPool>(options_.database, options_.workers, options_.maxQueue)) {
    connect(&listener_, &QTcpServer::newConnection, this, &AppServer::accept);
}

AppServer::~AppServer() {
    listener_.close();
    const QSet<ClientConnection*> open = connections_;
    for (ClientConnection* c : open) delete c;
    connections_.clear();
    pool_.reset();
}

void AppServer::start() {
    listener_.setMaxPendingConnections(1024);
    if (!listener_.listen(options_.address, options_.port))
        throw sdx::Error(QStringLiteral("Não foi possível escutar em %1:%2: %3")
                             .arg(options_.address.toString())
                             .arg(options_.port)
                             .arg(listener_.errorString()));
}

void AppServer::accept() {
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        auto* connection =
            new ClientConnection(socket, dispatcher_, *pool_, log_, options_.limits, this);
        if (connections_.size() >= options_.maxConnections) {
            log_.request(QStringLiteral("%1:%2")
                             .arg(socket->peerAddress().toString())
                             .arg(socket->peerPort()),
                         QString(), 0, 0, ErrorCode::Busy, QStringLiteral("conexão recusada"));
            connection->refuse(ErrorCode::Busy,
                               QStringLiteral("Servidor ocupado: o limite de %1 conexões foi "
                                              "atingido. Tente novamente em instantes.")
                                   .arg(options_.maxConnections));
            continue;
        }
        connections_.insert(connection);
        connect(connection, &ClientConnection::finished, this,
                [this, connection] { connections_.remove(connection); });
    }
}

} // namespace sdx::server
