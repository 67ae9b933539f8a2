#include "export/FileBuffer.h"

#include <sys/mman.h>

namespace sdx {

FileBuffer::FileBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw sdx::Error(QStringLiteral("Memória insuficiente para montar o arquivo de retorno "
                                        "(%1 bytes).")
                             .arg(qulonglong(size)));
    // Large pages cut the page faults of filling tens of megabytes to a few dozen; the system
    // may refuse, which only costs speed.
    ::madvise(p, size, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
}

FileBuffer::~FileBuffer() {
    if (data_) ::munmap(data_, size_);
}

} // namespace sdx
