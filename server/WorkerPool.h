#pragma once

#include "db/DbTarget.h"
#include "server/AnswerWriter.h"
#include "server/Dispatcher.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace sdx::server {

// Carries one answer from the worker that writes it to the connection that sends it.
// The worker blocks while more than highWaterBytes wait to be taken, so a slow reader
// holds back its own query instead of filling memory; once the connection cancels (its
// client has gone), the worker's next write throws ClientGone.
class ResponseChannel : public AnswerSink {
public:
    explicit ResponseChannel(qsizetype highWaterBytes = 8 * 1024 * 1024);

    // Worker side.
    void write(QByteArray chunk) override;
    // The answer is over (whole, or cut short as result.cut says).
    void complete(const JobResult& result);

    // Connection side. The notifier is called from the worker's thread when chunks start
    // to wait or the answer is over; it must only post work to the connection's thread.
    void setNotifier(std::function<void()> notifier);
    // The next waiting chunk, if any.
    std::optional<QByteArray> take();
    // Complete and every chunk taken.
    bool isDrained() const;
    JobResult result() const;
    // The client has gone: wakes a blocked worker and drops the notifier.
    void cancel();
    bool isCancelled() const;

private:
    void notifyLocked();

    mutable std::mutex mutex_;
    std::condition_variable roomAvailable_;
    std::deque<QByteArray> chunks_;
    qsizetype waitingBytes_ = 0;
    qsizetype highWater_;
    bool notified_ = false;
    bool complete_ = false;
    bool cancelled_ = false;
    JobResult result_;
    std::function<void()> notifier_;
};

struct Task {
    Job job;
    QByteArray id; // JSON text of the request's id
    std::shared_ptr<ResponseChannel> channel;
};

// A fixed set of worker threads, each with its own database connection (Qt SQL connections
// belong to one thread), taking tasks from one queue. A worker opens its connection when it
// first needs it and opens it anew after a database failure, so the server recovers by
// itself when the database comes back.
class WorkerPool {
public:
    WorkerPool(db::DbTarget target, int workers, int maxQueue);
    // Stops taking tasks, lets running ones end (cancel their channels first) and joins.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; false (and nothing queued) when maxQueue tasks already wait for a
    // worker and none is free.
    bool submit(Task task);
    int waiting() const;
    int maxQueue() const { return maxQueue_; }

private:
    std::optional<Task> next();
    void work(int index);

    db::DbTarget target_;
    int maxQueue_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Task> queue_;
    int idle_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<QThread>> threads_;
};

} // namespace sdx::server
