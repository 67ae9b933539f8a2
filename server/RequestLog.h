#pragma once

#include "server/Protocol.h"

#include <QString>
#include <mutex>
#include <optional>

namespace sdx::server {

// One line per request on stderr: time, peer, method, rows, milliseconds and the error
// code if any; and lines for connection events. Never holds a password: nothing logged
// comes from the database settings.
class RequestLog {
public:
    void request(const QString& peer, const QString& method, qint64 rows, qint64 ms,
                 std::optional<ErrorCode> error, const QString& note = QString());
    void event(const QString& peer, const QString& text);

private:
    void line(const QString& text);
    std::mutex mutex_;
};

} // namespace sdx::server
