#pragma once

// The JSON-RPC 2.0 protocol of the server (docs/protocol.md), without the socket: the error
// codes, the framing of the byte stream into lines, the parsing of a request line and the
// envelopes of the answers.

#include "server/AnswerWriter.h"

#include "framework/Errors.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>

namespace sdx::server {

// JSON-RPC error codes of the protocol (docs/protocol.md).
enum class ErrorCode : int {
    ParseError = -32700,     // the line is not valid JSON
    InvalidRequest = -32600, // not a valid JSON-RPC request
    MethodNotFound = -32601,
    InvalidParams = -32602, // wrong number or type of arguments, bad date, bad key list
    InternalError = -32603,
    Busy = -32000, // too many connections or queued requests
    UnknownModule = -32001,
    NotOpened = -32002,    // no module opened on this connection
    TooLarge = -32003,     // request over the size limit; the connection is then closed
    Database = -32004,     // database unavailable or failing
    AccessDenied = -32005, // the client's identity may not read the branch asked for
};

// A request that gets an error answer: the code and the Portuguese text the client shows.
class RpcError : public sdx::Error {
public:
    RpcError(ErrorCode code, const QString& message) : Error(message), code_(code) {}
    ErrorCode code() const noexcept { return code_; }

private:
    ErrorCode code_;
};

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
    // Lines ended so far (taken or not): a partial line is the one after them.
    std::uint64_t linesEnded() const { return linesEnded_; }
    bool overflowed() const { return overflowed_; }

private:
    qsizetype maxLineBytes_;
    QByteArray partial_;
    std::deque<QByteArray> lines_;
    std::uint64_t linesEnded_ = 0;
    bool overflowed_ = false;
};

// The JSON text of a request id, echoed unchanged in its answer: a number, a string or null.
QByteArray idText(const QJsonValue& id);

// A whole error answer line (LF included).
QByteArray errorAnswer(QByteArrayView id, ErrorCode code, const QString& message);

// A result answer: beginResult, the result value, endResult (which writes the LF).
void beginResult(AnswerWriter& out, QByteArrayView id);
void endResult(AnswerWriter& out);

// One JSON-RPC 2.0 call as read from a line.
struct Request {
    QByteArray id = "null"; // JSON text of the id
    QString method;
    QJsonArray params; // positional; an absent "params" reads as []
};

// Parses a request line. Throws RpcError: ParseError for text that is not one JSON text
// (strictly: no unknown escapes or lone surrogates, no "1." or ".5", nothing after the value,
// UTF-8 only) or that holds a number beyond a double or a 64-bit integer (1e400) or nests
// deeper than 1024 levels, InvalidRequest for JSON that is not a single request with
// "jsonrpc":"2.0", an id (number, string or null) and a method name, or that holds a number
// that underflows a double (1e-400), InvalidParams for "params" given by name. idOut receives
// the id as soon as it is known, so that an error answer can carry it: the id's text exactly
// as sent.
Request parseRequest(QByteArrayView line, QByteArray& idOut);

} // namespace sdx::server
