#pragma once
// Blocks of memory for files being built (saved by framework/PendingSave.h).

#include "framework/Errors.h"

#include <cstddef>

namespace sdx {

// One contiguous block of memory for a file or a part of one, taken straight from the system.
class FileBuffer {
public:
    // Raises Error when the memory cannot be had. The bytes are not initialised.
    explicit FileBuffer(std::size_t size);
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    char* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_;
};

} // namespace sdx
