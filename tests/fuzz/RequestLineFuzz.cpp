// The server's reading of request lines: the byte stream cut into lines (LineFramer) and each
// line answered by the dispatcher, as one connection would. Whatever arrives, every answer
// is one line of valid JSON carrying the request's id as sent (null when the line holds
// none that can be read), text that is not JSON gets -32700 and JSON that is no request
// -32600.

#include "FuzzCheck.h"
#include "JsonText.h"

#include "server/Dispatcher.h"
#include "server/Protocol.h"

#include <string>
#include <vector>

using namespace sdx::fuzz;
using sdx::server::Dispatcher;
using sdx::server::LineFramer;
using sdx::server::Outcome;
using sdx::server::Session;

namespace {

constexpr qsizetype kMaxLine = 4096;

// The lines of `stream` as the framer must give them, and the bytes after the last LF.
struct Lines {
    std::vector<std::string_view> complete;
    std::string_view partial;
    bool overflows = false;
};

Lines expectedLines(std::string_view stream) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t lf; (lf = stream.find('\n', start)) != std::string_view::npos;
         start = lf + 1) {
        std::string_view line = stream.substr(start, lf - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (qsizetype(line.size()) > kMaxLine) lines.overflows = true;
        if (!lines.overflows) lines.complete.push_back(line);
    }
    lines.partial = stream.substr(start);
    if (qsizetype(lines.partial.size()) > kMaxLine + 1) lines.overflows = true;
    return lines;
}

// The framer fed in three pieces, cut where the input's first bytes say.
void checkFramer(std::string_view stream, const Lines& expected) {
    const std::size_t a = stream.empty() ? 0 : std::uint8_t(stream[0]) % (stream.size() + 1);
    const std::size_t b =
        stream.size() < 2 ? a : a + std::uint8_t(stream[1]) % (stream.size() - a + 1);
    LineFramer framer(kMaxLine);
    bool ok = framer.feed(QByteArrayView(stream.data(), qsizetype(a)));
    ok = framer.feed(QByteArrayView(stream.data() + a, qsizetype(b - a))) && ok;
    ok = framer.feed(QByteArrayView(stream.data() + b, qsizetype(stream.size() - b))) && ok;
    check(ok == !expected.overflows && framer.overflowed() == expected.overflows,
          "the framer overflows exactly when a line passes the limit", stream);
    if (expected.overflows) {
        check(!framer.next(), "an overflowed framer gives no lines");
        return;
    }
    for (const std::string_view line : expected.complete) {
        const auto got = framer.next();
        check(got && std::string_view(got->constData(), std::size_t(got->size())) == line,
              "the framer gives each line without its LF and CR", line);
    }
    check(!framer.next(), "the framer gives no more lines than the stream holds");
    check(framer.hasPartialLine() == !expected.partial.empty(),
          "the framer keeps the bytes after the last LF");
}

// The id the answer must carry: the request's last "id" member as written, when it is a
// number, a string or null.
std::string_view expectedId(const JsonText& request) {
    if (!request.valid || request.top != '{') return "null";
    const JsonMember* id = request.last("id");
    if (!id) return "null";
    const char c = id->value.front();
    if (c == '{' || c == '[' || c == 't' || c == 'f') return "null";
    return id->value;
}

void checkAnswer(std::string_view line, const Outcome& outcome) {
    const JsonText request = readJson(line);
    const std::string_view id = expectedId(request);
    if (outcome.answer.isEmpty()) {
        // Database work: runJob writes the result's envelope with this id.
        check(bool(outcome.job), "a request gets an answer or work", line);
        check(std::string_view(outcome.id.constData(), std::size_t(outcome.id.size())) == id,
              "the work's answer carries the request's id", line);
        return;
    }
    const std::string_view answer(outcome.answer.constData(), std::size_t(outcome.answer.size()));
    check(answer.ends_with('\n') && answer.find('\n') == answer.size() - 1,
          "an answer is one line ended by LF", answer);
    const JsonText reply = readJson(answer.substr(0, answer.size() - 1));
    check(reply.valid && reply.top == '{', "an answer is valid JSON", answer);
    check(reply.members.size() == 3 && reply.members[0].key == "jsonrpc" &&
              reply.members[0].value == "\"2.0\"" && reply.members[1].key == "id" &&
              (reply.members[2].key == "result" || reply.members[2].key == "error"),
          "an answer holds jsonrpc, id and a result or an error", answer);
    check(reply.members[1].value == id, "an answer carries the request's id as sent", answer);
    if (reply.members[2].key == "result") return;
    const JsonText error = readJson(reply.members[2].value);
    const JsonMember* code = error.last("code");
    const JsonMember* message = error.last("message");
    check(code && isIntegerLiteral(code->value) && message && message->value.front() == '"' &&
              message->value.size() > 2,
          "an error has a code and a message", answer);
    const int number = std::stoi(std::string(code->value));
    check(outcome.error && int(*outcome.error) == number, "the outcome names the answer's code",
          answer);
    if (!request.valid) {
        check(number == -32700, "text that is not JSON gets -32700", line);
        return;
    }
    check(number != -32700, "valid JSON never gets -32700", line);
    const JsonMember* idMember = request.top == '{' ? request.last("id") : nullptr;
    if (!idMember || (id == "null" && idMember->value != "null"))
        check(number == -32600, "JSON that is no request (no object, no id) gets -32600", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream = text(data, size);
    const Lines lines = expectedLines(stream);
    checkFramer(stream, lines);

    // One connection's lines in order, so that an "open" lets the calls after it through;
    // the bytes after the last LF are answered as a line too.
    const Dispatcher dispatcher;
    Session session;
    std::vector<std::string_view> all = lines.complete;
    if (!lines.partial.empty() && qsizetype(lines.partial.size()) <= kMaxLine)
        all.push_back(lines.partial);
    for (const std::string_view line : all) {
        const Outcome outcome =
            dispatcher.handle(QByteArrayView(line.data(), qsizetype(line.size())), session);
        checkAnswer(line, outcome);
    }
    return 0;
}
