#pragma once

#include <QByteArray>
#include <exception>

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
};

// Keeps everything in memory: for small answers and for tests.
class BufferSink : public AnswerSink {
public:
    void write(QByteArray chunk) override { data += chunk; }
    QByteArray data;
};

} // namespace sdx::server
