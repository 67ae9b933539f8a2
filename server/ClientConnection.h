#pragma once

#include "server/Dispatcher.h"
#include "server/Protocol.h"
#include "server/WorkerPool.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class QSslSocket;
class QTcpSocket;
class QThreadPool;

namespace sdx::server {

class RequestLog;
class WorkerPool;

struct ConnectionLimits {
    qsizetype maxRequestBytes = 1024 * 1024;
    int requestDeadlineMs = 30000; // a started request line must be whole within this
    int idleTimeoutMs = 600000;    // no request for this long closes the connection; 0: never
    int firstRequestMs = 10000;    // a new connection's first request must start within this
    int answerStallMs = 30000;     // answer bytes that do not move for this long end the call
};

// The socket side of one client: frames lines, hands each to the dispatcher, runs database
// work on the pool one request at a time (so answers keep the order of the requests) and
// streams the answer out as the worker writes it. Lives in the thread of its socket.
class ClientConnection : public QObject {
    Q_OBJECT
public:
    // Long request lines are parsed on parsePool (null: all on this thread).
    ClientConnection(QTcpSocket* socket, const Dispatcher& dispatcher, WorkerPool& pool,
                     RequestLog& log, ConnectionLimits limits, QThreadPool* parsePool = nullptr,
                     QObject* parent = nullptr);
    ~ClientConnection() override;

    // The client's identity (its certificate's common name), which its requests are checked
    // against and which every log line of the connection names.
    void setIdentity(const QString& identity);

    // Sends one error answer (id null) and closes; used to turn away a client.
    void refuse(ErrorCode code, const QString& message);
    // Drops the connection at once, cancelling its work.
    void abort();
    // The same, with the note for the log line of a request in progress.
    void cut(const QString& note);
    // The server shuts down: the answer in progress may finish; every further request hears
    // that the server is busy, and then the connection closes.
    void drain();

signals:
    // The connection is over; the object deletes itself later.
    void finished();

private:
    void processInput();
    void handleLine(const QByteArray& line);
    void onParsed(Outcome outcome, Session session, QElapsedTimer clock);
    void handleOutcome(Outcome outcome, QElapsedTimer clock);
    // Queued by the worker's answer channel by name: the call then travels as Qt's own event,
    // with nothing of ours made on the worker's thread.
    Q_INVOKABLE void pump();
    void endActive();
    void closeAfterWriting();
    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void end(const QString& note);
    void onStall();
    void watchStall();
    void onDeadline();
    void onIdle();
    void updateTimers();
    void shutdownWrite();
    qint64 unsent() const; // bytes handed to the socket and not yet sent

    struct Active {
        std::shared_ptr<ResponseChannel> channel;
        QString method;
        QElapsedTimer clock;
        bool wholeAnswerOut = false; // its last byte has gone to the socket
    };

    QTcpSocket* socket_;
    const Dispatcher& dispatcher_;
    WorkerPool& pool_;
    QThreadPool* parsePool_;
    RequestLog& log_;
    ConnectionLimits limits_;
    QString peer_; // the log's name of the client: its address and port, then its identity
    LineFramer framer_;
    QSslSocket* tls_; // the socket, when it speaks TLS
    Session session_;
    std::optional<Active> active_;
    QTimer deadline_;
    std::uint64_t deadlineLine_ = 0; // the framer's lines ended when deadline_ started
    QTimer idle_;
    QTimer linger_;
    QTimer stall_;
    bool served_ = false; // a request has come
    bool draining_ = false;
    bool parsing_ = false; // a line is being parsed on the parse pool
    bool closing_ = false;
    bool ended_ = false;
};

} // namespace sdx::server
