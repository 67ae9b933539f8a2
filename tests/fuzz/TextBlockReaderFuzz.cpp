// The reading of a text file in blocks of whole lines (TextBlockReader). The blocks put
// together are the file; each but the last ends with LF; the line counts add up to the
// file's, as countLines says too; a block passes its size only to hold one long line.
//
// Input: one byte for the block size, then the file's bytes (held in memory, read through
// its /proc/self/fd path).

#include "FuzzCheck.h"

#include "automation/TextBlockReader.h"

#include <QString>

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace sdx::fuzz;
using sdx::automation::linesIn;
using sdx::automation::TextBlockReader;

namespace {

// A file in memory holding `bytes`, closed when it goes.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : fd_(memfd_create("sdx-fuzz-text", MFD_CLOEXEC)) {
        check(fd_ >= 0, "memfd_create");
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            check(n > 0, "write to the memory file");
            done += std::size_t(n);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

private:
    int fd_;
};

std::size_t longestLine(std::string_view s) {
    std::size_t longest = 0;
    for (std::size_t start = 0; start < s.size();) {
        const std::size_t lf = s.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? s.size() : lf + 1;
        longest = std::max(longest, end - start);
        start = end;
    }
    return longest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t blockBytes = data[0] % 64; // 0 reads as 1
    const std::string_view file = text(data + 1, size - 1);
    const MemoryFile memory(file);
    const std::uint64_t lines = linesIn(file.data(), file.size());

    TextBlockReader reader(memory.path());
    std::string joined;
    std::uint64_t counted = 0;
    std::vector<char> block;
    const std::size_t room = std::max<std::size_t>(blockBytes, 1);
    while (const std::uint64_t n = reader.next(block, blockBytes)) {
        const std::string_view got(block.data(), block.size());
        check(n == linesIn(block.data(), block.size()), "a block's count is its lines", got);
        check(!got.empty(), "a block with lines holds bytes");
        joined += got;
        counted += n;
        check(got.ends_with('\n') || joined.size() == file.size(),
              "only the last block ends without LF", got);
        check(got.size() <= room || got.size() <= 2 * longestLine(got),
              "a block passes its size only to hold a long line", got);
    }
    check(block.empty(), "the end leaves an empty block");
    check(joined == file, "the blocks put together are the file", file);
    check(counted == lines, "the blocks' counts add up to the file's lines", file);
    check(TextBlockReader(memory.path()).countLines() == lines, "countLines counts the lines",
          file);
    return 0;
}
