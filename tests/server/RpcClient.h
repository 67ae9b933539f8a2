#pragma once

#include "support/Waits.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>

namespace sdx::fixture {

// A raw JSON-RPC client for tests: blocking reads, no event loop needed. Each wait ends as soon
// as what it waits for comes, or at the tests' ceiling.
class RpcClient {
public:
    explicit RpcClient(quint16 port);
    // Over TLS, the server's certificate checked against `tls` for the name "localhost". The
    // handshake's end is waited for; a server that refuses it closes the connection then or
    // at the first read.
    RpcClient(quint16 port, const QSslConfiguration& tls);
    bool isEncrypted() const { return socket_.isEncrypted(); }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    // Sends bytes as they are; sendLine adds the LF.
    void sendRaw(const QByteArray& bytes);
    void sendLine(const QByteArray& line) { sendRaw(line + '\n'); }
    // The next answer line without its LF; empty when the connection closed or time ran out
    // (a shorter time only to poll several clients in turn).
    QByteArray readLine(int timeoutMs = sdxtest::kCeilingMs);
    // Some bytes of the next answer (at least one), without waiting for its end.
    QByteArray readSome(int timeoutMs = sdxtest::kCeilingMs);
    // Takes up to `bytes` more of what the server sends from the kernel, fewer when a line
    // ends among them, the connection closes or time runs out, and holds them for readLine;
    // how many. A client that reads slowly: the rest stays with the kernel and the server.
    qsizetype readInto(qsizetype bytes, int timeoutMs = sdxtest::kCeilingMs);
    // Sends a call with the next id and reads its answer.
    QJsonObject call(const QString& method, const QJsonArray& params = {});
    // Opens the module of this server; true when it was accepted.
    bool open();
    // Whether the server closes the connection: reads (and drops) what it still sends until
    // the end comes, which may be megabytes of an answer cut off.
    bool waitClosed();
    void close() { socket_.abort(); }

    static QJsonObject parse(const QByteArray& line);

private:
    QSslSocket socket_; // plain TCP unless made with a TLS configuration
    QByteArray buffer_;
    qsizetype taken_ = 0;   // bytes of buffer_ already returned
    qsizetype scanned_ = 0; // bytes of buffer_ known to hold no LF after taken_
    int nextId_ = 1;
};

// An error answer's code (0 for a result) and text.
int errorCode(const QJsonObject& answer);
QString errorText(const QJsonObject& answer);

// getArquivo's fifteen arguments with every selection on "all".
QJsonArray allOf(const QString& branch, const QString& start, const QString& end);

} // namespace sdx::fixture
