#pragma once
// The decoding side of a streamed answer on a thread of its own: the reader of the socket
// cuts the packets' text into batches and hands them over here, and goes on reading while
// the batches before are decoded into their data sets, in the order handed over.

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdx {

class PacketLoader;

class PacketPipeline {
public:
    // loaders[i] decodes packet i; failures[i] gets the first failure of packet i (a packet
    // that failed decodes nothing more). Both are touched by the decoding thread until
    // drain() returns, and must outlive this object. maxWaiting 0: from the usable cores (see
    // defaultMaxWaiting).
    PacketPipeline(std::vector<std::unique_ptr<PacketLoader>>& loaders,
                   std::vector<QString>& failures, std::size_t maxWaiting = 0);
    // Drops what waits and joins.
    ~PacketPipeline();
    PacketPipeline(const PacketPipeline&) = delete;
    PacketPipeline& operator=(const PacketPipeline&) = delete;

    // The packet's "fields" array as JSON text.
    void fields(int packet, std::string json);
    // Rows as the JSON text of an array of rows. Blocks while maxWaiting batches wait.
    void rows(int packet, std::string json);
    // A failure the reader found in the packet's text, in its place among the batches.
    void fail(int packet, QString message);
    // An empty buffer for the next batch, with room for `bytes`: one handed back after
    // decoding when there is one, so a month's batches reuse a few buffers.
    std::string spare(std::size_t bytes);
    // Batches that may wait for the decoding thread: 16 where it has a core of its own beside
    // the reader; on one usable core the two take turns, and a deep queue would only hold
    // memory, so 2.
    static std::size_t defaultMaxWaiting();
    // Waits until everything handed over is decoded; rethrows what was no decoding Error
    // (out of memory), as it was thrown.
    void drain();

private:
    enum class Kind { Fields, Rows, Fail };
    struct Task {
        Kind kind;
        int packet;
        std::string json;
        QString message;
    };

    void push(Task task);
    void run();
    void decode(Task& task);

    std::vector<std::unique_ptr<PacketLoader>>& loaders_;
    std::vector<QString>& failures_;
    std::size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    std::vector<std::string> spares_;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace sdx
