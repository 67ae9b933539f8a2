#pragma once

#include "support/Waits.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace sdx::fixture {

// The built sdx16150-server, started on 127.0.0.1:0 with the given further arguments; its
// port is read from the "listening on" line. Its log goes to a file (a pipe nobody reads
// would stall it).
class ServerProcess {
public:
    explicit ServerProcess(
        const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~ServerProcess();

    bool started() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // The port of a further listener the server printed before its "listening on" line, as
    // "LABEL on 127.0.0.1:PORT" ("health", "metrics"); 0 when there is none.
    quint16 printedPort(const QString& label) const;
    // The log written so far.
    QString log() const;
    // Sends a signal (SIGHUP: read the access file again) and returns at once.
    void signal(int number);
    // Sends SIGTERM and returns at once.
    void terminate() { process_.terminate(); }
    // The exit code once the process has ended; -1 when it did not end within the time given
    // or was killed.
    int waitExit(int timeoutMs = sdxtest::kCeilingMs);

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString output_;
};

// The server logs a request once its answer has gone out, so a client can read the answer
// before the line is written: the log as soon as it holds `text` `times` times, or at the
// ceiling.
QString logHolding(const ServerProcess& server, const QString& text, qsizetype times = 1);

} // namespace sdx::fixture
