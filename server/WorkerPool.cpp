#include "server/WorkerPool.h"

#include "db/DbError.h"
#include "server/ReplayLag.h"

#include <QSqlDatabase>
#include <QThread>
#include <algorithm>
#include <utility>

namespace sdx::server {

ResponseChannel::ResponseChannel(qsizetype highWaterBytes) : highWater_(highWaterBytes) {}

void ResponseChannel::notifyLocked() {
    // One wake-up until the connection has drained the queue: it takes every chunk it can
    // per wake-up, and the socket's bytesWritten drives it on from there.
    if (notified_ || !notifier_) return;
    notified_ = true;
    notifier_();
}

void ResponseChannel::write(QByteArray chunk) {
    std::unique_lock lock(mutex_);
    const auto room = [this] { return cancelled_ || stopped_ || waitingBytes_ <= highWater_; };
    if (!room()) {
        const std::function<void(bool)> hook = waitHook_;
        if (roomWaiters_++ == 0) waitingSince_ = Clock::now();
        lock.unlock();
        if (hook) hook(true);
        lock.lock();
        roomAvailable_.wait(lock, room);
        --roomWaiters_;
        lock.unlock();
        if (hook) hook(false);
        lock.lock();
    }
    if (cancelled_) throw ClientGone();
    if (stopped_ && waitingBytes_ > highWater_) throw *stopped_;
    waitingBytes_ += chunk.size();
    chunks_.push_back(std::move(chunk));
    notifyLocked();
}

void ResponseChannel::complete(const JobResult& result) {
    std::lock_guard lock(mutex_);
    result_ = result;
    complete_ = true;
    notified_ = false; // the end must always reach the connection
    notifyLocked();
    completed_.notify_all();
}

void ResponseChannel::setWaitHook(std::function<void(bool)> hook) {
    std::lock_guard lock(mutex_);
    waitHook_ = std::move(hook);
}

void ResponseChannel::setNotifier(std::function<void()> notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
}

std::optional<QByteArray> ResponseChannel::take() {
    std::lock_guard lock(mutex_);
    if (chunks_.empty()) {
        notified_ = false;
        return std::nullopt;
    }
    QByteArray chunk = std::move(chunks_.front());
    chunks_.pop_front();
    waitingBytes_ -= chunk.size();
    lastMoved_ = Clock::now();
    roomAvailable_.notify_one();
    return chunk;
}

void ResponseChannel::noteMoved() {
    std::lock_guard lock(mutex_);
    lastMoved_ = Clock::now();
}

std::optional<std::chrono::milliseconds>
ResponseChannel::stalledForLocked(Clock::time_point now) const {
    if (roomWaiters_ == 0 || complete_ || cancelled_ || stopped_) return std::nullopt;
    // Counted from when the worker began to wait, not from a take before the call started.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        now - std::max(lastMoved_, waitingSince_));
}

std::optional<std::chrono::milliseconds> ResponseChannel::stalledFor(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return stalledForLocked(now);
}

bool ResponseChannel::cutIfStalled(Clock::time_point now, std::chrono::milliseconds atLeast) {
    std::lock_guard lock(mutex_);
    const std::optional<std::chrono::milliseconds> stalled = stalledForLocked(now);
    if (!stalled || *stalled < atLeast) return false;
    stallCut_ = *stalled;
    stopped_.emplace(ErrorCode::Busy, QString());
    roomAvailable_.notify_all();
    // The connection must hear of it now, not once the client reads.
    notified_ = false;
    notifyLocked();
    return true;
}

std::optional<std::chrono::milliseconds> ResponseChannel::stallCut() const {
    std::lock_guard lock(mutex_);
    return stallCut_;
}

bool ResponseChannel::waitComplete(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return completed_.wait_for(lock, timeout, [this] { return complete_; });
}

bool ResponseChannel::isComplete() const {
    std::lock_guard lock(mutex_);
    return complete_;
}

bool ResponseChannel::isDrained() const {
    std::lock_guard lock(mutex_);
    return complete_ && chunks_.empty();
}

JobResult ResponseChannel::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void ResponseChannel::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    notifier_ = nullptr;
    chunks_.clear();
    waitingBytes_ = 0;
    roomAvailable_.notify_all();
}

bool ResponseChannel::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ResponseChannel::stop(ErrorCode code, const QString& message) {
    std::lock_guard lock(mutex_);
    if (!stopped_) stopped_.emplace(code, message);
    roomAvailable_.notify_all();
}

void ResponseChannel::throwIfStopped() const {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw ClientGone();
    if (stopped_) throw *stopped_;
}

namespace {

// How often the watchdog looks at the running calls.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// A PostgreSQL cancel that arrived between two statements is sent again after this.
constexpr auto kCancelRepeat = std::chrono::milliseconds(500);

QString shutdownText() {
    return QStringLiteral("Servidor ocupado: o servidor está sendo desligado e a requisição foi "
                          "interrompida. Tente novamente em instantes.");
}

} // namespace

WorkerPool::WorkerPool(db::DbTarget target, int workers, int maxQueue, PoolLimits limits,
                       DbCapacity* capacity)
    : target_(std::move(target)), maxQueue_(maxQueue), limits_(limits), capacity_(capacity),
      workers_(workers), spareBusy_(std::size_t(workers), false) {
    // The workers' and the list thread's own connections come first: they are never short
    // of one.
    if (capacity_) reserved_ = capacity_->take(workers + 1, workers + 1);
    // A slot for each worker, then one for each spare that may stand in for it, then the list
    // thread's.
    for (int i = 0; i < 2 * workers + 1; ++i) slots_.push_back(std::make_unique<Slot>());
    for (int i = 0; i < workers; ++i) {
        threads_.emplace_back(QThread::create([this, i] { work(i); }));
        threads_.back()->setObjectName(QStringLiteral("sdx-worker-%1").arg(i));
        threads_.back()->start();
    }
    threads_.emplace_back(QThread::create([this] { work(listsIndex()); }));
    threads_.back()->setObjectName(QStringLiteral("sdx-lists"));
    threads_.back()->start();
    watchdog_ = std::thread([this] { watch(); });
}

WorkerPool::~WorkerPool() {
    stopAll();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (const auto& slot : slots_) slot->wake.notify_all();
    for (auto& thread : threads_) thread->wait();
    std::vector<std::unique_ptr<QThread>> spares;
    {
        std::lock_guard lock(mutex_);
        spares.swap(spares_);
    }
    for (auto& thread : spares) thread->wait();
    watchdogWake_.notify_all();
    watchdog_.join();
    if (capacity_) capacity_->give(reserved_);
}

void WorkerPool::stopAll() {
    shuttingDown_ = true;
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        probesQueued_ = 0;
    }
    for (Task& task : dropped) refuseForShutdown(task);
    watchdogWake_.notify_all();
}

void WorkerPool::refuseForShutdown(Task& task) {
    // A queued call has written nothing: its client hears why it gets no answer.
    JobResult result;
    result.error = ErrorCode::Busy;
    try {
        task.channel->write(errorAnswer(task.id, ErrorCode::Busy, shutdownText()));
    } catch (const ClientGone&) {}
    task.channel->complete(result);
}

bool WorkerPool::submit(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || shuttingDown_) return false;
        if (!task.probe && qsizetype(queue_.size()) - probesQueued_ >=
                               qsizetype(maxQueue_) + qsizetype(idle_.size()))
            return false;
        const bool quick = task.quick;
        if (task.probe) ++probesQueued_;
        queue_.push_back(std::move(task));
        lendPlaceLocked();
        wakeIdleLocked();
        if (quick) slots_[std::size_t(listsIndex())]->wake.notify_one();
    }
    return true;
}

void WorkerPool::requeue(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && !shuttingDown_) {
            const bool quick = task.quick;
            if (task.probe) ++probesQueued_;
            queue_.push_front(std::move(task));
            wakeIdleLocked();
            if (quick) slots_[std::size_t(listsIndex())]->wake.notify_one();
            return;
        }
    }
    refuseForShutdown(task);
}

void WorkerPool::wakeIdleLocked() {
    if (!queue_.empty() && !idle_.empty()) slots_[std::size_t(idle_.back())]->wake.notify_one();
}

void WorkerPool::lendPlaceLocked() {
    // Each worker that waits for a client to take its answer lends its place to a spare, so
    // that clients who do not read cannot keep the others waiting.
    if (stopping_ || queue_.empty() || !idle_.empty() || runningSpares_ >= blocked_) return;
    const auto free = std::find(spareBusy_.begin(), spareBusy_.end(), false);
    if (free == spareBusy_.end()) return;
    // A spare needs a connection of its own: without one in the budget the call waits for a
    // worker instead.
    if (capacity_ && capacity_->take(1) == 0) return;
    *free = true;
    ++runningSpares_;
    ++startingSpares_;
    const int index = workers_ + int(free - spareBusy_.begin());
    // Spares that have ended are joined here, not left to pile up.
    std::erase_if(spares_, [](const std::unique_ptr<QThread>& t) {
        if (!t->isFinished()) return false;
        t->wait();
        return true;
    });
    spares_.emplace_back(QThread::create([this, index] { work(index); }));
    spares_.back()->setObjectName(QStringLiteral("sdx-spare-%1").arg(index - workers_));
    spares_.back()->start();
}

void WorkerPool::onWaitingForRoom(bool waiting) {
    std::lock_guard lock(mutex_);
    blocked_ += waiting ? 1 : -1;
    if (waiting) lendPlaceLocked();
}

int WorkerPool::waiting() const {
    std::lock_guard lock(mutex_);
    return int(queue_.size());
}

int WorkerPool::idleWorkers() const {
    std::lock_guard lock(mutex_);
    return int(idle_.size());
}

WorkerPool::Role WorkerPool::roleOf(int index) const {
    if (index < workers_) return Role::Worker;
    return index < listsIndex() ? Role::Spare : Role::Lists;
}

int WorkerPool::busyWorkers() const {
    std::lock_guard lock(mutex_);
    return workers_ - int(idle_.size()) + runningSpares_;
}

int WorkerPool::stalledWorkers() const {
    std::lock_guard lock(mutex_);
    return blocked_;
}

Task WorkerPool::takeFrontLocked() {
    Task task = std::move(queue_.front());
    queue_.pop_front();
    if (task.probe) --probesQueued_;
    return task;
}

std::optional<Task> WorkerPool::next(int index, Role role, bool starting) {
    std::unique_lock lock(mutex_);
    Slot& slot = *slots_[std::size_t(index)];
    if (slot.givingBack) {
        slot.givingBack = false;
        --givingBack_;
    }
    if (role == Role::Lists) {
        const auto firstList = [this] {
            return std::find_if(queue_.begin(), queue_.end(),
                                [](const Task& t) { return t.quick; });
        };
        slot.wake.wait(lock, [&] { return stopping_ || firstList() != queue_.end(); });
        if (stopping_) return std::nullopt;
        const auto at = firstList();
        Task task = std::move(*at);
        queue_.erase(at);
        return task;
    }
    if (role == Role::Spare) {
        if (starting) --startingSpares_;
        // A spare takes what waits and ends when nothing does.
        if (stopping_ || queue_.empty()) return std::nullopt;
        return takeFrontLocked();
    }
    idle_.push_back(index);
    // Woken only on top of the stack; the one taking a task wakes the next for what is left.
    slot.wake.wait(lock, [&] { return stopping_ || (!queue_.empty() && idle_.back() == index); });
    std::erase(idle_, index);
    if (stopping_) return std::nullopt;
    Task task = takeFrontLocked();
    wakeIdleLocked();
    return task;
}

void WorkerPool::stopCall(Slot& slot, ErrorCode code, const QString& message) {
    slot.channel->stop(code, message);
    interruptCall(slot);
}

void WorkerPool::interruptCall(Slot& slot) {
    slot.stop = true;
    slot.interrupt.interrupt();
    slot.interrupted = true;
}

int WorkerPool::unservedLocked() const {
    // Lists have a thread of their own; a call whose client has gone is skipped; the health
    // probe never costs a client its call (a server full of stalled answers reports drain).
    const auto waiting = std::count_if(queue_.begin(), queue_.end(), [](const Task& t) {
        return !t.quick && !t.probe && !t.channel->isCancelled();
    });
    return int(waiting) - givingBack_ - startingSpares_;
}

void WorkerPool::giveBackStalled(Clock::time_point now) {
    const auto atLeast = std::chrono::milliseconds(limits_.stallUnderLoadMs);
    int unserved = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || shuttingDown_) return;
        // A spare, when one can start, serves the queue without cutting anyone.
        lendPlaceLocked();
        if (!idle_.empty()) return;
        unserved = unservedLocked();
    }
    if (unserved <= 0) return;
    struct Stalled {
        std::chrono::milliseconds idle;
        int index;
    };
    std::vector<Stalled> stalled;
    // Workers and spares; the list thread's answers never wait for room long.
    for (int i = 0; i < listsIndex(); ++i) {
        Slot& slot = *slots_[std::size_t(i)];
        std::lock_guard lock(slot.mutex);
        if (!slot.channel || slot.stop) continue;
        if (const auto idle = slot.channel->stalledFor(now); idle && *idle >= atLeast)
            stalled.push_back({*idle, i});
    }
    std::sort(stalled.begin(), stalled.end(),
              [](const Stalled& a, const Stalled& b) { return a.idle > b.idle; });
    if (qsizetype(stalled.size()) > unserved) stalled.resize(std::size_t(unserved));
    for (const Stalled& candidate : stalled) {
        Slot& slot = *slots_[std::size_t(candidate.index)];
        // Counted as on its way before the cut, so that the thread, once free, finds it so.
        {
            std::lock_guard lock(mutex_);
            slot.givingBack = true;
            ++givingBack_;
        }
        bool cut = false;
        {
            std::lock_guard lock(slot.mutex);
            if (slot.channel && !slot.stop && slot.channel->cutIfStalled(now, atLeast)) {
                interruptCall(slot);
                slot.lastInterrupt = now;
                cut = true;
            }
        }
        if (cut) continue;
        std::lock_guard lock(mutex_);
        if (slot.givingBack) {
            slot.givingBack = false;
            --givingBack_;
        }
    }
}

void WorkerPool::watch() {
    std::unique_lock wait(mutex_);
    while (!stopping_) {
        watchdogWake_.wait_for(wait, kWatchInterval);
        wait.unlock();
        const Clock::time_point now = Clock::now();
        for (const auto& slotPointer : slots_) {
            Slot& slot = *slotPointer;
            std::lock_guard lock(slot.mutex);
            if (!slot.channel || slot.channel->isComplete()) continue;
            if (slot.stop) {
                // A cancel that reached PostgreSQL between two statements does not stop the
                // next one: ask again while the call goes on.
                if (now - slot.lastInterrupt > kCancelRepeat) {
                    slot.interrupt.interrupt();
                    slot.lastInterrupt = now;
                }
                continue;
            }
            if (slot.channel->isCancelled()) {
                stopCall(slot, ErrorCode::Busy, QString());
            } else if (shuttingDown_) {
                stopCall(slot, ErrorCode::Busy, shutdownText());
            } else if (now >= slot.deadline) {
                stopCall(slot, ErrorCode::Busy,
                         QStringLiteral("Servidor ocupado: a consulta passou do prazo de %1 ms "
                                        "e foi interrompida. Restrinja o período ou a seleção e "
                                        "tente novamente.")
                             .arg(limits_.statementDeadlineMs));
            } else {
                continue;
            }
            slot.lastInterrupt = now;
        }
        if (limits_.stallUnderLoadMs > 0) giveBackStalled(now);
        wait.lock();
        lastWatchPass_ = Clock::now().time_since_epoch().count();
    }
}

std::chrono::steady_clock::time_point WorkerPool::lastWatchPass() const {
    return Clock::time_point(Clock::duration(lastWatchPass_.load()));
}

JobResult WorkerPool::run(Slot& slot, Task& task, QSqlDatabase& db, bool& reopen,
                          const QString& connectionName) {
    ResponseChannel& channel = *task.channel;
    auto open = [&] {
        {
            std::lock_guard lock(slot.mutex);
            slot.interrupt.detach();
        }
        db = QSqlDatabase();
        db = db::openDatabase(target_, connectionName, db::Access::ReadOnly);
        routeDatabaseNotices(db);
        std::lock_guard lock(slot.mutex);
        slot.interrupt.attach(db, slot.stop);
    };
    const std::function<void()> whyStopped = [&channel] { channel.throwIfStopped(); };
    // A connection that broke while idle (the database restarted) fails its next
    // statement: a read that wrote nothing yet is run once more on a new one.
    const bool fresh = reopen;
    if (reopen) {
        open();
        reopen = false;
    }
    JobResult result =
        runJob(task.job, task.id, db, channel,
               fresh ? OnDatabaseFailure::Answer : OnDatabaseFailure::LeaveForRetry, whyStopped);
    if (result.retry) {
        open();
        result = runJob(task.job, task.id, db, channel, OnDatabaseFailure::Answer, whyStopped);
    }
    reopen = result.databaseFailed;
    return result;
}

void WorkerPool::work(int index) {
    const Role role = roleOf(index);
    const bool spare = role == Role::Spare;
    const QString connectionName = QStringLiteral("sdx-worker-%1").arg(index);
    Slot& slot = *slots_[std::size_t(index)];
    {
        QSqlDatabase db;
        bool reopen = true;
        ReplayLag lag;
        bool starting = spare;
        while (std::optional<Task> task = next(index, role, std::exchange(starting, false))) {
            ResponseChannel& channel = *task->channel;
            if (channel.isCancelled()) continue;
            channel.setWaitHook([this](bool waiting) { onWaitingForRoom(waiting); });
            {
                std::lock_guard lock(slot.mutex);
                slot.channel = task->channel;
                slot.stop = false;
                slot.interrupted = false;
                slot.deadline =
                    limits_.statementDeadlineMs > 0
                        ? Clock::now() + std::chrono::milliseconds(limits_.statementDeadlineMs)
                        : Clock::time_point::max();
            }
            JobResult result;
            if (capacity_) capacity_->callStarted();
            try {
                result = run(slot, *task, db, reopen, connectionName);
                if (!result.error) result.note = lag.note(db);
            } catch (const db::DbError& e) {
                if (spare) {
                    // A spare that cannot open its connection (the database has no more for
                    // this server's budget, or is away) has done nothing yet: the call waits at
                    // the head of the queue for a worker, which answers it as usual.
                    channel.setWaitHook(nullptr);
                    {
                        std::lock_guard lock(slot.mutex);
                        slot.channel.reset();
                    }
                    if (capacity_) capacity_->callEnded();
                    requeue(std::move(*task));
                    break;
                }
                // The connection could not be opened: the caller hears why, and the next
                // task tries again.
                reopen = true;
                result.error = ErrorCode::Database;
                try {
                    channel.write(
                        errorAnswer(task->id, ErrorCode::Database, databaseErrorText(e.message())));
                } catch (const ClientGone&) {
                } catch (const RpcError&) {}
            } catch (const ClientGone&) {
            } catch (const RpcError& stop) {
                // Stopped while waiting for room: part of the answer is out.
                result.error = stop.code();
                result.cut = true;
            }
            if (capacity_) capacity_->callEnded();
            channel.setWaitHook(nullptr);
            // The end goes out first: the client may already have read the whole answer.
            channel.complete(result);
            {
                std::lock_guard lock(slot.mutex);
                slot.channel.reset();
                // A statement told to stop may leave a cancel on its way to the server: the
                // next call gets a connection of its own.
                if (slot.interrupted) reopen = true;
            }
        }
        std::lock_guard lock(slot.mutex);
        slot.interrupt.detach();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (spare) {
        if (capacity_) capacity_->give(1);
        std::lock_guard lock(mutex_);
        spareBusy_[std::size_t(index - workers_)] = false;
        --runningSpares_;
    }
}

} // namespace sdx::server
