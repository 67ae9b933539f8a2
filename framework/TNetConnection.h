#pragma once
// Socket connection to a remote data module of the application server: JSON-RPC 2.0 over
// TCP, one JSON text per line. Calls are late-bound (method name and positional arguments)
// and synchronous: the caller waits, while the user interface keeps painting but takes no
// input.

#include "framework/ServerResult.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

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

class TNetConnection : public QObject {
    Q_OBJECT
public:
    explicit TNetConnection(QObject* parent = nullptr);
    ~TNetConnection() override;

    QString ServerName; // remote data module, e.g. "Sdx16150.rdmArqPadraoRetorno"
    QString Host;
    quint16 Port = 0;
    bool ThrowException = false; // when on, a server error raises from Call as well
    int TimeoutMs = 600000;      // per call; a month's data can take a while
    // Runs just before every connection attempt; fills Host and Port.
    std::function<void(TNetConnection&)> OnBeforeConnect;

    // Connects and opens the remote data module. Raises Error when the server cannot be
    // reached or refuses the module.
    void Open();
    void Close();
    bool Connected() const;
    // Number of successful Open()s, for diagnostics.

    // Calls a method of the remote data module, connecting first if needed. Transport
    // failures raise Error; a server error comes back in the result (see CheckResultServ)
    // unless ThrowException is on.
    TServerResult Call(const QString& method, const std::vector<TNetArg>& args);

private:
    std::string exchange(const QByteArray& request);
    QByteArray requestLine(const QString& method, const std::vector<TNetArg>& args);

    std::unique_ptr<QTcpSocket> socket_;
    qint64 nextId_ = 1;
};

} // namespace sdx
