#pragma once
// Reads a text file in blocks of whole lines, so that each block can be converted on its own
// thread while memory stays bounded by the block size.

#include <QString>
#include <cstdint>
#include <vector>

namespace sdx::automation {

class TextBlockReader {
public:
    // Longest line accepted; a longer one is an error rather than an unbounded buffer.
    static constexpr std::size_t kMaxLine = std::size_t(64) << 20;

    // Opens `path` for reading. Throws AutomationError with the system's text when it cannot.
    explicit TextBlockReader(const QString& path);
    ~TextBlockReader();
    TextBlockReader(const TextBlockReader&) = delete;
    TextBlockReader& operator=(const TextBlockReader&) = delete;

    // Replaces the contents of `block` with the next whole lines: about `blockBytes` of them,
    // cut after the last LF that fits, more when one line is longer than that. The last block
    // may end without LF. Returns the number of lines, 0 at the end of the file. Throws
    // AutomationError on a read error or a line longer than kMaxLine.
    std::uint64_t next(std::vector<char>& block, std::size_t blockBytes);

    // Lines in the file from the current position to its end (a last line without LF counts);
    // reads the file through, so it is meant for a reader of its own.
    std::uint64_t countLines();

private:
    // Appends up to `n` bytes to `to`; returns how many came (0 at the end).
    std::size_t read(std::vector<char>& to, std::size_t n);

    QString path_;
    int fd_ = -1;
    std::vector<char> carry_; // the start of a line that the last block did not hold
    bool eof_ = false;
    std::uint64_t linesRead_ = 0;
};

// Lines in `text`: its LFs, plus one when it does not end with LF.
std::uint64_t linesIn(const char* text, std::size_t size);

} // namespace sdx::automation
