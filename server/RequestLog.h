#pragma once

#include "server/Protocol.h"

#include <QString>
#include <mutex>
#include <optional>

namespace sdx::server {

class ServerMetrics;

// One line per request on stderr: time, peer, method, rows, milliseconds and the error
// code if any; and lines for connection events. Never holds a password: nothing logged
// comes from the database settings. What comes from a client is escaped (a backslash as
// \\, control characters as \n, \t, \x00...), so one request is always one line.
class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Qt's warnings (those of the database drivers among them) go to this log too, until
    // it is destroyed.
    void takeQtMessages();
    static QString escaped(QStringView text);
    // An identity as one field of a line: escaped, a blank as \x20, `-` when there is none.
    static QString identityText(const QString& identity);

    void request(const QString& peer, const QString& method, qint64 rows, qint64 ms,
                 std::optional<ErrorCode> error, const QString& note = QString());
    // A connection turned away over a cap: one line, and no call.
    void connectionRefused(const QString& peer);
    void event(const QString& peer, const QString& text);

    // Each request and refusal is counted there too, and the answers' bytes (none until set;
    // it must outlive the log's use).
    void setMetrics(ServerMetrics* metrics) { metrics_ = metrics; }
    void answerBytes(qint64 bytes);

private:
    void line(const QString& text);
    std::mutex mutex_;
    ServerMetrics* metrics_ = nullptr;
};

} // namespace sdx::server
