/*
 * Formats server events as single text lines and writes them to stderr, passing call figures on to
 * the metrics when these are set. Requests, refusals and general events each build their own text
 * and meet in one function that adds the time and writes under a mutex, so threads cannot mix
 * their lines. Qt's own messages can be routed in as events through a process-wide pointer to one
 * log.
 */
#include "server/RequestLog.h"

#include "server/Metrics.h"

#include <QDateTime>
#include <cstdio>

namespace sdx::server {

namespace {

// Qt's handler is a plain function with no object attached, so the log it writes to is kept here.
RequestLog* qtMessageLog = nullptr;

void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Indexed by QtMsgType, whose values run debug, warning, critical, fatal, info; the order must
    // stay the same.
    static const char* const kinds[] = {"debug", "aviso", "crítico", "fatal", "info"};
    const char* kind = type >= 0 && type <= QtInfoMsg ? kinds[type] : "qt";
    if (qtMessageLog)
        qtMessageLog->event(QStringLiteral("-"),
                            QStringLiteral("qt %1: %2").arg(QString::fromUtf8(kind), message));
}

} // namespace

QString RequestLog::escaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') out += QStringLiteral("\\\\");
        else if (u == u'\n') out += QStringLiteral("\\n");
        else if (u == u'\r') out += QStringLiteral("\\r");
        else if (u == u'\t') out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(unsigned(u), u > 0xFF ? 4 : 2, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}

QString RequestLog::identityText(const QString& identity) {
    if (identity.isEmpty()) return QStringLiteral("-");
    // Cut before escaping, so no escape is split and the result may exceed 80 characters. Blanks
    // are replaced last, since escaping afterwards would double the backslash of \x20.
    return escaped(identity.left(80)).replace(u' ', QStringLiteral("\\x20"));
}

RequestLog::~RequestLog() {
    // If another log has taken the messages over since, its handler stays installed.
    if (qtMessageLog != this) return;
    qInstallMessageHandler(nullptr);
    qtMessageLog = nullptr;
}

void RequestLog::takeQtMessages() {
    qtMessageLog = this;
    qInstallMessageHandler(logQtMessage);
}

void RequestLog::request(const QString& peer, const QString& method, qint64 rows, qint64 ms,
                         std::optional<ErrorCode> error, const QString& note) {
    QString text = QStringLiteral("%1 %2 rows=%3 ms=%4")
                       .arg(peer, method.isEmpty() ? QStringLiteral("-") : escaped(method.left(60)))
                       .arg(rows)
                       .arg(ms);
    if (error) text += QStringLiteral(" error=%1").arg(int(*error));
    if (!note.isEmpty()) text += u' ' + escaped(note);
    line(text);
    // The metrics get the method as received, neither shortened nor escaped.
    if (metrics_) metrics_->call(method, error, rows, ms);
}

void RequestLog::connectionRefused(const QString& peer) {
    // Keeps the field order of a request line, with a dash for the method.
    line(QStringLiteral("%1 - rows=0 ms=0 error=%2 conexão recusada")
             .arg(peer)
             .arg(int(ErrorCode::Busy)));
    if (metrics_) metrics_->connectionRefused();
}

void RequestLog::answerBytes(qint64 bytes) {
    if (metrics_) metrics_->answerBytes(bytes);
}

void RequestLog::event(const QString& peer, const QString& text) {
    line(peer + u' ' + escaped(text));
}

void RequestLog::line(const QString& text) {
    // Built before the lock is taken, so threads wait for each other only while writing.
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + text + u'\n').toUtf8();
    std::lock_guard lock(mutex_);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace sdx::server
