#pragma once

#include "db/DbTarget.h"
#include "server/ClientConnection.h"
#include "server/Dispatcher.h"
#include "server/TlsGate.h"
#include "server/WorkerPool.h"

#include "framework/Errors.h"
#include <QHostAddress>
#include <QStringList>

namespace sdx::server {

// An address and port given as ADDRESS:PORT; unset when the option was not given.
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
    bool set = false;
};

// Settings of one server process, from its command line.
struct ServerOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8211; // 0: any free port
    db::DbTarget database;
    int workers = 1;
    int maxConnections = 256;
    int maxConnectionsPerPeer = 0; // 0: no cap per client address
    int maxQueue = 256;            // requests waiting for a worker; by default the connection cap
    qsizetype maxKeys = Dispatcher::kDefaultMaxKeys; // keys in one key list
    ReturnFileOptions returnFile;                    // sliceHelpers: --slice-connections
    int drainMs = 20000; // on SIGTERM/SIGINT, how long answers in progress may go on
    ConnectionLimits limits;
    PoolLimits pool;
    // Database connections of the whole server: workers, spares and slices
    // (--max-db-connections; by default defaultMaxDbConnections of the workers and slices).
    int maxDbConnections = 2;

    // Running as a service: --version, and the file that holds the database password
    // (--password-file; without it the systemd credential db-password, then SDX_DB_PASSWORD).
    bool versionRequested = false;
    QString passwordFile;

    // Who may connect and read what: TLS on the port (--tls-cert, --tls-key, --tls-client-ca,
    // --tls-crl), the branches of each identity (--access), the connections of one identity
    // at once (--max-connections-per-identity; 32 by default with client certificates, 0:
    // none), and clear text on an address other than loopback (--allow-plaintext).
    TlsOptions tls;
    QString accessFile;
    int maxConnectionsPerIdentity = 0;
    bool allowPlaintext = false;
    // Health for the balancer and the service manager, metrics for monitoring:
    // --health-listen (HAProxy's agent-check), --metrics-listen (Prometheus, /metrics),
    // --max-replica-lag-s (a standby further behind drains and refuses the recent period),
    // --wait-for-db (start without the database and report down until it answers).
    ListenAddress healthListen;
    ListenAddress metricsListen;
    int maxReplicaLagS = 30;
    bool waitForDb = false;
};

// A bad command line, with a Portuguese text for the user.
class OptionsError : public sdx::Error {
public:
    using Error::Error;
};

// The text of --help.
QString serverUsage();

// Reads the arguments (program name first): --listen ADDRESS:PORT, --db, --workers and the
// limits of docs/server.md. --workers defaults to the number of cores, --max-queue to
// --max-connections. Throws OptionsError;
// sets helpRequested (and returns defaults) for --help.
ServerOptions parseServerOptions(const QStringList& arguments, bool& helpRequested);

} // namespace sdx::server
