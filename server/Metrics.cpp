#include "server/Metrics.h"

#include "framework/Errors.h"
#include <QHttpServer>
#include <QHttpServerResponse>

namespace sdx::server {

namespace {

const QStringList& knownMethods() {
    static const QStringList methods = {
        QStringLiteral("open"), QStringLiteral("getArquivo"), QStringLiteral("getConsumidor"),
        QStringLiteral("getVerbaConsumo"), QStringLiteral("getLocalConsumo")};
    return methods;
}

QString methodLabel(const QString& method) {
    if (method.isEmpty()) return QStringLiteral("none");
    return knownMethods().contains(method) ? method : QStringLiteral("other");
}

QByteArray number(double value) { return QByteArray::number(value, 'g', 17); }

void header(QByteArray& out, const char* name, const char* type, const char* help) {
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

QString ServerMetrics::outcomeName(std::optional<ErrorCode> error) {
    if (!error) return QStringLiteral("ok");
    switch (*error) {
    case ErrorCode::ParseError: return QStringLiteral("parse_error");
    case ErrorCode::InvalidRequest: return QStringLiteral("invalid_request");
    case ErrorCode::MethodNotFound: return QStringLiteral("method_not_found");
    case ErrorCode::InvalidParams: return QStringLiteral("invalid_params");
    case ErrorCode::InternalError: return QStringLiteral("internal");
    case ErrorCode::Busy: return QStringLiteral("busy");
    case ErrorCode::UnknownModule: return QStringLiteral("unknown_module");
    case ErrorCode::NotOpened: return QStringLiteral("not_opened");
    case ErrorCode::TooLarge: return QStringLiteral("too_large");
    case ErrorCode::Database: return QStringLiteral("database");
    case ErrorCode::AccessDenied: return QStringLiteral("access_denied");
    }
    return QStringLiteral("other");
}

void ServerMetrics::call(const QString& method, std::optional<ErrorCode> error, qint64 rows,
                         qint64 ms) {
    const double seconds = double(ms) / 1000.0;
    std::lock_guard lock(mutex_);
    PerMethod& m = methods_[methodLabel(method)];
    ++m.outcomes[outcomeName(error)];
    ++m.count;
    m.seconds += seconds;
    m.rows += rows;
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i]) {
            ++m.buckets[i];
            break;
        }
}

void ServerMetrics::answerBytes(qint64 bytes) {
    std::lock_guard lock(mutex_);
    bytes_ += bytes;
}

void ServerMetrics::connectionRefused() {
    std::lock_guard lock(mutex_);
    ++refused_;
}

QByteArray ServerMetrics::text(const MetricsGauges& g) const {
    std::lock_guard lock(mutex_);
    QByteArray out;
    header(out, "sdx_calls_total", "counter", "Calls answered, by method and outcome.");
    for (auto m = methods_.begin(); m != methods_.end(); ++m)
        for (auto o = m->outcomes.begin(); o != m->outcomes.end(); ++o)
            out += "sdx_calls_total{method=\"" + m.key().toUtf8() + "\",outcome=\"" +
                   o.key().toUtf8() + "\"} " + QByteArray::number(o.value()) + '\n';
    header(out, "sdx_call_duration_seconds", "histogram",
           "Time from a request to the end of its answer, by method.");
    for (auto m = methods_.begin(); m != methods_.end(); ++m) {
        const QByteArray label = "method=\"" + m.key().toUtf8() + '"';
        qint64 cumulative = 0;
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            cumulative += m->buckets[i];
            out += "sdx_call_duration_seconds_bucket{" + label + ",le=\"" + number(kBuckets[i]) +
                   "\"} " + QByteArray::number(cumulative) + '\n';
        }
        out += "sdx_call_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " +
               QByteArray::number(m->count) + '\n';
        out += "sdx_call_duration_seconds_sum{" + label + "} " + number(m->seconds) + '\n';
        out +=
            "sdx_call_duration_seconds_count{" + label + "} " + QByteArray::number(m->count) + '\n';
    }
    header(out, "sdx_rows_sent_total", "counter", "Data packet rows sent, by method.");
    for (auto m = methods_.begin(); m != methods_.end(); ++m)
        out += "sdx_rows_sent_total{method=\"" + m.key().toUtf8() + "\"} " +
               QByteArray::number(m->rows) + '\n';
    header(out, "sdx_answer_bytes_total", "counter", "Bytes of answers handed to the sockets.");
    out += "sdx_answer_bytes_total " + QByteArray::number(bytes_) + '\n';
    header(out, "sdx_connections_refused_total", "counter",
           "Connections turned away over a connection cap.");
    out += "sdx_connections_refused_total " + QByteArray::number(refused_) + '\n';
    header(out, "sdx_connections_open", "gauge", "Client connections open.");
    out += "sdx_connections_open " + QByteArray::number(g.connectionsOpen) + '\n';
    header(out, "sdx_queue_length", "gauge", "Requests waiting for a worker.");
    out += "sdx_queue_length " + QByteArray::number(g.queueLength) + '\n';
    header(out, "sdx_workers", "gauge", "Worker threads, each with its database connection.");
    out += "sdx_workers " + QByteArray::number(g.workers) + '\n';
    header(out, "sdx_workers_busy", "gauge", "Workers running a call.");
    out += "sdx_workers_busy " + QByteArray::number(g.busyWorkers) + '\n';
    header(out, "sdx_workers_stalled", "gauge",
           "Workers waiting for a client that does not take its answer.");
    out += "sdx_workers_stalled " + QByteArray::number(g.stalledWorkers) + '\n';
    header(out, "sdx_db_connections_in_use", "gauge",
           "Database connections the server holds (workers, spares, slices).");
    out += "sdx_db_connections_in_use " + QByteArray::number(g.dbConnections) + '\n';
    header(out, "sdx_db_connections_max", "gauge",
           "The most database connections the server may hold (--max-db-connections).");
    out += "sdx_db_connections_max " + QByteArray::number(g.dbConnectionsMax) + '\n';
    header(out, "sdx_replica_lag_seconds", "gauge",
           "How far the standby's replay is behind (0 on a primary or when caught up).");
    out += "sdx_replica_lag_seconds " + number(g.replicaLagSeconds) + '\n';
    header(out, "sdx_health", "gauge", "1 for the health the balancer is told.");
    for (const HealthState s : {HealthState::Up, HealthState::Drain, HealthState::Down})
        out += "sdx_health{state=\"" + healthStateName(s).toUtf8() + "\"} " +
               (s == g.health ? "1" : "0") + '\n';
    return out;
}

MetricsEndpoint::MetricsEndpoint(const ServerMetrics& metrics,
                                 std::function<MetricsGauges()> gauges, QObject* parent)
    : QObject(parent), metrics_(metrics), gauges_(std::move(gauges)),
      http_(std::make_unique<QHttpServer>()) {
    http_->route(QStringLiteral("/metrics"), [this] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   metrics_.text(gauges_()));
    });
}

MetricsEndpoint::~MetricsEndpoint() = default;

void MetricsEndpoint::listen(const QHostAddress& address, quint16 port) {
    port_ = http_->listen(address, port);
    if (port_ == 0)
        throw sdx::Error(QStringLiteral("Não foi possível escutar as métricas em %1:%2.")
                             .arg(address.toString())
                             .arg(port));
}

} // namespace sdx::server
