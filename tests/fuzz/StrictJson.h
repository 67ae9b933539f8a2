#pragma once
// A strict reader of JSON text (RFC 8259 in UTF-8), the harnesses' yardstick for what is
// JSON and what is not. It shares no code with the scanners it judges; it walks with a
// stack of its own, so no nesting depth overflows it.

#include <string>
#include <string_view>
#include <vector>

namespace sdx::fuzz {

struct JsonMember {
    std::string key;        // unescaped, in UTF-8
    std::string_view value; // the value's text as written, without blanks around it
};

struct JsonText {
    bool valid = false;
    char top = 0;                    // the first byte of the value: '{', '[', '"', a digit...
    std::vector<JsonMember> members; // the top-level object's, in order (duplicates kept)
    std::size_t depth = 0;           // the deepest nesting of objects and arrays
    // No string holds a lone surrogate escape ("\ud800"): the grammar allows one, but the
    // text is then no Unicode, and readers may refuse it.
    bool unicode = true;

    // The last member named `key` (the one a reader that keeps the last duplicate sees).
    const JsonMember* last(std::string_view key) const;
};

// Reads one whole JSON text: blanks around the value are allowed, nothing else.
JsonText readJson(std::string_view text);

// The value of a valid JSON string literal (quotes included), in UTF-8; a lone surrogate
// escape reads as U+FFFD and makes *unicode false (the grammar allows it, but the text is
// no Unicode, and readers may refuse it).
std::string unescape(std::string_view literal, bool* unicode = nullptr);

// A JSON number without fraction or exponent.
bool isIntegerLiteral(std::string_view text);

} // namespace sdx::fuzz
