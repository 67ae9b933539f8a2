// The splitting of a text line into fields (FieldSplitter), with the delimiters and merging
// that OpenText's arguments choose. The fields come in column order; a line without quotes
// splits into pieces that rejoin to it; with quotes, the fields are those the contract in
// FieldSplitter.h describes, read here by a plain reading of that contract.
//
// Input: one byte choosing tab, semicolon, comma, space, another delimiter and merging; one
// byte for the other delimiter; then the line.

#include "FuzzCheck.h"

#include "automation/AutomationError.h"
#include "automation/FieldSplitter.h"
#include "automation/OpenTextSaveAsArgs.h"

#include <string>
#include <vector>

using namespace sdx::fuzz;
using sdx::automation::FieldSplitter;
using sdx::automation::TextImport;

namespace {

std::vector<std::string> byContract(std::string_view line, const TextImport& import) {
    const auto delimiter = [&](char c) { return import.delimiters[std::uint8_t(c)]; };
    std::vector<std::string> fields;
    std::size_t i = 0;
    for (;;) {
        std::string value;
        bool quoted = i < line.size() && line[i] == '"';
        if (quoted) ++i;
        while (i < line.size()) {
            if (quoted && line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    value += '"';
                    i += 2;
                } else {
                    quoted = false; // the rest up to the next delimiter is kept
                    ++i;
                }
                continue;
            }
            if (!quoted && delimiter(line[i])) break;
            value += line[i++];
        }
        fields.push_back(std::move(value));
        if (i == line.size()) return fields;
        ++i;
        while (import.mergeDelimiters && i < line.size() && delimiter(line[i])) ++i;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    sdx::automation::OpenTextArgs args;
    args.Filename = QStringLiteral("x.txt");
    args.Tab = data[0] & 1;
    args.Semicolon = data[0] & 2;
    args.Comma = data[0] & 4;
    args.Space = data[0] & 8;
    args.Other = data[0] & 16;
    args.OtherChar = QChar(char16_t(data[1]));
    args.ConsecutiveDelimiter = data[0] & 32;
    TextImport import;
    try {
        import = sdx::automation::checkOpenText(args);
    } catch (const sdx::automation::AutomationError&) {
        return 0;
    }
    const std::string_view line = text(data + 2, size - 2);

    FieldSplitter splitter(import);
    std::vector<std::string> fields;
    splitter.forEachField(line, [&](std::size_t column, std::string_view value) {
        check(column == fields.size(), "columns come in order, from 0", line);
        fields.emplace_back(value);
    });
    check(fields == byContract(line, import), "the fields are the contract's", line);

    if (line.find('"') != std::string_view::npos) return 0;
    // Without quotes the fields and the delimiters between them are the line itself.
    std::size_t at = 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        check(line.substr(at, fields[k].size()) == fields[k], "the fields rejoin to the line",
              line);
        at += fields[k].size();
        if (k + 1 == fields.size()) break;
        check(at < line.size() && import.delimiters[std::uint8_t(line[at])],
              "a delimiter separates two fields", line);
        ++at;
        while (import.mergeDelimiters && at < line.size() &&
               import.delimiters[std::uint8_t(line[at])])
            ++at;
    }
    check(at == line.size(), "the last field ends the line", line);
    return 0;
}
