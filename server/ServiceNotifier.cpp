#include "server/ServiceNotifier.h"

#include <QPointer>
#include <systemd/sd-daemon.h>

namespace sdx::server {

ServiceNotifier::ServiceNotifier(QObject* parent) : QObject(parent) {
    uint64_t usec = 0;
    // Also without WATCHDOG_PID (a test's fake service manager); with it, only for this
    // process.
    if (sd_watchdog_enabled(0, &usec) > 0) period_ = std::chrono::microseconds(usec);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ServiceNotifier::probeRound);
}

void ServiceNotifier::ready(const QString& status) { send("READY=1\nSTATUS=" + status.toUtf8()); }

void ServiceNotifier::stopping() {
    if (stopping_) return;
    stopping_ = true;
    timer_.stop();
    send(QByteArrayLiteral("STOPPING=1\nSTATUS=Encerrando: respostas em andamento terminam"));
}

void ServiceNotifier::startWatchdog(Probe probe) {
    if (period_.count() <= 0 || stopping_) return;
    probe_ = std::move(probe);
    const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(period_ / 2);
    timer_.start(std::max(half, std::chrono::milliseconds(1)));
    probeRound();
}

void ServiceNotifier::probeRound() {
    // The last round's answer is still missing: no ping for it, and no second probe beside it.
    if (awaiting_) return;
    awaiting_ = true;
    const quint64 round = ++round_;
    QPointer<ServiceNotifier> self(this);
    probe_([self, round](bool healthy, const QString& reason) {
        if (!self || round != self->round_ || self->stopping_) return;
        self->awaiting_ = false;
        if (healthy) self->send(QByteArrayLiteral("WATCHDOG=1"));
        else self->send("STATUS=Sem resposta: " + reason.toUtf8());
    });
}

void ServiceNotifier::send(const QByteArray& state) { sd_notify(0, state.constData()); }

} // namespace sdx::server
