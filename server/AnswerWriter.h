#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <exception>
#include <string_view>
#include <vector>

namespace sdx::server {

// Thrown by a sink whose client has gone: the work for it should stop.
class ClientGone : public std::exception {
public:
    const char* what() const noexcept override { return "client disconnected"; }
};

// Where the bytes of an answer go, in chunks and in order.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // May block (flow control) and may throw ClientGone.
    virtual void write(QByteArray chunk) = 0;
    // Throws when the answer's work should stop without writing more (ClientGone, or the
    // RpcError of a stop from outside); for work that waits on something else meanwhile.
    virtual void throwIfStopped() const {}
};

// Keeps the chunks as they come, for a part of an answer made apart and sent later.
class ChunkSink : public AnswerSink {
public:
    void write(QByteArray chunk) override { chunks.push_back(std::move(chunk)); }
    std::vector<QByteArray> chunks;
};

// Keeps everything in memory: for small answers and for tests.
class BufferSink : public AnswerSink {
public:
    void write(QByteArray chunk) override { data += chunk; }
    QByteArray data;
};

// Writes JSON text into a sink in chunks of about chunkBytes, so that an answer of any size
// needs only one chunk of memory on the writing side. Nothing here checks JSON grammar:
// callers put the punctuation themselves.
class AnswerWriter {
public:
    explicit AnswerWriter(AnswerSink& sink, qsizetype chunkBytes = 256 * 1024);

    void raw(std::string_view text);
    void raw(QByteArrayView text);
    // A JSON string: quotes, backslashes and control characters escaped; the rest as UTF-8
    // (a lone surrogate becomes U+FFFD).
    void string(QStringView text);
    // The same for text already in UTF-8, passed through byte for byte.
    void utf8String(QByteArrayView text);
    void null() { raw(std::string_view("null")); }
    void integer(qint64 value);
    // An exact decimal from an integer in units of 10^-scale, with at least minDecimals and at
    // most scale decimals (trailing zeros beyond minDecimals dropped), never an exponent:
    // decimal(1250, 2, 2) is 12.50, decimal(125, 3, 2) is 0.125, decimal(-3750, 3, 2) -3.75.
    void decimal(qint64 units, int scale, int minDecimals);

    // Sends what is buffered, then `chunk` as it is (no copy). Throws what the sink throws.
    void pass(QByteArray chunk);
    // See AnswerSink::throwIfStopped.
    void throwIfStopped() const { sink_.throwIfStopped(); }
    // Sends what is buffered. Throws what the sink throws.
    void finish();
    // Drops what has not been sent yet.
    void discard() { pos_ = 0; }
    // Whether any chunk has gone to the sink (after which an answer cannot be taken back).
    bool flushedAny() const { return flushed_; }

private:
    char* room(qsizetype bytes);
    void flush();

    AnswerSink& sink_;
    qsizetype chunkBytes_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool flushed_ = false;
};

} // namespace sdx::server
