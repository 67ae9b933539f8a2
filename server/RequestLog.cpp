#include "server/RequestLog.h"

#include <QDateTime>
#include <cstdio>

namespace sdx::server {

void RequestLog::request(const QString& peer, const QString& method, qint64 rows, qint64 ms,
                         std::optional<ErrorCode> error, const QString& note) {
    QString text = QStringLiteral("%1 %2 rows=%3 ms=%4")
                       .arg(peer, method.isEmpty() ? QStringLiteral("-") : method.left(60))
                       .arg(rows)
                       .arg(ms);
    if (error) text += QStringLiteral(" error=%1").arg(int(*error));
    if (!note.isEmpty()) text += u' ' + note;
    line(text);
}

void RequestLog::event(const QString& peer, const QString& text) { line(peer + u' ' + text); }

void RequestLog::line(const QString& text) {
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + text + u'\n').toUtf8();
    std::lock_guard lock(mutex_);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace sdx::server
