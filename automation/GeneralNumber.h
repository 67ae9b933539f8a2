#pragma once
// Recognises the numbers the text writer puts into general columns.

#include <cstddef>
#include <optional>
#include <string_view>

namespace sdx::automation {

// The value of `text` when it has the writer's number form: a fill of "0" characters, an
// optional "-", digits, "," and exactly two decimals ("0000012,50" = 12.5, ",50" = 0.5,
// "00000-3,75" = -3.75, "-0000,50" = -0.5). Anything else (blanks, a dot, one or three
// decimals, a name) is not a number: nullopt. Negative zero is returned as 0.
std::optional<double> parseGeneralNumber(std::string_view text);

// Writes the same number as the shortest plain decimal ("12.5", "0.5", "-3.75", "100", "0") to
// `out`, which must hold text.size() + 2 bytes, and returns its length; 0 when `text` is not in
// the number form. Reading the result back gives exactly parseGeneralNumber's value.
std::size_t formatGeneralNumber(std::string_view text, char* out);

} // namespace sdx::automation
