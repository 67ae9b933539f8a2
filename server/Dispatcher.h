#pragma once

#include "server/Job.h"
#include "server/RpcError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace sdx::server {

// What one connection has done so far.
struct Session {
    bool opened = false; // "open" named this server's remote data module
};

// What to do with one request line.
struct Outcome {
    QByteArray id = "null"; // JSON text of the request's id
    QString method;         // for the log; empty when the line could not be read as a request
    // Either the whole answer line, when no database work is needed (open, every error
    // found in the request itself)...
    QByteArray answer;
    std::optional<ErrorCode> error;
    // ...or the work, to be run by runJob on a worker.
    Job job;
};

// The protocol without the socket: turns a request line into an answer or into database
// work for the remote data module "Sdx16150.rdmArqPadraoRetorno" (docs/protocol.md). The
// arguments are checked here, before any work is queued. Thread-safe; holds no state.
class Dispatcher {
public:
    static const QString& moduleName();
    Outcome handle(QByteArrayView line, Session& session) const;
};

} // namespace sdx::server
