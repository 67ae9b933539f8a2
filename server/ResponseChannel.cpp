/*
 * Carries an answer's chunks from the thread that produces them to the connection that sends them.
 * write() blocks while too many bytes wait, take() frees room, and complete() stores the outcome
 * for after the last chunk. The queue, byte count and flags are shared under one mutex.
 */
#include "server/ResponseChannel.h"

namespace sdx::server {

ResponseChannel::ResponseChannel(qsizetype highWaterBytes) : highWater_(highWaterBytes) {}

void ResponseChannel::notifyLocked() {
    // One wake-up until the connection has drained the queue: it takes every chunk it can
    // per wake-up, and the socket's bytesWritten drives it on from there.
    if (notified_ || !notifier_) return;
    notified_ = true;
    // Runs with the mutex held, so the notifier must not call back into the channel directly.
    notifier_();
}

void ResponseChannel::write(QByteArray chunk) {
    std::unique_lock lock(mutex_);
    // The limit is tested before adding, so one chunk may pass it: with a limit of 100 and 100
    // waiting, a chunk of 50 enters and the next write waits.
    roomAvailable_.wait(lock, [this] { return cancelled_ || waitingBytes_ <= highWater_; });
    if (cancelled_) throw ClientGone();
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
}

void ResponseChannel::setNotifier(std::function<void()> notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
}

std::optional<QByteArray> ResponseChannel::take() {
    std::lock_guard lock(mutex_);
    if (chunks_.empty()) {
        // Finding the queue empty re-arms the wake-up, so a reader should take until it gets
        // nothing.
        notified_ = false;
        return std::nullopt;
    }
    QByteArray chunk = std::move(chunks_.front());
    chunks_.pop_front();
    waitingBytes_ -= chunk.size();
    roomAvailable_.notify_one();
    return chunk;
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
    // Wakes blocked writers, which then see the flag and throw ClientGone.
    roomAvailable_.notify_all();
}

bool ResponseChannel::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

} // namespace sdx::server
