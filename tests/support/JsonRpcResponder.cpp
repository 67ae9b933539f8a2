/*
 * Plays the server side of line-based JSON-RPC from answers scripted beforehand. The script
 * setters only store text or names; serve() looks them up when a request line arrives, so a script
 * can change between calls on an open connection. Everything runs in Qt signal handlers, so an
 * event loop must be turning in this object's thread for a client to be answered.
 */
#include "JsonRpcResponder.h"

#include <QJsonDocument>
#include <QTcpSocket>

namespace sdxtest {

JsonRpcResponder::JsonRpcResponder() {
    // Port 0 lets the system choose a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            ++connections;
            serve(s);
        }
    });
}

void JsonRpcResponder::answer(const QString& method, const std::string& resultJson) {
    // Stored as a ready-made member, so serve() splices results and errors alike: "[1]" becomes
    // "result":[1]. A later call for the same method replaces it.
    answers_[method] = "\"result\":" + resultJson;
}

void JsonRpcResponder::fail(const QString& method, int code, const QString& message) {
    QJsonObject err{{"code", code}, {"message", message}};
    answers_[method] =
        "\"error\":" + QJsonDocument(err).toJson(QJsonDocument::Compact).toStdString();
}

void JsonRpcResponder::refuseOpen(const QString& message) { openRefusal_ = message; }
void JsonRpcResponder::dropOn(const QString& method) { dropMethod_ = method; }

std::vector<JsonRpcResponder::Request> JsonRpcResponder::callsOf(const QString& method) const {
    std::vector<Request> out;
    for (const Request& r : requests)
        if (r.method == method) out.push_back(r);
    return out;
}

void JsonRpcResponder::serve(QTcpSocket* s) {
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        // Data may arrive as part of a line or as several lines; an unfinished line stays buffered
        // until the next readyRead.
        while (s->canReadLine()) {
            QJsonObject req = QJsonDocument::fromJson(s->readLine()).object();
            QString method = req.value("method").toString();
            requests.push_back({method, req.value("params").toArray()});
            // The request is already recorded here, so callsOf() also counts a dropped call.
            if (method == dropMethod_) {
                s->abort();
                return;
            }
            std::string body;
            if (method == "open") {
                // "open" never consults answers_. Wrapping the refusal in a one-element array gets
                // it quoted and escaped; cutting off both brackets turns ["no"] into "no".
                body = openRefusal_.isEmpty() ? std::string("\"result\":{}")
                                              : "\"error\":{\"code\":-32001,\"message\":" +
                                                    QJsonDocument(QJsonArray{openRefusal_})
                                                        .toJson(QJsonDocument::Compact)
                                                        .mid(1)
                                                        .chopped(1)
                                                        .toStdString() +
                                                    "}";
            } else {
                auto it = answers_.find(method);
                body = it != answers_.end()
                           ? it->second
                           : std::string("\"error\":{\"code\":-32601,\"message\":\"Método "
                                         "desconhecido.\"}");
            }
            std::string line = "{\"jsonrpc\":\"2.0\",\"id\":" +
                               QString::number(req.value("id").toDouble()).toStdString() + "," +
                               body + "}\n";
            s->write(line.data(), qint64(line.size()));
        }
    });
}

} // namespace sdxtest
