#include "automation/GeneralNumber.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace sdx::automation {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to 15 significant digits the value n/100 is computed exactly from an integer n and one
// correctly rounded division; longer numbers go through from_chars, which is also exact.
constexpr std::size_t kFastDigits = 15;

} // namespace

std::optional<double> parseGeneralNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '0') ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    const std::size_t intBegin = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const std::string_view intDigits = text.substr(intBegin, i - intBegin);
    if (text.size() - i != 3 || text[i] != ',' || !isDigit(text[i + 1]) || !isDigit(text[i + 2]))
        return std::nullopt;
    const std::string_view decimals = text.substr(i + 1, 2);

    double value = 0;
    if (intDigits.size() + 2 <= kFastDigits) {
        std::int64_t n = 0;
        for (const char c : intDigits) n = n * 10 + (c - '0');
        n = n * 100 + (decimals[0] - '0') * 10 + (decimals[1] - '0');
        value = double(n) / 100.0;
    } else {
        std::string plain(intDigits);
        plain += '.';
        plain += decimals;
        std::from_chars(plain.data(), plain.data() + plain.size(), value);
    }
    if (negative && value != 0) value = -value;
    return value;
}

} // namespace sdx::automation
