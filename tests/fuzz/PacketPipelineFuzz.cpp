// The client's streamed reading of an answer (TAnswerStream): the line arrives in pieces, its
// packets' rows are cut into batches and decoded on the pipeline's thread. However the line
// is cut and batched, the two data sets must end as the whole line decodes them (the same
// fields and values, or a failure for both, which leaves them closed and empty; on text that
// is not JSON the stream may refuse more), and the line ends at its first LF.
//
// Input: one byte for the batch size, one for the size of the pieces, then the line.

#include "DataSetText.h"
#include "FuzzCheck.h"
#include "JsonText.h"

#include "framework/Errors.h"
#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"

#include <optional>
#include <string>
#include <vector>

using namespace sdx::fuzz;
using sdx::TAnswerStream;
using sdx::TClientDataSet;
using sdx::TDataSet;
using sdx::TServerResult;

namespace {

const QString kWrongShape = QStringLiteral("forma");

struct Pair {
    TClientDataSet first, second;
    Pair() {
        first.Name = QStringLiteral("cdsAnalitico");
        first.SetIndexFieldNames(QStringLiteral("A"));
        second.Name = QStringLiteral("cdsSintetico");
    }
    std::vector<TDataSet*> both() { return {&first, &second}; }
};

// What the line gave: the server's error, the two data sets' contents, or a failure.
struct Outcome {
    enum Kind { ServerError, Data, Failed } kind;
    std::string detail;
};

bool emptyAndClosed(Pair& p) {
    return !p.first.Active() && !p.second.Active() && p.first.RecordCount() == 0 &&
           p.second.RecordCount() == 0;
}

Outcome whole(const std::string& line) {
    Pair p;
    try {
        const TServerResult r = TServerResult::fromLine(line);
        if (r.IsError())
            return {Outcome::ServerError,
                    std::to_string(r.ErrorCode()) + r.ErrorMessage().toStdString()};
        // As TAnswerStream::finishPackets does it for a line that was not streamed.
        const sdx::TServerPayload packets = r.Payload();
        if (!packets.IsArrayOfObjects(2)) return {Outcome::Failed, {}};
        p.first.SetData(packets.Element(0));
        p.second.SetData(packets.Element(1));
        return {Outcome::Data, dataSetText(p.first) + "\n" + dataSetText(p.second)};
    } catch (const sdx::Error&) {
        return {Outcome::Failed, {}};
    }
}

Outcome streamed(std::string_view input, std::size_t batchBytes, std::size_t pieceBytes,
                 std::size_t lineEnd) {
    Pair p;
    TAnswerStream stream(p.both(), batchBytes);
    std::size_t taken = 0;
    for (std::size_t at = 0; at < input.size(); at += pieceBytes) {
        const std::size_t n = std::min(pieceBytes, input.size() - at);
        const bool ended = stream.ended();
        const std::size_t used = stream.feed(input.data() + at, n);
        check(!ended || used == 0, "an ended line takes no more bytes");
        check(used == n || stream.ended(), "a line takes every byte until its LF");
        taken += used;
    }
    check(stream.ended() == (lineEnd < input.size()), "the line ends at its LF", input);
    check(!stream.ended() || taken == lineEnd + 1, "the LF is the line's last byte", input);
    if (!stream.ended()) return {Outcome::Failed, {}}; // the reader would report a cut answer
    std::optional<TServerResult> r;
    try {
        r = stream.result();
    } catch (const sdx::Error&) {
        // The connection is closed and the data sets dropped: they only must not be open.
        check(!p.first.Active() && !p.second.Active(), "an answer refused opens no data set");
        return {Outcome::Failed, {}};
    }
    if (r->IsError())
        return {Outcome::ServerError,
                std::to_string(r->ErrorCode()) + r->ErrorMessage().toStdString()};
    try {
        stream.finishPackets(kWrongShape);
    } catch (const sdx::Error&) {
        check(emptyAndClosed(p), "a failed answer leaves its data sets closed and empty", input);
        return {Outcome::Failed, {}};
    }
    check(p.first.Active() && p.second.Active(), "finished data sets are open");
    return {Outcome::Data, dataSetText(p.first) + "\n" + dataSetText(p.second)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Batches of one row up to the whole packet; pieces of one byte up to the whole line.
    const std::size_t batchBytes = data[0] >= 0xf0 ? std::size_t(1) << 20 : 1 + data[0] % 64;
    const std::size_t pieceBytes = data[1] >= 0xf0 ? size : 1 + data[1] % 32;
    const std::string_view input = text(data + 2, size - 2);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());

    const Outcome got = streamed(input, batchBytes, pieceBytes, lineEnd);
    if (lineEnd == input.size()) return 0;
    const std::string_view line = input.substr(0, lineEnd);
    const Outcome want = whole(std::string(line));
    // The stream checks the text around the rows as it passes it, while the whole line's
    // reader looks only at what it reads: on text that is not JSON the stream may refuse what
    // the whole reading lets through, never the other way round.
    check(got.kind == want.kind || (got.kind == Outcome::Failed && !readJson(line).valid),
          "the streamed answer ends as the whole line does", input);
    if (got.kind == want.kind)
        check(got.detail == want.detail, "the streamed data sets hold what the whole line gives",
              got.detail + "\n---- whole:\n" + want.detail);
    return 0;
}
