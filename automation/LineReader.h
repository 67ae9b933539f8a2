#pragma once
// Reads a text file line by line through a fixed buffer, so memory does not grow with the file.

#include <QString>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace sdx::automation {

class LineReader {
public:
    // Longest line accepted; a longer one is an error rather than an unbounded buffer.
    static constexpr std::size_t kMaxLine = std::size_t(64) << 20;

    // Opens `path` for reading. Throws AutomationError with the system's text when it cannot.
    explicit LineReader(const QString& path);

    // The next line without its LF or CR LF, valid until the next call; false at the end of the
    // file. A last line without a terminator is still a line; nothing follows a final CR LF.
    // Throws AutomationError on a read error or a line longer than kMaxLine.
    bool next(std::string_view& line);

    // 1-based number of the line last returned.
    std::size_t lineNumber() const { return lineNumber_; }

private:
    bool fill();

    QString path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0; // first unread byte
    std::size_t end_ = 0;   // one past the last byte read
    bool eof_ = false;
    std::size_t lineNumber_ = 0;
};

} // namespace sdx::automation
