// The number form of general columns (GeneralNumber): a text is a number exactly when it has
// the writer's form, its value is the decimal's nearest double, and the shortest decimal
// written for it fits the room promised and reads back as the same value.

#include "FuzzCheck.h"

#include "automation/GeneralNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace sdx::fuzz;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The writer's form read plainly: zeros, an optional "-", digits, ",", two digits. The
// decimal's value, as strtod reads it; nothing for any other text or for more integer digits
// than a double holds (300 significant ones).
std::optional<double> byForm(std::string_view text) {
    std::size_t i = text.find_first_not_of('0');
    if (i == std::string_view::npos) return std::nullopt;
    const bool negative = text[i] == '-';
    if (negative) ++i;
    std::string decimal = negative ? "-" : "";
    const std::size_t comma = text.find(',', i);
    if (comma == std::string_view::npos || text.size() != comma + 3) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (k != comma && !isDigit(text[k])) return std::nullopt;
    const std::string_view integer = text.substr(i, comma - i);
    const std::size_t significant = integer.find_first_not_of('0');
    if (significant != std::string_view::npos && integer.size() - significant > 300)
        return std::nullopt;
    decimal +=
        std::string(integer.empty() ? "0" : integer) + "." + std::string(text.substr(comma + 1));
    const double value = std::strtod(decimal.c_str(), nullptr);
    return value == 0 ? 0.0 : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = text(data, size);
    const std::optional<double> parsed = sdx::automation::parseGeneralNumber(input);
    const std::optional<double> want = byForm(input);
    check(parsed.has_value() == want.has_value(), "a number exactly in the writer's form", input);
    // Exactly the room the header promises, so that a byte more is an overflow.
    const auto out = std::make_unique<char[]>(size + 2);
    const std::size_t written = sdx::automation::formatGeneralNumber(input, out.get());
    check((written != 0) == parsed.has_value(), "formatted exactly when recognised", input);
    if (!parsed) return 0;
    check(*parsed == *want && !std::signbit(*parsed) == !std::signbit(*want),
          "the value is the decimal's nearest double", input);
    const std::string_view formatted(out.get(), written);
    double back = 0;
    const auto [end, error] =
        std::from_chars(formatted.data(), formatted.data() + formatted.size(), back);
    check(error == std::errc() && end == formatted.data() + formatted.size() && back == *parsed,
          "the formatted number reads back as the value", formatted);
    check(!formatted.starts_with("-0") || formatted.starts_with("-0."),
          "no negative zero and no leading zeros", formatted);
    const std::size_t dot = formatted.find('.');
    check(dot == std::string_view::npos || !formatted.ends_with('0'),
          "no trailing zeros after the decimal point", formatted);
    const std::size_t digitsFrom = formatted.starts_with('-') ? 1 : 0;
    check(formatted[digitsFrom] != '0' || formatted.size() == digitsFrom + 1 ||
              formatted[digitsFrom + 1] == '.',
          "no leading zeros", formatted);
    return 0;
}
