#pragma once

#include "server/AnswerSink.h"
#include "server/Job.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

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

} // namespace sdx::server
