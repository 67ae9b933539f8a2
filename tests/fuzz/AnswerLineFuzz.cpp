// The client's reading of a whole answer line (TServerResult) and of its result's packets.
// Any line either reads or raises Error; a well-formed answer reads with its id, its error's
// code and text; a data set that fails to decode is left closed and empty.

#include "FuzzCheck.h"
#include "JsonText.h"

#include "framework/Errors.h"
#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"

#include <QString>

using namespace sdx::fuzz;
using sdx::TClientDataSet;
using sdx::TServerPayload;
using sdx::TServerResult;

namespace {

// What a well-formed answer must read as; nothing when the line is not one (valid JSON, so
// no lone surrogate escape, without duplicate members, an integer id of at most 15 digits, a
// result or an error of the protocol's form).
struct Expected {
    qint64 id = 0;
    bool error = false;
    int code = 0;
    std::string message;
};

std::optional<Expected> expected(std::string_view line) {
    const JsonText answer = readJson(line);
    if (!answer.valid || answer.top != '{') return std::nullopt;
    for (std::size_t i = 0; i < answer.members.size(); ++i)
        for (std::size_t j = i + 1; j < answer.members.size(); ++j)
            if (answer.members[i].key == answer.members[j].key) return std::nullopt;
    const JsonMember* id = answer.last("id");
    const JsonMember* result = answer.last("result");
    const JsonMember* error = answer.last("error");
    if (!id || !isIntegerLiteral(id->value) || id->value.size() > 15 || bool(result) == bool(error))
        return std::nullopt;
    Expected e;
    e.id = std::stoll(std::string(id->value));
    if (result) return e;
    const JsonText fields = readJson(error->value);
    if (fields.top != '{' || fields.members.size() != 2) return std::nullopt;
    const JsonMember* code = fields.last("code");
    const JsonMember* message = fields.last("message");
    if (!code || !isIntegerLiteral(code->value) || code->value.size() > 9 || !message ||
        message->value.front() != '"')
        return std::nullopt;
    e.error = true;
    e.code = std::stoi(std::string(code->value));
    e.message = message->text;
    return e;
}

void decodeChecked(const TServerPayload& packet) {
    TClientDataSet ds;
    try {
        ds.SetData(packet);
        check(ds.Active(), "a decoded data set is open");
    } catch (const sdx::Error&) {
        check(!ds.Active() && ds.RecordCount() == 0 && ds.Fields().empty(),
              "a packet that fails leaves its data set closed and empty");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(text(data, size));
    const auto want = expected(line);
    try {
        const TServerResult result = TServerResult::fromLine(line);
        if (want) {
            check(result.Id() == want->id, "a well-formed answer reads with its id", line);
            check(result.IsError() == want->error, "a well-formed answer is an error or not", line);
            if (want->error) {
                check(result.ErrorCode() == want->code, "the error's code reads", line);
                check(result.ErrorMessage() == QString::fromStdString(want->message),
                      "the error's text reads", line);
            }
        }
        if (result.IsError()) return 0;
        const TServerPayload payload = result.Payload();
        try {
            payload.IsArrayOfObjects(2);
        } catch (const sdx::Error&) {}
        decodeChecked(payload);
        decodeChecked(payload.Element(0));
        decodeChecked(payload.Element(1));
    } catch (const sdx::Error&) {
        check(!want, "a well-formed answer reads", line);
    }
    return 0;
}
