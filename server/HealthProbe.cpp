/*
 * Checks the database through the worker pool, one task at a time, and turns each outcome into a
 * health for the balancer, the log and the receivers of changed. A timer calls round, which queues
 * the task; onChannel polls for its completion on this object's event loop, and finishRound hands
 * the verdict to update and then to the waiting callbacks. Worker and loop share the channel and
 * the reading through shared pointers, so either side may finish last. checkDatabaseAtStart stands
 * apart, with a connection of its own on the calling thread.
 */
#include "server/HealthProbe.h"

#include "db/DbError.h"
#include "server/RequestLog.h"
#include "server/Sql.h"
#include "server/WorkerPool.h"

#include "framework/Errors.h"
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <cmath>
#include <optional>

namespace sdx::server {

QString healthStateName(HealthState state) {
    switch (state) {
    case HealthState::Up: return QStringLiteral("up");
    case HealthState::Drain: return QStringLiteral("drain");
    case HealthState::Down: return QStringLiteral("down");
    }
    return {};
}

void probeDatabase(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM FILIAL WHERE 1 = 0")))
        throw db::DbError(QStringLiteral("o banco não responde à verificação (tabela FILIAL): %1")
                              .arg(q.lastError().text()));
}

void checkDatabaseAtStart(const db::DbTarget& target) {
    if (target.engine == db::Engine::Sqlite) {
        // Looked at before opening, so that a missing file and a folder each get a sentence of
        // their own.
        const QFileInfo file(target.sqlitePath);
        if (!file.exists())
            throw db::DbError(
                QStringLiteral("Banco de dados SQLite não encontrado: %1").arg(target.sqlitePath));
        if (file.isDir())
            throw db::DbError(QStringLiteral("%1 é uma pasta, não um banco de dados SQLite.")
                                  .arg(target.sqlitePath));
    }
    const QString name = QStringLiteral("sdx-start-check");
    // The failure is kept as text and thrown only after removeDatabase: Qt wants every
    // QSqlDatabase and query on a connection gone before its name is removed, hence the inner
    // block.
    std::optional<QString> failure;
    {
        try {
            QSqlDatabase db = db::openDatabase(target, name, db::Access::ReadOnly);
            routeDatabaseNotices(db);
            try {
                probeDatabase(db);
            } catch (const db::DbError& e) {
                failure = QStringLiteral("Não foi possível usar o banco de dados (%1): %2")
                              .arg(target.describe(), e.message());
            }
        } catch (const db::DbError& e) {
            failure = e.message();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // The drivers' texts span lines (libpq's hint under its error): one line for the log.
    if (failure) throw db::DbError(failure->simplified());
}

HealthProbe::HealthProbe(WorkerPool& pool, ReplicaLagGauge& lag, RequestLog& log, Health initial,
                         QObject* parent)
    : QObject(parent), pool_(pool), lag_(lag), log_(log), health_(std::move(initial)) {
    if (health_.state == HealthState::Down && health_.reason.isEmpty())
        health_.reason = QStringLiteral("aguardando a primeira verificação do banco");
    connect(&timer_, &QTimer::timeout, this, &HealthProbe::round);
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, &HealthProbe::onChannel);
    connect(&listener_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = listener_.nextPendingConnection()) {
            // The balancer reads one line and closes; whatever it sends (agent-send) is
            // not needed.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // disconnectFromHost closes only after the pending bytes are written, so the line
            // still goes out whole. It tells the last health stored and starts no check.
            socket->write(agentLine(health_));
            socket->disconnectFromHost();
        }
    });
}

HealthProbe::~HealthProbe() {
    // The pool may still finish the round on a worker: its answer goes nowhere.
    if (channel_) channel_->cancel();
}

void HealthProbe::start(int intervalMs) {
    timer_.start(intervalMs);
    round();
}

void HealthProbe::setDraining() {
    // Set before the update, which reads it: from here on an "up" verdict is turned into drain,
    // while down still passes.
    draining_ = true;
    update({HealthState::Drain, QStringLiteral("desligando")});
}

void HealthProbe::listen(const QHostAddress& address, quint16 port) {
    if (!listener_.listen(address, port))
        throw sdx::Error(QStringLiteral("Não foi possível escutar a verificação de saúde em "
                                        "%1:%2: %3")
                             .arg(address.toString())
                             .arg(port)
                             .arg(listener_.errorString()));
}

QByteArray HealthProbe::agentLine(const Health& health) {
    QString reason = health.reason.left(200);
    // A line break would end the answer early and '#' marks where the reason begins, so "a#b\nc"
    // goes out as "a b c".
    for (QChar& c : reason)
        if (c.unicode() < 0x20 || c == u'#') c = u' ';
    QByteArray line;
    switch (health.state) {
    case HealthState::Up: line = "up ready"; break;
    case HealthState::Drain: line = "up drain #" + reason.toUtf8(); break;
    case HealthState::Down: line = "down #" + reason.toUtf8(); break;
    }
    return line + '\n';
}

void HealthProbe::whenProbed(std::function<void(bool, const QString&)> done) {
    waiting_.push_back(std::move(done));
}

void HealthProbe::round() {
    // A pool stuck on a lock stops its watchdog thread's clock.
    constexpr auto kStuck = std::chrono::seconds(10);
    // Tested before any other call on the pool, which might wait for the same lock and hang this
    // loop too.
    const auto since = std::chrono::steady_clock::now() - pool_.lastWatchPass();
    if (since >= kStuck) {
        finishRound(false,
                    {HealthState::Down,
                     QStringLiteral("as threads de trabalho não respondem há %1 s")
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(since).count())});
        return;
    }
    if (channel_) {
        // At most one probe is in flight. With rounds every second, those before 5000 ms return
        // without a verdict; later ones report again each time, and the channel stays, so that a
        // late answer can still restore the health.
        if (inFlight_.elapsed() < kAnswerMs) return;
        // Every worker busy with long calls is a full server, not a broken one.
        const int idle = pool_.idleWorkers();
        finishRound(
            idle == 0,
            {idle == 0 ? HealthState::Drain : HealthState::Down,
             idle == 0
                 ? QStringLiteral("todas as threads de trabalho ocupadas há %1 s; "
                                  "%2 requisição(ões) na fila")
                       .arg(inFlight_.elapsed() / 1000)
                       .arg(pool_.waiting())
                 : QStringLiteral("o banco não responde há %1 s").arg(inFlight_.elapsed() / 1000)});
        return;
    }
    auto channel = std::make_shared<ResponseChannel>();
    auto reading = std::make_shared<std::optional<ReplayReading>>();
    Task task;
    task.id = QByteArrayLiteral("0");
    task.channel = channel;
    task.probe = true;
    // The reading is written before the channel completes, and onChannel looks at it only after
    // completion, so the two threads do not touch it at once.
    task.job = [reading](QSqlDatabase& db, AnswerWriter&) -> qint64 {
        probeDatabase(db);
        *reading = readReplay(db);
        return 0;
    };
    channel_ = channel;
    reading_ = reading;
    answer_.clear();
    inFlight_.start();
    // Looked at from this loop: the worker only completes the channel, under its mutex.
    poll_.start();
    // A refused task will never complete its channel. Without the reset, later rounds would wait
    // for it and blame the workers; the refusal itself counts as a response.
    if (!pool_.submit(std::move(task))) {
        poll_.stop();
        channel_.reset();
        finishRound(true, {HealthState::Drain, QStringLiteral("o servidor está parando")});
    }
}

void HealthProbe::onChannel() {
    if (!channel_) return;
    while (std::optional<QByteArray> chunk = channel_->take()) answer_ += *chunk;
    if (!channel_->isComplete()) return;
    poll_.stop();
    const JobResult result = channel_->result();
    channel_.reset();
    // Any error here still came from a worker, so the round counts as responding. Only a database
    // error means down; other codes mean drain.
    if (result.error) {
        const QJsonObject error =
            QJsonDocument::fromJson(answer_).object().value(QStringLiteral("error")).toObject();
        QString reason = error.value(QStringLiteral("message")).toString();
        if (reason.isEmpty()) reason = QStringLiteral("erro %1").arg(int(*result.error));
        finishRound(true,
                    {*result.error == ErrorCode::Database ? HealthState::Down : HealthState::Drain,
                     reason});
        return;
    }
    const double lag = *reading_ ? replay_.seconds(**reading_) : 0.0;
    // Stored before the bound is tested, so the gauge also gets a lag that is too high. A round
    // that fails leaves the last measured value there.
    lag_.set(lag);
    // A lag equal to the bound is still up. The text shows whole seconds, 12.9 as 12.
    if (lag > lag_.bound()) {
        finishRound(true, {HealthState::Drain,
                           QStringLiteral("réplica %1 s atrasada, acima do limite de %2 s")
                               .arg(qint64(std::floor(lag)))
                               .arg(lag_.bound())});
        return;
    }
    finishRound(true, {HealthState::Up, QString()});
}

void HealthProbe::finishRound(bool responding, Health health) {
    update(std::move(health));
    // Taken out before the calls, so that a callback that registers again waits for the next round
    // instead of changing the list being walked.
    const auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& done : waiting) done(responding, health_.reason);
}

void HealthProbe::update(Health health) {
    if (draining_ && health.state != HealthState::Down)
        health = {HealthState::Drain, QStringLiteral("desligando")};
    // One log line per change: a reason that only counts seconds is the same reason.
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    // "há 5 s" and "há 6 s" are equal without their digits. Reasons are compared only for down:
    // going from one drain reason to another counts as no change.
    const bool differs =
        health.state != health_.state ||
        (health.state == HealthState::Down &&
         QString(health.reason).remove(digits) != QString(health_.reason).remove(digits));
    health_ = std::move(health);
    // The new health is already stored, so the agent answers with the latest reason even when
    // nothing is logged or signalled.
    if (!differs) return;
    log_.event(QStringLiteral("-"),
               QStringLiteral("saúde: %1%2")
                   .arg(healthStateName(health_.state),
                        health_.reason.isEmpty() ? QString()
                                                 : QStringLiteral(" (%1)").arg(health_.reason)));
    emit changed(health_);
}

} // namespace sdx::server
