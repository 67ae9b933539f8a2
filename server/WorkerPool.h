#pragma once

#include "db/DbTarget.h"
#include "server/Job.h"
#include "server/ResponseChannel.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace sdx::server {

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
