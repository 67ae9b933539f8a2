#pragma once

#include "db/DbTarget.h"
#include "server/AnswerWriter.h"
#include "server/DbCapacity.h"
#include "server/Dispatcher.h"
#include "server/Sql.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QThread;

namespace sdx::server {

// Carries one answer from the worker that writes it to the connection that sends it.
// The worker blocks while more than highWaterBytes wait to be taken, so a slow reader
// holds back its own query instead of filling memory; once the connection cancels (its
// client has gone), the worker's next write throws ClientGone. A call stopped by the pool
// (its deadline passed, the server shuts down) wakes a blocked worker with that reason.
class ResponseChannel : public AnswerSink {
public:
    using Clock = std::chrono::steady_clock;

    explicit ResponseChannel(qsizetype highWaterBytes = 8 * 1024 * 1024);

    // Worker side.
    void write(QByteArray chunk) override;
    // The answer is over (whole, or cut short as result.cut says).
    void complete(const JobResult& result);

    // Connection side. The notifier is called from the worker's thread when chunks start
    // to wait or the answer is over; it must only post work to the connection's thread.
    void setNotifier(std::function<void()> notifier);
    // Worker side: told (true, then false) around each wait for room.
    void setWaitHook(std::function<void(bool)> hook);
    // The next waiting chunk, if any.
    std::optional<QByteArray> take();
    // Complete and every chunk taken.
    bool isDrained() const;
    bool isComplete() const;
    // Waits up to the time given for the worker to complete; whether it has.
    bool waitComplete(std::chrono::milliseconds timeout);
    JobResult result() const;
    // The client has gone: wakes a blocked worker and drops the notifier.
    void cancel();
    bool isCancelled() const;

    // Pool side: the call is stopped for the reason given; a worker blocked for room throws
    // it, and so does throwIfStopped.
    void stop(ErrorCode code, const QString& message);
    // Throws ClientGone when cancelled, the stop's RpcError when stopped.
    void throwIfStopped() const override;

    // Connection side: bytes of the answer went on towards the client.
    void noteMoved();
    // How long the answer has not moved while the worker waits for room; none when the worker
    // is not waiting, or the call is over or already stopped.
    std::optional<std::chrono::milliseconds> stalledFor(Clock::time_point now) const;
    // Pool side: when the answer has not moved for at least `atLeast` while the worker waits,
    // the call is stopped (the worker is free at once) and the connection is told to close,
    // since part of the answer may be out; whether it was.
    bool cutIfStalled(Clock::time_point now, std::chrono::milliseconds atLeast);
    // Connection side: how long the answer had not moved when the pool cut it; none if it
    // was not cut so.
    std::optional<std::chrono::milliseconds> stallCut() const;

private:
    void notifyLocked();
    std::optional<std::chrono::milliseconds> stalledForLocked(Clock::time_point now) const;

    mutable std::mutex mutex_;
    std::condition_variable roomAvailable_;
    std::condition_variable completed_;
    std::deque<QByteArray> chunks_;
    qsizetype waitingBytes_ = 0;
    qsizetype highWater_;
    bool notified_ = false;
    bool complete_ = false;
    bool cancelled_ = false;
    std::optional<RpcError> stopped_;
    int roomWaiters_ = 0;            // writers waiting for room
    Clock::time_point waitingSince_; // when the first of them began
    Clock::time_point lastMoved_;    // last chunk taken, or bytes sent on
    std::optional<std::chrono::milliseconds> stallCut_;
    JobResult result_;
    std::function<void()> notifier_;
    std::function<void(bool)> waitHook_;
};

struct Task {
    Job job;
    QByteArray id; // JSON text of the request's id
    std::shared_ptr<ResponseChannel> channel;
    bool quick = false; // a list: the list thread may take it too
    // The health probe's tiny call: it never takes a client's place in the queue, and is
    // never refused for a full one.
    bool probe = false;
};

struct PoolLimits {
    int statementDeadlineMs = 300000; // a call's database work is stopped after this; 0 never
    // While calls wait and no thread can take them, an answer that has not moved for this
    // long while its worker waits for room gives its worker back; 0 never.
    int stallUnderLoadMs = 500;
};

// A fixed set of worker threads, each with its own database connection (Qt SQL connections
// belong to one thread), taking tasks from one queue. A worker opens its connection when it
// first needs it and opens it anew after a database failure, so the server recovers by
// itself when the database comes back. A worker waiting for a client that does not take its
// answer lends its place to a spare thread (at most one per worker) while requests wait, so
// such clients hold back only themselves until the answer stall timeout. With a connection
// budget, the workers' own connections are set aside from it at the start and each spare takes
// one while it runs: a spare that gets none is not started, and one whose connection cannot be
// opened puts its call back at the head of the queue for a worker. One more thread, with a
// connection of its own set aside too, takes only lists (Task::quick), the oldest first: their
// answers fit in the channel, so no client can hold it, and however many large answers wait
// for their clients a list is answered at once. A watchdog thread stops the statement of a call
// whose client has gone, whose deadline has passed or that shutdown cuts, so that its worker is
// free within a fraction of a second. When calls wait and no thread can take them (every spare
// taken, or no connection left for one), it also cuts the answers that have not moved for
// longest, once past PoolLimits::stallUnderLoadMs, one for each call waiting: their clients
// take nothing, and their threads go to the queue.
class WorkerPool {
public:
    // capacity (may be null: no budget) must outlive the pool and have room for `workers` + 1
    // (the list thread).
    WorkerPool(db::DbTarget target, int workers, int maxQueue, PoolLimits limits = {},
               DbCapacity* capacity = nullptr);
    // Stops taking tasks, stops running ones and joins.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; false (and nothing queued) when maxQueue tasks already wait for a
    // worker and none is free (probes not counted), or the pool is stopping.
    bool submit(Task task);
    int waiting() const;
    // Workers waiting for a task.
    int idleWorkers() const;
    // Threads running a call (spares included), and those of them waiting for a client that
    // does not take its answer.
    int busyWorkers() const;
    int stalledWorkers() const;
    int workers() const { return workers_; }
    int maxQueue() const { return maxQueue_; }
    // Every running and queued call is stopped with the shutdown's busy answer.
    void stopAll();
    // When the watchdog thread last went over the running calls. Each pass takes the pool's
    // lock and every worker's, so a pool stuck on a lock stops this clock.
    std::chrono::steady_clock::time_point lastWatchPass() const;

private:
    using Clock = std::chrono::steady_clock;

    // What the watchdog knows of one worker's call.
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<ResponseChannel> channel; // of the running call; null when idle
        Clock::time_point deadline = Clock::time_point::max();
        std::atomic<bool> stop = false; // read by the SQLite progress handler
        bool interrupted = false;       // the statement was told to stop
        Clock::time_point lastInterrupt;
        StatementInterrupt interrupt;
        std::condition_variable wake; // an idle worker waits here for its turn
        bool givingBack = false;      // (pool's lock) its stalled call was cut for the queue
    };

    enum class Role { Worker, Spare, Lists };
    Role roleOf(int index) const;
    std::optional<Task> next(int index, Role role, bool starting);
    int listsIndex() const { return 2 * workers_; }
    Task takeFrontLocked();
    void wakeIdleLocked();
    // A call a spare could not start goes back to the head of the queue.
    void requeue(Task task);
    static void refuseForShutdown(Task& task);
    void work(int index);
    void lendPlaceLocked();
    void onWaitingForRoom(bool waiting);
    JobResult run(Slot& slot, Task& task, QSqlDatabase& db, bool& reopen,
                  const QString& connectionName);
    void watch();
    void stopCall(Slot& slot, ErrorCode code, const QString& message);
    void interruptCall(Slot& slot);
    // Calls waiting that no thread is on its way to take: the ones a worker must take
    // (lists have their own thread), less threads already freed or starting for them.
    int unservedLocked() const;
    void giveBackStalled(Clock::time_point now);

    db::DbTarget target_;
    int maxQueue_;
    PoolLimits limits_;
    DbCapacity* capacity_;
    int reserved_ = 0; // of capacity_, for the workers and the list thread
    mutable std::mutex mutex_;
    std::deque<Task> queue_;
    int probesQueued_ = 0; // of queue_
    // Idle workers, the one that finished last on top: it takes the next call, so a client's
    // calls in a row stay on one worker and one connection, and the others' memory stays cold.
    std::vector<int> idle_;
    int workers_;
    int blocked_ = 0;        // workers waiting for their client to take the answer
    int runningSpares_ = 0;  // threads standing in for them
    int startingSpares_ = 0; // of them, not yet at the queue
    int givingBack_ = 0;     // threads whose stalled call was cut, not yet at the queue
    std::vector<bool> spareBusy_;
    std::vector<std::unique_ptr<QThread>> spares_;
    bool stopping_ = false;
    std::atomic<bool> shuttingDown_ = false;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<QThread>> threads_;
    std::thread watchdog_;
    std::condition_variable watchdogWake_;
    std::atomic<std::chrono::steady_clock::rep> lastWatchPass_ =
        std::chrono::steady_clock::now().time_since_epoch().count();
};

} // namespace sdx::server
