#include "export/BlockWriter.h"

namespace sdx {

BlockWriter::BlockWriter(std::size_t blockBytes, bool twoBlocks, Sink sink)
    : blocks_{FileBuffer(blockBytes), FileBuffer(twoBlocks ? blockBytes : 0)},
      sink_(std::move(sink)) {}

BlockWriter::~BlockWriter() {
    // The block and the sink must outlive the write.
    if (writing_.valid()) writing_.wait();
}

void BlockWriter::write(std::size_t size) {
    finish(); // the block before, and its buffer, are done
    const char* data = blocks_[next_].data();
    writing_ = std::async(std::launch::async, [this, data, size] { sink_(data, size); });
    if (blocks_[1].size() != 0) next_ = 1 - next_;
}

void BlockWriter::finish() {
    if (writing_.valid()) writing_.get();
}

} // namespace sdx
