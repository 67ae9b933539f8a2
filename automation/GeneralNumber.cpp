#include "automation/GeneralNumber.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace sdx::automation {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to 15 significant digits the value n/100 is computed exactly from an integer n and one
// correctly rounded division; longer numbers go through from_chars, which is also exact.
constexpr std::size_t kFastDigits = 15;

// A number of more digits than a double's range would read back as infinity: kept as text.
constexpr std::size_t kMaxIntegerDigits = 300;

struct NumberParts {
    bool negative = false;
    std::string_view integer; // without leading zeros; empty for 0
    char tenths = '0', hundredths = '0';
};

std::optional<NumberParts> split(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '0') ++i;
    NumberParts parts;
    if (i < text.size() && text[i] == '-') {
        parts.negative = true;
        ++i;
    }
    const std::size_t intBegin = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (text.size() - i != 3 || text[i] != ',' || !isDigit(text[i + 1]) || !isDigit(text[i + 2]))
        return std::nullopt;
    std::size_t significant = intBegin;
    while (significant < i && text[significant] == '0') ++significant;
    parts.integer = text.substr(significant, i - significant);
    if (parts.integer.size() > kMaxIntegerDigits) return std::nullopt;
    parts.tenths = text[i + 1];
    parts.hundredths = text[i + 2];
    if (parts.integer.empty() && parts.tenths == '0' && parts.hundredths == '0')
        parts.negative = false;
    return parts;
}

} // namespace

std::optional<double> parseGeneralNumber(std::string_view text) {
    const auto parts = split(text);
    if (!parts) return std::nullopt;
    double value = 0;
    if (parts->integer.size() + 2 <= kFastDigits) {
        std::int64_t n = 0;
        for (const char c : parts->integer) n = n * 10 + (c - '0');
        n = n * 100 + (parts->tenths - '0') * 10 + (parts->hundredths - '0');
        value = double(n) / 100.0;
    } else {
        std::string plain(parts->integer);
        plain += '.';
        plain += parts->tenths;
        plain += parts->hundredths;
        std::from_chars(plain.data(), plain.data() + plain.size(), value);
    }
    return parts->negative ? -value : value;
}

std::size_t formatGeneralNumber(std::string_view text, char* out) {
    const auto parts = split(text);
    if (!parts) return 0;
    char* p = out;
    if (parts->negative) *p++ = '-';
    if (parts->integer.empty()) {
        *p++ = '0';
    } else {
        std::memcpy(p, parts->integer.data(), parts->integer.size());
        p += parts->integer.size();
    }
    if (parts->tenths != '0' || parts->hundredths != '0') {
        *p++ = '.';
        *p++ = parts->tenths;
        if (parts->hundredths != '0') *p++ = parts->hundredths;
    }
    return std::size_t(p - out);
}

} // namespace sdx::automation
