/*
 * Collects bytes in partial_ until an LF ends the line, then queues it for next(); overflow is
 * final and also drops queued lines not yet taken.
 */
#include "server/LineFramer.h"

namespace sdx::server {

bool LineFramer::feed(QByteArrayView bytes) {
    if (overflowed_) return false;
    auto overflow = [this] {
        overflowed_ = true;
        partial_.clear();
        lines_.clear();
        return false;
    };
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        // One byte of slack: the line may end in a CR that the LF will drop.
        if (partial_.size() + (end - start) > maxLineBytes_ + 1) return overflow();
        partial_.append(bytes.sliced(start, end - start));
        if (lf < 0) break;
        // With a limit of 10, ten bytes and a CR pass the first check as 11 and shrink to 10 here,
        // while eleven bytes without a CR fail the next check.
        if (partial_.endsWith('\r')) partial_.chop(1);
        if (partial_.size() > maxLineBytes_) return overflow();
        lines_.push_back(std::move(partial_));
        partial_ = QByteArray();
        start = lf + 1;
    }
    return true;
}

std::optional<QByteArray> LineFramer::next() {
    if (lines_.empty()) return std::nullopt;
    QByteArray line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

} // namespace sdx::server
