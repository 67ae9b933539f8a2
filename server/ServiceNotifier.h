#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace sdx::server {

// Tells systemd how the server is doing (sd_notify): READY=1 once it listens, STOPPING=1 when
// it drains, and WATCHDOG=1 while a probe says it is healthy. Without a service manager
// (NOTIFY_SOCKET unset: the server started by hand, by ./run or a test) every call does
// nothing. Lives on the server's event loop.
class ServiceNotifier : public QObject {
    Q_OBJECT
public:
    // A probe's answer, given on the notifier's thread: healthy, or not with the reason.
    using ProbeDone = std::function<void(bool healthy, const QString& reason)>;
    // Looks at the server and calls done once, now or later.
    using Probe = std::function<void(ProbeDone done)>;

    explicit ServiceNotifier(QObject* parent = nullptr);

    // The service is up; status is the text `systemctl status` shows.
    void ready(const QString& status);
    // The service has begun to stop (the drain).
    void stopping();
    // When the unit has a watchdog (WatchdogSec=, given as WATCHDOG_USEC), runs the probe every
    // half of its period from a timer of this thread's event loop and sends WATCHDOG=1 for
    // each healthy answer. An unhealthy answer, or one still missing at the next round,
    // sends none (and the reason as STATUS=), so that systemd restarts a server that has
    // stopped responding. Without a watchdog, nothing.
    void startWatchdog(Probe probe);
    // The watchdog's period the service manager asked for; zero when none.
    std::chrono::microseconds watchdogPeriod() const { return period_; }

private:
    void probeRound();
    void send(const QByteArray& state);

    Probe probe_;
    QTimer timer_;
    std::chrono::microseconds period_{0};
    quint64 round_ = 0;     // the round whose answer is awaited
    bool awaiting_ = false; // that answer has not come yet
    bool stopping_ = false;
};

} // namespace sdx::server
