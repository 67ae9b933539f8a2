#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

namespace sdx::server {

// One JSON-RPC 2.0 call as read from a line.
struct Request {
    QByteArray id = "null"; // JSON text of the id
    QString method;
    QJsonArray params; // positional; an absent "params" reads as []
};

// Parses a request line. Throws RpcError: ParseError for text that is not JSON,
// InvalidRequest for JSON that is not a single request with "jsonrpc":"2.0", an id
// (number, string or null) and a method name, InvalidParams for "params" given by name.
// idOut receives the id as soon as it is known, so that an error answer can carry it.
Request parseRequest(QByteArrayView line, QByteArray& idOut);

} // namespace sdx::server
