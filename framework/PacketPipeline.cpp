/*
 * Decodes batches on one worker thread while the caller goes on reading. A task passes from push()
 * through the queue to run() and decode(), and the emptied row buffers come back through spare().
 * One mutex guards the queue, the spares and the flags, and both sides wait on one condition
 * variable, each for its own condition. An Error stays with its packet, while another exception
 * ends the worker and comes out of drain().
 */
#include "framework/PacketPipeline.h"

#include "framework/DataPacket.h"
#include "framework/Errors.h"
#include "framework/UsableCores.h"

#include <simdjson.h>

namespace sdx {

// thread_ is declared last, so the mutex, the queue and the flags exist before run() touches them.
PacketPipeline::PacketPipeline(std::vector<std::unique_ptr<PacketLoader>>& loaders,
                               std::vector<QString>& failures, std::size_t maxWaiting)
    : loaders_(loaders), failures_(failures),
      maxWaiting_(maxWaiting ? maxWaiting : defaultMaxWaiting()), thread_([this] { run(); }) {}

std::size_t PacketPipeline::defaultMaxWaiting() { return usableCores() >= 2 ? 16 : 2; }

PacketPipeline::~PacketPipeline() {
    {
        // run() looks at stopping_ only between tasks, so the join below still waits for a batch
        // in decoding.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void PacketPipeline::push(Task task) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.size() < maxWaiting_ || error_; });
    // The worker has ended, so a queued task would never be taken; the reader may go on handing
    // over batches without effect.
    if (error_) return; // drain() tells
    tasks_.push_back(std::move(task));
    lock.unlock();
    changed_.notify_all();
}

void PacketPipeline::fields(int packet, std::string json) {
    push({Kind::Fields, packet, std::move(json), {}});
}

void PacketPipeline::rows(int packet, std::string json) {
    push({Kind::Rows, packet, std::move(json), {}});
}

void PacketPipeline::fail(int packet, QString message) {
    push({Kind::Fail, packet, {}, std::move(message)});
}

std::string PacketPipeline::spare(std::size_t bytes) {
    std::string buffer;
    {
        std::lock_guard lock(mutex_);
        if (!spares_.empty()) {
            buffer = std::move(spares_.back());
            spares_.pop_back();
        }
    }
    buffer.clear();
    buffer.reserve(bytes);
    return buffer;
}

void PacketPipeline::drain() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last task leaves it before it is decoded, and busy_ covers
    // that time.
    changed_.wait(lock, [this] { return (tasks_.empty() && !busy_) || error_; });
    if (error_) std::rethrow_exception(error_);
}

void PacketPipeline::decode(Task& task) {
    QString& failure = failures_[std::size_t(task.packet)];
    if (!failure.isEmpty()) return;
    try {
        switch (task.kind) {
        case Kind::Fields: {
            loaders_[std::size_t(task.packet)]->fields(simdjson::padded_string(task.json));
            break;
        }
        case Kind::Rows:
            // simdjson may read past the end of the text, so the buffer needs that much capacity
            // beyond its size.
            task.json.reserve(task.json.size() + simdjson::SIMDJSON_PADDING);
            loaders_[std::size_t(task.packet)]->rows(simdjson::padded_string_view(
                task.json.data(), task.json.size(), task.json.capacity()));
            break;
        case Kind::Fail: failure = task.message; break;
        }
    } catch (const Error& e) {
        failure = e.message();
    }
}

void PacketPipeline::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
        }
        changed_.notify_all(); // room for the reader
        std::exception_ptr error;
        try {
            decode(task);
        } catch (...) {
            error = std::current_exception();
        }
        {
            // The error is stored under the same lock that clears busy_; otherwise drain() could
            // see an idle pipeline and return normally.
            std::lock_guard lock(mutex_);
            busy_ = false;
            if (error) {
                error_ = error;
                tasks_.clear();
            }
            // With a limit of 16, up to 18 buffers are kept: a full queue, the batch in decoding
            // and the one being filled.
            if (task.kind == Kind::Rows && spares_.size() < maxWaiting_ + 2)
                spares_.push_back(std::move(task.json));
        }
        changed_.notify_all();
        if (error) return;
    }
}

} // namespace sdx
