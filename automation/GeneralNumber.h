#pragma once
// Recognises the numbers the text writer puts into general columns.

#include <optional>
#include <string_view>

namespace sdx::automation {

// The value of `text` when it has the writer's number form: a fill of "0" characters, an
// optional "-", digits, "," and exactly two decimals ("0000012,50" = 12.5, ",50" = 0.5,
// "00000-3,75" = -3.75, "-0000,50" = -0.5). Anything else (blanks, a dot, one or three
// decimals, a name) is not a number: nullopt. Negative zero is returned as 0.
std::optional<double> parseGeneralNumber(std::string_view text);

} // namespace sdx::automation
