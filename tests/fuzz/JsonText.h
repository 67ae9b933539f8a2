#pragma once
// The harnesses' yardstick for what is JSON and what is not: simdjson's DOM parser, which
// reads a whole text strictly (UTF-8, escapes, numbers, structure, nothing after the value;
// it refuses lone surrogate escapes, numbers beyond a double or a 64-bit integer and nesting
// deeper than 1024 levels), and its on-demand parser for the members' text as written.

#include <string>
#include <string_view>
#include <vector>

namespace sdx::fuzz {

struct JsonMember {
    std::string key;        // unescaped, in UTF-8
    std::string_view value; // the value's text as written, without blanks around it
    std::string text;       // a string value, unescaped; empty for any other value
};

struct JsonText {
    bool valid = false;
    char top = 0;                    // the first byte of the value: '{', '[', '"', a digit...
    std::vector<JsonMember> members; // the top-level object's, in order (duplicates kept)

    // The last member named `key` (the one a reader that keeps the last duplicate sees).
    const JsonMember* last(std::string_view key) const;
};

// Reads one whole JSON text: blanks around the value are allowed, nothing else. The members'
// values are views into `text`.
JsonText readJson(std::string_view text);

// A JSON number without fraction or exponent.
bool isIntegerLiteral(std::string_view text);

} // namespace sdx::fuzz
