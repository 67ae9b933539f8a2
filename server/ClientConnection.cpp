#include "server/ClientConnection.h"

#include "server/Protocol.h"
#include "server/RequestLog.h"
#include "server/WorkerPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadPool>
#include <sys/socket.h>

namespace sdx::server {

namespace {

// Bytes handed to the socket before waiting for it to send some.
constexpr qint64 kSocketHighWater = 1024 * 1024;
// Request lines at least this long are parsed off the network thread.
constexpr qsizetype kParseAsideBytes = 16 * 1024;
// After the last answer of a closing connection, how long to wait for the client to close.
constexpr int kLingerMs = 2000;

bool isBlank(const QByteArray& line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

} // namespace

ClientConnection::ClientConnection(QTcpSocket* socket, const Dispatcher& dispatcher,
                                   WorkerPool& pool, RequestLog& log, ConnectionLimits limits,
                                   QThreadPool* parsePool, QObject* parent)
    : QObject(parent), socket_(socket), dispatcher_(dispatcher), pool_(pool), parsePool_(parsePool),
      log_(log), limits_(limits), framer_(limits.maxRequestBytes),
      tls_(qobject_cast<QSslSocket*>(socket)) {
    socket_->setParent(this);
    setIdentity(QString());
    // Unread input stays in the kernel while a request runs, not in our memory.
    socket_->setReadBufferSize(limits_.maxRequestBytes + 64 * 1024);
    deadline_.setSingleShot(true);
    idle_.setSingleShot(true);
    linger_.setSingleShot(true);
    stall_.setSingleShot(true);
    connect(&stall_, &QTimer::timeout, this, &ClientConnection::onStall);
    connect(&deadline_, &QTimer::timeout, this, &ClientConnection::onDeadline);
    connect(&idle_, &QTimer::timeout, this, &ClientConnection::onIdle);
    connect(&linger_, &QTimer::timeout, this, &ClientConnection::abort);
    connect(socket_, &QTcpSocket::readyRead, this, &ClientConnection::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ClientConnection::onBytesWritten);
    // Over TLS bytesWritten tells that bytes were encrypted (before they reach the socket
    // beneath); encryptedBytesWritten, that they went out.
    if (tls_)
        connect(tls_, &QSslSocket::encryptedBytesWritten, this, [this] {
            if (closing_ && unsent() == 0) shutdownWrite();
            else onBytesWritten();
        });
    connect(socket_, &QTcpSocket::disconnected, this, &ClientConnection::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError || !closing_) onDisconnected();
    });
    updateTimers();
    QMetaObject::invokeMethod(this, &ClientConnection::processInput, Qt::QueuedConnection);
}

qint64 ClientConnection::unsent() const {
    // Over TLS the socket's own count holds only what is not encrypted yet.
    return socket_->bytesToWrite() + (tls_ ? tls_->encryptedBytesToWrite() : 0);
}

void ClientConnection::setIdentity(const QString& identity) {
    session_.identity = identity;
    peer_ = QStringLiteral("%1:%2 identity=%3")
                .arg(socket_->peerAddress().toString())
                .arg(socket_->peerPort())
                .arg(RequestLog::identityText(identity));
}

ClientConnection::~ClientConnection() {
    if (active_) active_->channel->cancel();
}

void ClientConnection::onReadyRead() {
    if (closing_) {
        socket_->readAll(); // discarded: the connection is ending
        return;
    }
    if (!active_ && !parsing_) processInput();
}

void ClientConnection::processInput() {
    // A client that sends requests without reading the answers is not read further until
    // it has taken them: answers to pipelined lines would otherwise pile up in memory.
    while (!active_ && !parsing_ && !closing_ && !ended_ && unsent() < kSocketHighWater) {
        if (std::optional<QByteArray> line = framer_.next()) {
            if (!isBlank(*line)) handleLine(*line);
            continue;
        }
        if (socket_->bytesAvailable() <= 0) break;
        if (!framer_.feed(socket_->readAll())) {
            log_.request(peer_, QString(), 0, 0, ErrorCode::TooLarge);
            refuse(ErrorCode::TooLarge,
                   QStringLiteral("A requisição passa do limite de %1 bytes; a conexão será "
                                  "encerrada.")
                       .arg(limits_.maxRequestBytes));
            return;
        }
    }
    watchStall();
    // Draining: once every request that came is answered, the connection closes.
    if (draining_ && !active_ && !parsing_ && !closing_ && !ended_ && unsent() < kSocketHighWater) {
        closeAfterWriting();
        return;
    }
    updateTimers();
}

void ClientConnection::handleLine(const QByteArray& line) {
    QElapsedTimer clock;
    clock.start();
    served_ = true;
    if (line.size() < kParseAsideBytes || !parsePool_) {
        handleOutcome(dispatcher_.handle(line, session_), clock);
        return;
    }
    // A long line is parsed on another thread, so that this one goes on serving the other
    // connections meanwhile; this connection reads nothing further until it is back.
    parsing_ = true;
    updateTimers();
    QPointer<ClientConnection> self(this);
    const Dispatcher& dispatcher = dispatcher_;
    parsePool_->start(
        [self = std::move(self), &dispatcher, line, session = session_, clock]() mutable {
            Outcome outcome = dispatcher.handle(line, session);
            // Back on the connection's thread, where alone the pointer is looked at, and where it
            // goes: it is moved there, so this thread never touches its reference count.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self = std::move(self), outcome = std::move(outcome), session, clock]() mutable {
                    if (self) self->onParsed(std::move(outcome), session, clock);
                },
                Qt::QueuedConnection);
        });
}

void ClientConnection::onParsed(Outcome outcome, Session session, QElapsedTimer clock) {
    parsing_ = false;
    if (ended_ || closing_) return;
    session_ = session;
    handleOutcome(std::move(outcome), clock);
    if (!active_) processInput();
}

void ClientConnection::handleOutcome(Outcome outcome, QElapsedTimer clock) {
    if (draining_ && outcome.job) {
        outcome.job = nullptr;
        outcome.error = ErrorCode::Busy;
        outcome.answer = errorAnswer(outcome.id, ErrorCode::Busy,
                                     QStringLiteral("Servidor ocupado: o servidor está sendo "
                                                    "desligado. Tente novamente em instantes."));
    }
    if (!outcome.job) {
        socket_->write(outcome.answer);
        log_.answerBytes(outcome.answer.size());
        log_.request(peer_, outcome.method, 0, clock.elapsed(), outcome.error);
        return;
    }
    auto channel = std::make_shared<ResponseChannel>();
    channel->setNotifier([this] { QMetaObject::invokeMethod(this, "pump", Qt::QueuedConnection); });
    if (!pool_.submit(Task{std::move(outcome.job), outcome.id, channel, outcome.quick})) {
        const QByteArray busy = errorAnswer(
            outcome.id, ErrorCode::Busy,
            QStringLiteral("Servidor ocupado: já há %1 requisição(ões) na fila. Tente novamente "
                           "em instantes.")
                .arg(pool_.maxQueue()));
        socket_->write(busy);
        log_.answerBytes(busy.size());
        log_.request(peer_, outcome.method, 0, clock.elapsed(), ErrorCode::Busy);
        return;
    }
    active_ = Active{std::move(channel), outcome.method, clock};
}

void ClientConnection::pump() {
    if (!active_) return;
    ResponseChannel& channel = *active_->channel;
    if (const std::optional<std::chrono::milliseconds> stalled = channel.stallCut()) {
        // The pool took the worker back for calls that wait: part of the answer may be out,
        // so the connection closes, as for the stall timeout.
        cut(QStringLiteral("resposta parada sob carga: o cliente não leu nada em %1 ms com "
                           "requisições à espera; conexão encerrada")
                .arg(stalled->count()));
        return;
    }
    while (unsent() < kSocketHighWater) {
        std::optional<QByteArray> chunk = channel.take();
        if (!chunk) break;
        active_->wholeAnswerOut = chunk->endsWith('\n');
        log_.answerBytes(chunk->size());
        socket_->write(*chunk);
    }
    watchStall();
    if (channel.isDrained()) endActive();
}

void ClientConnection::endActive() {
    const JobResult result = active_->channel->result();
    log_.request(peer_, active_->method, result.rows, active_->clock.elapsed(), result.error,
                 result.cut ? QStringLiteral("resposta interrompida") : result.note);
    active_.reset();
    if (result.cut) {
        // Part of a result went out before the failure: no valid answer can follow it.
        closeAfterWriting();
        return;
    }
    processInput();
}

void ClientConnection::onBytesWritten() {
    // The answer's bytes move: the stall clock starts again.
    stall_.stop();
    if (active_) active_->channel->noteMoved();
    watchStall();
    if (active_) pump();
    else if (closing_ && !tls_ && unsent() == 0) shutdownWrite();
    else if (!closing_) processInput();
}

void ClientConnection::refuse(ErrorCode code, const QString& message) {
    socket_->write(errorAnswer("null", code, message));
    closeAfterWriting();
}

void ClientConnection::closeAfterWriting() {
    closing_ = true;
    deadline_.stop();
    idle_.stop();
    linger_.start(kLingerMs);
    if (unsent() == 0) shutdownWrite();
}

void ClientConnection::shutdownWrite() {
    // Half-close, then read until the client closes: closing with unread input would make
    // the kernel reset the connection and could destroy the answer before the client reads it.
    if (socket_->state() == QAbstractSocket::ConnectedState && socket_->socketDescriptor() >= 0)
        ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    socket_->readAll();
}

void ClientConnection::onDeadline() {
    log_.request(peer_, QString(), 0, limits_.requestDeadlineMs, ErrorCode::InvalidRequest,
                 QStringLiteral("requisição incompleta no prazo"));
    refuse(ErrorCode::InvalidRequest,
           QStringLiteral("Requisição incompleta: ela não chegou inteira em %1 ms; a conexão "
                          "será encerrada.")
               .arg(limits_.requestDeadlineMs));
}

void ClientConnection::onIdle() {
    log_.event(peer_, served_ ? QStringLiteral("conexão ociosa encerrada")
                              : QStringLiteral("conexão sem requisição no prazo encerrada"));
    abort();
}

void ClientConnection::watchStall() {
    if (ended_ || limits_.answerStallMs <= 0) return;
    if (unsent() <= 0) stall_.stop();
    else if (!stall_.isActive()) stall_.start(limits_.answerStallMs);
}

void ClientConnection::onStall() {
    if (unsent() <= 0) return;
    // The client takes nothing: the call ends and frees its worker at once.
    const QString note =
        QStringLiteral("resposta parada: o cliente não leu nada em %1 ms; conexão encerrada")
            .arg(limits_.answerStallMs);
    if (!active_) log_.event(peer_, note);
    cut(note);
}

void ClientConnection::drain() {
    draining_ = true;
    if (!active_ && !parsing_ && !closing_ && !ended_) processInput();
}

void ClientConnection::updateTimers() {
    if (closing_ || ended_) return;
    // While a request runs or is parsed, and while answers wait for the client to take them
    // (nothing more of what it sent is read meanwhile), the connection is not waiting for the
    // client to send: no request deadline runs, and it is not idle. The answer stall timeout
    // watches a client that takes nothing.
    if (active_ || parsing_ || unsent() >= kSocketHighWater) {
        deadline_.stop();
        idle_.stop();
        return;
    }
    if (framer_.hasPartialLine()) {
        // Each line has a deadline of its own: a client that keeps sending lines, however they
        // are cut, is never cut off for the length of the whole stream.
        if (!deadline_.isActive() || deadlineLine_ != framer_.linesEnded()) {
            deadlineLine_ = framer_.linesEnded();
            deadline_.start(limits_.requestDeadlineMs);
        }
        idle_.stop();
    } else {
        deadline_.stop();
        const int idleMs = served_ ? limits_.idleTimeoutMs : limits_.firstRequestMs;
        if (idleMs > 0) idle_.start(idleMs);
    }
}

void ClientConnection::onDisconnected() { end(QStringLiteral("cancelada: o cliente desconectou")); }

void ClientConnection::end(const QString& note) {
    if (ended_) return;
    // An answer line ends with its only LF: once that is out, the worker is only returning.
    if (active_ && active_->wholeAnswerOut &&
        active_->channel->waitComplete(std::chrono::milliseconds(100))) {
        // The whole answer was out before the client left.
        const JobResult result = active_->channel->result();
        log_.request(peer_, active_->method, result.rows, active_->clock.elapsed(), result.error);
        active_.reset();
    }
    if (active_) {
        log_.request(peer_, active_->method, 0, active_->clock.elapsed(), std::nullopt, note);
        active_->channel->cancel();
        active_.reset();
    }
    ended_ = true;
    deadline_.stop();
    idle_.stop();
    linger_.stop();
    stall_.stop();
    emit finished();
    deleteLater();
}

void ClientConnection::cut(const QString& note) {
    if (ended_) return;
    end(note);
    socket_->abort();
}

void ClientConnection::abort() {
    if (ended_) return;
    socket_->abort();
    onDisconnected();
}

} // namespace sdx::server
