/*
 * Writes the JSON-RPC 2.0 text around an answer, either as a whole error line in memory or as an
 * opening and a closing between which the caller writes exactly one JSON value.
 */
#include "server/Envelope.h"

#include <cmath>

namespace sdx::server {

QByteArray idText(const QJsonValue& id) {
    BufferSink sink;
    AnswerWriter out(sink, 64);
    if (id.isString()) {
        out.string(id.toString());
    } else if (id.isDouble()) {
        // Below 2^53 a double holds integers exactly, so 7 prints as 7. Other numbers get 17
        // significant digits, enough to read back the same double.
        const double d = id.toDouble();
        // Integers print as integers; Qt holds every JSON number as a double.
        if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) out.integer(qint64(d));
        else out.raw(QByteArray::number(d, 'g', 17));
    } else {
        out.null();
    }
    out.finish();
    return sink.data;
}

QByteArray errorAnswer(QByteArrayView id, ErrorCode code, const QString& message) {
    BufferSink sink;
    AnswerWriter out(sink, 512);
    out.raw(std::string_view("{\"jsonrpc\":\"2.0\",\"id\":"));
    // The id is JSON text already; string() would quote it a second time.
    out.raw(id);
    out.raw(std::string_view(",\"error\":{\"code\":"));
    out.integer(int(code));
    out.raw(std::string_view(",\"message\":"));
    out.string(message);
    out.raw(std::string_view("}}\n"));
    out.finish();
    return sink.data;
}

void beginResult(AnswerWriter& out, QByteArrayView id) {
    out.raw(std::string_view("{\"jsonrpc\":\"2.0\",\"id\":"));
    out.raw(id);
    out.raw(std::string_view(",\"result\":"));
}

void endResult(AnswerWriter& out) { out.raw(std::string_view("}\n")); }

} // namespace sdx::server
