#pragma once

#include "db/DbTarget.h"
#include "server/ClientConnection.h"

#include "framework/Errors.h"
#include <QHostAddress>
#include <QStringList>

namespace sdx::server {

// Settings of one server process, from its command line.
struct ServerOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8211; // 0: any free port
    db::DbTarget database;
    int workers = 1;
    int maxConnections = 256;
    int maxQueue = 64; // requests waiting for a worker
    ConnectionLimits limits;
};

// A bad command line, with a Portuguese text for the user.
class OptionsError : public sdx::Error {
public:
    using Error::Error;
};

// The text of --help.
QString serverUsage();

// Reads the arguments (program name first): --listen ADDRESS:PORT, --db, --workers,
// --max-request-bytes, --max-connections, --max-queue, --request-deadline-ms,
// --idle-timeout-ms. --workers defaults to the number of cores. Throws OptionsError;
// sets helpRequested (and returns defaults) for --help.
ServerOptions parseServerOptions(const QStringList& arguments, bool& helpRequested);

} // namespace sdx::server
