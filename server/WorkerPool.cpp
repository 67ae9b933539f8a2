#include "server/WorkerPool.h"

#include "db/DbError.h"
#include "server/Envelope.h"
#include "server/ReplayLag.h"

#include <QSqlDatabase>
#include <QThread>

namespace sdx::server {

WorkerPool::WorkerPool(db::DbTarget target, int workers, int maxQueue)
    : target_(std::move(target)), maxQueue_(maxQueue) {
    for (int i = 0; i < workers; ++i) {
        threads_.emplace_back(QThread::create([this, i] { work(i); }));
        threads_.back()->setObjectName(QStringLiteral("sdx-worker-%1").arg(i));
        threads_.back()->start();
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Task& task : queue_) task.channel->cancel();
        queue_.clear();
    }
    available_.notify_all();
    for (auto& thread : threads_) thread->wait();
}

bool WorkerPool::submit(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || qsizetype(queue_.size()) >= qsizetype(maxQueue_) + idle_) return false;
        queue_.push_back(std::move(task));
    }
    available_.notify_one();
    return true;
}

int WorkerPool::waiting() const {
    std::lock_guard lock(mutex_);
    return int(queue_.size());
}

std::optional<Task> WorkerPool::next() {
    std::unique_lock lock(mutex_);
    ++idle_;
    available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return std::nullopt;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    return task;
}

void WorkerPool::work(int index) {
    const QString connectionName = QStringLiteral("sdx-worker-%1").arg(index);
    {
        QSqlDatabase db;
        bool reopen = true;
        ReplayLag lag;
        while (std::optional<Task> task = next()) {
            ResponseChannel& channel = *task->channel;
            if (channel.isCancelled()) continue;
            JobResult result;
            try {
                // A connection that broke while idle (the database restarted) fails its
                // next statement: a read that wrote nothing yet is run once more on a new one.
                const bool fresh = reopen;
                if (reopen) {
                    db = QSqlDatabase();
                    db = db::openDatabase(target_, connectionName, db::Access::ReadOnly);
                    reopen = false;
                }
                result =
                    runJob(task->job, task->id, db, channel,
                           fresh ? OnDatabaseFailure::Answer : OnDatabaseFailure::LeaveForRetry);
                if (result.retry) {
                    db = QSqlDatabase();
                    db = db::openDatabase(target_, connectionName, db::Access::ReadOnly);
                    result = runJob(task->job, task->id, db, channel);
                }
                reopen = result.databaseFailed;
                if (!result.error) result.note = lag.note(db);
            } catch (const db::DbError& e) {
                // The connection could not be opened: the caller hears why, and the next
                // task tries again.
                reopen = true;
                result.error = ErrorCode::Database;
                try {
                    channel.write(
                        errorAnswer(task->id, ErrorCode::Database, databaseErrorText(e.message())));
                } catch (const ClientGone&) {}
            } catch (const ClientGone&) {}
            channel.complete(result);
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace sdx::server
