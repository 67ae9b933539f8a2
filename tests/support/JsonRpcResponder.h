#pragma once
// A scripted JSON-RPC peer on a free loopback port, for client tests: records every request
// and answers each method with a canned result or error line.

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>

#include <functional>
#include <map>
#include <string>

namespace sdxtest {

class JsonRpcResponder : public QObject {
public:
    JsonRpcResponder();

    quint16 port() const { return server_.serverPort(); }

    // Answers `method` with this result (JSON text) or error.
    void answer(const QString& method, const std::string& resultJson);
    void fail(const QString& method, int code, const QString& message);
    // Refuses "open" with this message.
    void refuseOpen(const QString& message);
    // Drops the connection when `method` arrives, without answering.
    void dropOn(const QString& method);

    struct Request {
        QString method;
        QJsonArray params;
    };
    std::vector<Request> requests;
    std::vector<Request> callsOf(const QString& method) const;
    int connections = 0;

private:
    void serve(QTcpSocket* socket);
    QTcpServer server_;
    std::map<QString, std::string> answers_;
    QString openRefusal_;
    QString dropMethod_;
};

} // namespace sdxtest
