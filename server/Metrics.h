#pragma once

#include "server/HealthProbe.h"
#include "server/Protocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QHttpServer;

namespace sdx::server {

// What the server's state is at a scrape, read on its event loop.
struct MetricsGauges {
    int connectionsOpen = 0;
    int queueLength = 0;
    int workers = 0;
    int busyWorkers = 0;      // running a call (each on its own database connection)
    int stalledWorkers = 0;   // waiting for a client that does not take its answer
    int dbConnections = 0;    // taken from the server's budget (workers, spares, slices)
    int dbConnectionsMax = 0; // the budget: --max-db-connections
    double replicaLagSeconds = 0;
    HealthState health = HealthState::Down;
};

// The server's counters in Prometheus's text format (version 0.0.4): calls by method and
// outcome, a latency histogram per method, rows and bytes sent, connections refused; the
// gauges come from the caller at each scrape. A method name a client made up counts as
// "other", so that no client can add series. Thread-safe.
class ServerMetrics {
public:
    // Upper bounds of the latency histogram's buckets, in seconds.
    static constexpr std::array<double, 14> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                        1,     2.5,  5,     10,   30,  60,   300};

    void call(const QString& method, std::optional<ErrorCode> error, qint64 rows, qint64 ms);
    void answerBytes(qint64 bytes);
    void connectionRefused();

    QByteArray text(const MetricsGauges& gauges) const;

    // The label of an outcome: "ok", or the error's name ("busy", "database"...).
    static QString outcomeName(std::optional<ErrorCode> error);

private:
    struct PerMethod {
        QMap<QString, qint64> outcomes;
        std::array<qint64, kBuckets.size()> buckets{}; // not cumulative
        qint64 count = 0;
        double seconds = 0;
        qint64 rows = 0;
    };
    mutable std::mutex mutex_;
    QMap<QString, PerMethod> methods_;
    qint64 bytes_ = 0;
    qint64 refused_ = 0;
};

// Serves ServerMetrics at /metrics on an address of its own with Qt's HTTP server.
class MetricsEndpoint : public QObject {
    Q_OBJECT
public:
    MetricsEndpoint(const ServerMetrics& metrics, std::function<MetricsGauges()> gauges,
                    QObject* parent = nullptr);
    ~MetricsEndpoint() override;

    // Throws sdx::Error with a Portuguese text when the address cannot be used.
    void listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return port_; }

private:
    const ServerMetrics& metrics_;
    std::function<MetricsGauges()> gauges_;
    std::unique_ptr<QHttpServer> http_;
    quint16 port_ = 0;
};

} // namespace sdx::server
