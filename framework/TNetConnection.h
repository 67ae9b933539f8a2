#pragma once
// Socket connection to a remote data module of the application server: JSON-RPC 2.0 over
// TCP, one JSON text per line. Calls are late-bound (method name and positional arguments)
// and synchronous: the caller waits, while the user interface keeps painting but takes no
// input.

#include "framework/Errors.h"
#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"
#include "framework/TlsSetup.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QElapsedTimer;
class QEventLoop;
class QJsonArray;
class QTcpSocket;

namespace sdx {

// One positional argument of a call.
class TNetArg {
public:
    static TNetArg Text(const QString& value); // text by value
    static TNetArg TextRef(QString& variable); // text by reference (nothing comes back)
    static TNetArg Date(const QDate& value);   // travels as "YYYY-MM-DDT00:00:00"
    QString wireText() const { return text_; }

private:
    QString text_;
};

// A call that the user cancelled while waiting: the connection is closed, nothing of the
// answer is used. Its text is an information for the user, not a fault.
class ECancelled : public Error {
public:
    ECancelled();
};

class TNetConnection : public QObject {
    Q_OBJECT
public:
    explicit TNetConnection(QObject* parent = nullptr);
    ~TNetConnection() override;

    QString ServerName; // remote data module, e.g. "Sdx16150.rdmArqPadraoRetorno"
    QString Host;
    quint16 Port = 0;
    bool ThrowException = false; // when on, a server error raises from Call as well
    int TimeoutMs = 600000;      // per try of a call; a month's data can take a while
    // A try whose answer sends no byte for this long (counted from the last byte, not from
    // the start) is closed and sent once more; 0 never.
    int ProgressTimeoutMs = 30000;
    // When on, the wait for an answer also takes the user's input, so that a cancel on the
    // wait indicator can reach Cancel(); whoever turns it on blocks every other input (the
    // wait indicator does). Off, the user interface only paints while a call waits.
    bool InputWhileWaiting = false;
    // Runs just before every connection attempt; fills Host and Port.
    std::function<void(TNetConnection&)> OnBeforeConnect;
    // TLS to the server; when not enabled, the host's own setting (HostContext::serverTls)
    // holds. Over TLS the server's certificate must be of the CA and carry Tls.name (else
    // Host); a server that fails that check, or turns this host's certificate down, is a
    // failure that no second attempt changes.
    TlsClientSettings Tls;

    // Connects and opens the remote data module. Raises Error when the server cannot be
    // reached or refuses the module.
    void Open();
    void Close();
    bool Connected() const;

    // Calls a method of the remote data module, connecting first if needed, and waits for
    // its answer. A server error comes back in the result (see CheckResultServ) unless
    // ThrowException is on. Every other failure raises Error and closes the connection, so
    // that no late answer can ever be taken for a later call's (the server cancels the work
    // of a closed connection; the next call connects again): a timeout, a broken connection,
    // an answer that is no JSON-RPC answer, and an answer whose id is not the request's.
    // The calls only read, so a call whose connection broke at any point before its answer
    // was whole, whose answer stopped for ProgressTimeoutMs, or that a server turned away as
    // busy (-32000) is sent once more on a new connection (behind a balancer, most likely to
    // another server); when that fails too, the error names both tries' causes.
    TServerResult Call(const QString& method, const std::vector<TNetArg>& args);

    // The same call for a method whose result is an array of data packets, one per data set
    // of `targets`, decoded while the answer still arrives (the answer is never held whole).
    // The data sets are replaced all together, and only once the whole answer came, carried
    // the request's id, was no server error and every packet decoded; in every other case
    // they keep what they held. A server error comes back in the result as with Call (the
    // data sets untouched); a result that is not an array of targets.size() objects raises
    // `wrongShape`, a malformed packet its Error (the connection stays open: the answer was
    // read to its end).
    TServerResult CallInto(const QString& method, const std::vector<TNetArg>& args,
                           const std::vector<TClientDataSet*>& targets, const QString& wrongShape);

    // Ends the call that is waiting (called from an event handler during the wait, e.g. the
    // wait indicator's cancel): the connection is closed and the call raises ECancelled.
    // Outside a call it does nothing.
    void Cancel();

private:
    TServerResult withOneRetry(const std::function<TServerResult()>& attempt);
    void sendLine(const QByteArray& request);
    TServerResult exchange(const QByteArray& request, qint64 id);
    std::string readLine(QTcpSocket& socket);
    void readStreamed(QTcpSocket& socket, TAnswerStream& stream);
    void waitForMore(QTcpSocket& socket, const QElapsedTimer& clock, const QElapsedTimer& sinceByte,
                     bool receivedAny);
    TServerResult checkedAnswer(TServerResult r, qint64 id);
    bool waitFor(QTcpSocket& socket, const std::function<bool()>& done, int timeoutMs);
    QByteArray requestLine(qint64 id, const QString& method, const QJsonArray& params) const;
    [[noreturn]] void failClosed(const QString& message);
    void connectSocket();
    QString where() const;
    bool tlsRefused(const QTcpSocket& socket) const;

    std::unique_ptr<QTcpSocket> socket_;
    qint64 nextId_ = 1;
    bool waiting_ = false;
    bool cancelled_ = false;
    bool retryable_ = false; // the last failure may not happen again on a new connection
    QString tlsProblems_;    // what the last handshake found wrong with the server
    bool opening_ = false;   // the "open" request of a new connection is waiting
    QEventLoop* loop_ = nullptr;
};

} // namespace sdx
