/*
 * Runs the server as a child process and learns its port from what it prints. The constructor
 * blocks until the listening line comes; if the child ends or the ceiling passes first, port_
 * stays 0, which started() reports. The log is a file in dir_, read anew from its start by each
 * log() call.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <csignal>

namespace sdx::fixture {

ServerProcess::ServerProcess(const QStringList& arguments, const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("server.log")));
    // Port 0 lets the system pick a free one, so servers running side by side do not clash.
    process_.start(QStringLiteral(SDX_SERVER_PATH),
                   QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                       arguments);
    if (!process_.waitForStarted(sdxtest::kCeilingMs)) return;
    static const QRegularExpression listening(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(sdxtest::kCeilingMs);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        out += process_.readAllStandardOutput();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            // Kept once, here: printedPort finds nothing that is printed later.
            output_ = QString::fromUtf8(out);
            port_ = quint16(m.captured(1).toUInt());
            return;
        }
    }
}

ServerProcess::~ServerProcess() {
    // The child is ended before the members go, as dir_ then removes the folder holding its log.
    process_.terminate();
    if (!process_.waitForFinished(sdxtest::kCeilingMs)) {
        process_.kill();
        process_.waitForFinished(sdxtest::kCeilingMs);
    }
}

quint16 ServerProcess::printedPort(const QString& label) const {
    const QRegularExpression line(QRegularExpression::escape(label) +
                                  QStringLiteral(" on 127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch m = line.match(output_);
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
}

QString ServerProcess::log() const {
    QFile file(dir_.filePath(QStringLiteral("server.log")));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace sdx::fixture

namespace sdx::fixture {

void ServerProcess::signal(int number) {
    // The process id is 0 when no child runs, and kill() with 0 would signal the test's own
    // process group.
    if (process_.processId() > 0) ::kill(pid_t(process_.processId()), number);
}

int ServerProcess::waitExit(int timeoutMs) {
    // waitForFinished also returns false for a process that has already ended, hence the state
    // check first.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString logHolding(const ServerProcess& server, const QString& text, qsizetype times) {
    QString log;
    sdxtest::waitUntil(
        [&] {
            // Assigned outside the lambda, so that at the ceiling the caller still gets the last
            // log read, to check and print.
            log = server.log();
            return log.count(text) >= times;
        },
        sdxtest::kCeilingMs, std::chrono::milliseconds(5));
    return log;
}

} // namespace sdx::fixture
