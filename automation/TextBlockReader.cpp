#include "automation/TextBlockReader.h"

#include "automation/AutomationError.h"
#include "framework/SystemErrorText.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sdx::automation {

namespace {

const char* lastLineFeed(const char* data, std::size_t size) {
    return size ? static_cast<const char*>(memrchr(data, '\n', size)) : nullptr;
}

} // namespace

std::uint64_t lineFeedsIn(const char* text, std::size_t size) {
    // memchr is vectorised by the C library; a byte loop (std::count) is not at -O2.
    std::uint64_t n = 0;
    // Each hit moves `text` to a line feed and the increment steps past it, so the search length
    // shrinks to 0 at the end and memchr returns null.
    for (const char* end = text + size;
         (text = static_cast<const char*>(std::memchr(text, '\n', std::size_t(end - text))));
         ++text)
        ++n;
    return n;
}

// A last line without LF counts as well: "a\nb" and "a\nb\n" are both 2 lines.
std::uint64_t linesIn(const char* text, std::size_t size) {
    if (size == 0) return 0;
    return lineFeedsIn(text, size) + (text[size - 1] != '\n');
}

TextBlockReader::TextBlockReader(const QString& path)
    : path_(path), fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0)
        throw AutomationError(QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                                  .arg(path, SystemErrorText(errno)));
}

TextBlockReader::~TextBlockReader() { ::close(fd_); }

std::size_t TextBlockReader::read(std::vector<char>& to, std::size_t n) {
    const std::size_t at = to.size();
    to.resize(at + n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd_, to.data() + at + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int error = errno;
            to.resize(at);
            throw AutomationError(QStringLiteral("Não foi possível ler o arquivo \"%1\": %2")
                                      .arg(path_, SystemErrorText(error)));
        }
        if (r == 0) {
            eof_ = true;
            break;
        }
        got += std::size_t(r);
    }
    to.resize(at + got);
    return got;
}

// With blockBytes 4, the text "ab\ncd\ne" comes out as "ab\n", "cd\n" and "e", and then as an
// empty block with 0 lines, which marks the end.
std::uint64_t TextBlockReader::next(std::vector<char>& block, std::size_t blockBytes) {
    block.clear();
    // Takes over the unfinished line and leaves the emptied storage to `carry_` for reuse.
    block.swap(carry_);
    blockBytes = std::max<std::size_t>(blockBytes, 1);
    std::size_t want = blockBytes;
    for (;;) {
        if (!eof_ && block.size() < want) read(block, want - block.size());
        if (const char* lf = lastLineFeed(block.data(), block.size())) {
            const std::size_t used = std::size_t(lf - block.data()) + 1;
            carry_.assign(block.begin() + std::ptrdiff_t(used), block.end());
            block.resize(used);
            break;
        }
        if (eof_) break; // a last line without LF, or nothing
        if (block.size() >= kMaxLine)
            throw AutomationError(
                QStringLiteral("A linha %1 do arquivo \"%2\" passa de %3 MiB; não é um arquivo "
                               "de texto por linhas.")
                    .arg(linesRead_ + 1)
                    .arg(path_)
                    .arg(kMaxLine >> 20));
        // The block is full here but below kMaxLine, so `want` always grows and the next pass
        // reads more of the same line.
        want = std::min(block.size() * 2, kMaxLine); // one line longer than a block
    }
    const std::uint64_t lines = linesIn(block.data(), block.size());
    linesRead_ += lines;
    return lines;
}

std::uint64_t TextBlockReader::countLines() {
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    std::vector<char> chunk;
    chunk.reserve(kChunk);
    std::uint64_t lines = 0;
    // Starting as a line feed makes an empty file count 0 lines. Only the file's final byte
    // matters, so a line that spans two chunks is counted once.
    char last = '\n';
    while (!eof_) {
        chunk.clear();
        if (read(chunk, kChunk) == 0) break;
        lines += lineFeedsIn(chunk.data(), chunk.size());
        last = chunk.back();
    }
    return lines + (last != '\n');
}

} // namespace sdx::automation
