#pragma once
// Splits one delimited line into its fields, honouring the double quote as text qualifier.

#include "automation/OpenTextSaveAsArgs.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sdx::automation {

class FieldSplitter {
public:
    explicit FieldSplitter(const TextImport& import)
        : delimiters_(import.delimiters), merge_(import.mergeDelimiters) {}

    // Calls sink(column, value) for every field of `line` in order, column 0 first, empty
    // fields included (the empty remainder after a final delimiter is one). A field that begins
    // with '"' runs to the closing '"': delimiters inside do not split, '""' is one '"', the
    // quotes are dropped and text after the closing quote up to the next delimiter is kept; an
    // unclosed quote runs to the end of the line. With merging on, a run of delimiters counts as
    // one. `value` is valid only during the call.
    template <class Sink> void forEachField(std::string_view line, Sink&& sink);

private:
    bool isDelimiter(char c) const { return delimiters_[std::uint8_t(c)]; }
    std::size_t fieldEnd(std::string_view line, std::size_t from) const {
        while (from < line.size() && !isDelimiter(line[from])) ++from;
        return from;
    }
    // Reads the quoted field opening at line[at] into unquoted_; returns where it stops.
    std::size_t unquote(std::string_view line, std::size_t at);

    std::array<bool, 256> delimiters_;
    bool merge_;
    std::string unquoted_;
};

template <class Sink> void FieldSplitter::forEachField(std::string_view line, Sink&& sink) {
    std::size_t column = 0;
    std::size_t i = 0;
    for (;;) {
        if (i < line.size() && line[i] == '"') {
            i = unquote(line, i);
            sink(column, std::string_view(unquoted_));
        } else {
            const std::size_t end = fieldEnd(line, i);
            sink(column, line.substr(i, end - i));
            i = end;
        }
        if (i >= line.size()) return;
        ++i; // the delimiter
        if (merge_)
            while (i < line.size() && isDelimiter(line[i])) ++i;
        ++column;
    }
}

} // namespace sdx::automation
