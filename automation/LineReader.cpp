/*
 * Hands out lines as views into one buffer, where begin_ and end_ bracket the unread bytes. next()
 * searches for LF and calls fill() when none is buffered; fill() may move, grow or overwrite the
 * buffer, which is why a returned line does not outlive the next call. At the end of the file,
 * whatever remains is the last line.
 */
#include "automation/LineReader.h"

#include "automation/AutomationError.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace sdx::automation {

namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;

QString systemText(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

} // namespace

LineReader::LineReader(const QString& path)
    : path_(path), file_(std::fopen(QFile::encodeName(path).constData(), "rb"), &std::fclose),
      buffer_(kBufferSize) {
    if (!file_)
        throw AutomationError(QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2.")
                                  .arg(path, systemText(errno)));
}

// Moves the unread bytes to the front and reads more after them; grows the buffer only for a
// line that does not fit. Returns false when nothing more could be read.
bool LineReader::fill() {
    if (eof_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // After the move above, a full buffer holds a single unfinished line. It doubles from 1 MiB up
    // to kMaxLine.
    if (end_ == buffer_.size()) {
        if (buffer_.size() >= kMaxLine)
            throw AutomationError(
                QStringLiteral("A linha %1 do arquivo \"%2\" passa de %3 MiB; não é um arquivo "
                               "de texto por linhas.")
                    .arg(lineNumber_ + 1)
                    .arg(path_)
                    .arg(kMaxLine >> 20));
        buffer_.resize(std::min(buffer_.size() * 2, kMaxLine));
    }
    const std::size_t got =
        std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_.get());
    end_ += got;
    // There is room by now, so zero bytes means the end of the file or an error, which ferror
    // tells apart.
    if (got == 0) {
        if (std::ferror(file_.get()))
            throw AutomationError(
                QStringLiteral("Erro ao ler o arquivo \"%1\": %2.").arg(path_, systemText(errno)));
        eof_ = true;
        return false;
    }
    return true;
}

bool LineReader::next(std::string_view& line) {
    std::size_t scanned = begin_;
    for (;;) {
        const char* data = buffer_.data();
        const void* lf = std::memchr(data + scanned, '\n', end_ - scanned);
        if (lf) {
            std::size_t stop = std::size_t(static_cast<const char*>(lf) - data);
            const std::size_t after = stop + 1;
            // The test against begin_ keeps an empty line from looking at a byte of the line
            // before.
            if (stop > begin_ && data[stop - 1] == '\r') --stop;
            line = std::string_view(data + begin_, stop - begin_);
            begin_ = after;
            ++lineNumber_;
            return true;
        }
        // Taken before fill() shifts the positions. With 100 unread bytes and no LF, they move to
        // 0..99 and the search resumes at 100, so no byte is searched twice.
        const std::size_t pending = end_ - begin_;
        if (!fill()) break;
        scanned = pending; // after fill() the unread bytes start at 0
    }
    if (begin_ == end_) return false;
    std::size_t stop = end_;
    // At least one byte is left here, so stop - 1 is valid; a lone CR gives an empty line that
    // still counts.
    if (buffer_[stop - 1] == '\r') --stop;
    line = std::string_view(buffer_.data() + begin_, stop - begin_);
    begin_ = end_;
    ++lineNumber_;
    return true;
}

} // namespace sdx::automation
