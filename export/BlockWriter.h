#pragma once
// Two blocks of memory for a file built block by block: the caller fills one while the other is
// written on a thread of its own, so that building and writing overlap and the text in memory
// stays at two blocks whatever the size of the file.

#include "export/FileBuffer.h"

#include <cstddef>
#include <functional>
#include <future>

namespace sdx {

class BlockWriter {
public:
    // Takes one block's bytes; runs on the writing thread.
    using Sink = std::function<void(const char* data, std::size_t size)>;

    // Blocks of `blockBytes`; with `twoBlocks` false, one block (a file that fits in one).
    // Raises Error when the memory cannot be had.
    BlockWriter(std::size_t blockBytes, bool twoBlocks, Sink sink);
    // Waits for the write in flight, whose failure then no longer matters.
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // The block to fill next: free until the next write(). With one block, waits for the write
    // in flight first and raises its failure.
    char* block() {
        if (blocks_[1].size() == 0) finish();
        return blocks_[next_].data();
    }
    std::size_t blockBytes() const { return blocks_[0].size(); }
    // Hands the first `size` bytes of block() to the sink, on the writing thread, once the
    // write before has ended; raises that write's failure. The other block is block() then.
    void write(std::size_t size);
    // Waits for the write in flight; raises its failure.
    void finish();

private:
    FileBuffer blocks_[2];
    int next_ = 0;
    Sink sink_;
    std::future<void> writing_;
};

} // namespace sdx
