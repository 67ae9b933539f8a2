// The packet loader (PacketLoader): a packet's fields, then its rows in batches, then the
// end, as the streamed answer hands them over. A step that fails leaves the data set closed
// and empty (its declared fields kept); when every piece is valid JSON the load ends as the
// whole packet decodes (decodeDataPacket, through a whole answer line).
//
// Input: one byte of settings (bit 0: a declared text field "A"; bit 1: an index on "A"),
// then the fields' JSON and the batches of rows, each on its own line.

#include "DataSetText.h"
#include "FuzzCheck.h"
#include "JsonText.h"

#include "framework/DataPacket.h"
#include "framework/Errors.h"
#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"

#include <simdjson.h>

#include <string>
#include <vector>

using namespace sdx::fuzz;
using sdx::TClientDataSet;
using sdx::TDataSet;

namespace {

void prepare(TClientDataSet& ds, std::uint8_t settings) {
    ds.Name = QStringLiteral("cdsPacote");
    if (settings & 1) {
        ds.AddField(QStringLiteral("A"), sdx::TFieldType::String, 10);
        ds.markDeclaredFields();
    }
    if (settings & 2) ds.SetIndexFieldNames(QStringLiteral("A"));
}

bool leftEmpty(const TClientDataSet& ds, std::uint8_t settings) {
    return !ds.Active() && ds.RecordCount() == 0 &&
           ds.Fields().size() == ((settings & 1) ? 1u : 0u);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::string_view(" \t\r\n").find(s.front()) != std::string_view::npos)
        s.remove_prefix(1);
    while (!s.empty() && std::string_view(" \t\r\n").find(s.back()) != std::string_view::npos)
        s.remove_suffix(1);
    return s;
}

// The load piece by piece; the dump when it ends well, nothing when a step fails.
std::optional<std::string> loaded(const std::vector<std::string_view>& pieces,
                                  std::uint8_t settings) {
    TClientDataSet ds;
    prepare(ds, settings);
    sdx::PacketLoader loader(ds);
    try {
        loader.fields(simdjson::padded_string(pieces[0]));
        check(loader.hasFields(), "the loader has its fields after they load");
        for (std::size_t i = 1; i < pieces.size(); ++i)
            loader.rows(simdjson::padded_string(pieces[i]));
        loader.finish();
    } catch (const sdx::Error&) {
        check(leftEmpty(ds, settings), "a failed step leaves the data set closed and empty");
        return std::nullopt;
    }
    check(ds.Active() && ds.RecordCount() == loader.rowCount(),
          "a finished load is open with every row");
    return dataSetText(ds);
}

// The same packet decoded whole, its batches' rows in one array.
std::optional<std::string> decodedWhole(const std::vector<std::string_view>& pieces,
                                        std::uint8_t settings) {
    std::string rows = "[";
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view batch = trimmed(pieces[i]);
        const std::string_view inner = trimmed(batch.substr(1, batch.size() - 2));
        if (inner.empty()) continue;
        if (rows.size() > 1) rows += ',';
        rows += inner;
    }
    rows += ']';
    const std::string line = R"({"jsonrpc":"2.0","id":1,"result":{"fields":)" +
                             std::string(pieces[0]) + R"(,"rows":)" + rows + "}}";
    TClientDataSet ds;
    prepare(ds, settings);
    try {
        ds.SetData(sdx::TServerResult::fromLine(line).Payload());
    } catch (const sdx::Error&) {
        check(leftEmpty(ds, settings), "a failed packet leaves the data set closed and empty");
        return std::nullopt;
    }
    return dataSetText(ds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t settings = data[0];
    const std::string_view input = text(data + 1, size - 1);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t lf = input.find('\n', start);
        pieces.push_back(input.substr(start, lf - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    const auto got = loaded(pieces, settings);

    // The whole packet is the same packet only when every piece is one JSON array.
    for (const std::string_view piece : pieces) {
        const JsonText json = readJson(piece);
        if (!json.valid || json.top != '[') return 0;
    }
    const auto want = decodedWhole(pieces, settings);
    check(got.has_value() == want.has_value(), "the load ends as the whole packet decodes", input);
    if (got)
        check(*got == *want, "the load holds what the whole packet gives", *got + "\n" + *want);
    return 0;
}
