#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>
#include <optional>

namespace sdx::server {

// Splits a byte stream into lines ended by LF, however the stream is cut. A CR before the
// LF is dropped. A line longer than maxLineBytes (its LF not counted) makes the framer
// overflow as soon as that many bytes of it have arrived, without waiting for its end.
class LineFramer {
public:
    explicit LineFramer(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Adds bytes. Returns false once overflowed; the stream is then unusable.
    bool feed(QByteArrayView bytes);
    // The oldest complete line not yet taken.
    std::optional<QByteArray> next();
    // Bytes of a line whose LF has not arrived yet are waiting.
    bool hasPartialLine() const { return !partial_.isEmpty(); }
    bool overflowed() const { return overflowed_; }

private:
    qsizetype maxLineBytes_;
    QByteArray partial_;
    std::deque<QByteArray> lines_;
    bool overflowed_ = false;
};

} // namespace sdx::server
