/*
 * Makes a fixed set of random row patterns once, then serves any row number by taking it modulo
 * the number of patterns. Each pattern holds a field as file text, as UTF-8 and, for number
 * fields, as a double, so the text file and the in-memory writer get equal values. Only the last
 * field is computed per row.
 */
#include "SyntheticRows.h"

#include "framework/Cp1252.h"

#include <QString>

#include <cstdio>
#include <random>

namespace sdx::automation::bench {

namespace {

bool isNumberField(std::size_t f) {
    for (std::size_t n : kNumberFields)
        if (n == f) return true;
    return false;
}

// Names with the accented letters of real data (é, ç, ã in Windows-1252).
std::string text(std::mt19937& rng, std::size_t width) {
    static const char* const kWords[] = {"Jos\xE9",      "Silva",  "Lanchonete", "Cantina",
                                         "Servi\xE7os",  "S\xE3o", "Paulo",      "Centro",
                                         "Almoxarifado", "Caf\xE9"};
    std::string s;
    while (s.size() < width) {
        if (!s.empty()) s += ' ';
        s += kWords[rng() % std::size(kWords)];
    }
    // Cuts off up to a third, then pads back with spaces: at width 30, 20 to 30 characters remain
    // before the padding.
    s.resize(width - rng() % (width / 3 + 1), ' ');
    s.resize(width, ' ');
    return s;
}

// The writer's number form: zero-filled to the width, "," and two decimals.
std::string writerNumber(long long cents, std::size_t width) {
    // The sign is printed apart because dividing would lose it: -5 cents is 0 whole units, yet
    // must give "-0,05".
    char digits[32];
    std::snprintf(digits, sizeof digits, "%s%lld,%02lld", cents < 0 ? "-" : "",
                  (cents < 0 ? -cents : cents) / 100, (cents < 0 ? -cents : cents) % 100);
    std::string s(digits);
    // The text must not exceed `width`, or the unsigned subtraction wraps. 123456 cents at width
    // 10 gives "0001234,56".
    return std::string(width - s.size(), '0') + s;
}

} // namespace

SyntheticRows::SyntheticRows(std::size_t distinct) : patterns_(distinct) {
    std::mt19937 rng(7); // a fixed start: every run writes the same rows
    for (Pattern& p : patterns_) {
        for (std::size_t f = 0; f < kFields; ++f) {
            const std::size_t w = kWidths[f];
            if (isNumberField(f)) {
                // From 0 to 1999999 cents, with about one in twenty shifted to between -3000000
                // and -1000001; the longest form, "-30000,00", fits the width of 10.
                const long long cents =
                    (long long)(rng() % 2000000) - (rng() % 20 == 0 ? 3000000 : 0);
                p.text[f] = writerNumber(cents, w);
                p.numbers[f] = double(cents) / 100.0;
            } else if (w <= 4) {
                char code[8];
                std::snprintf(code, sizeof code, "%0*u", int(w), unsigned(rng() % 100));
                p.text[f] = code;
            } else {
                p.text[f] = text(rng, w);
            }
            for (const char c : p.text[f])
                p.utf8[f] +=
                    QString(QChar(char16_t(sdx::cp1252::toUnicode(std::uint8_t(c))))).toStdString();
        }
    }
}

// With 997 patterns, row 997 reads pattern 0 again. The reference lasts as long as this object,
// and there must be at least one pattern.
const std::string& SyntheticRows::textField(std::size_t row, std::size_t f) const {
    return patterns_[row % patterns_.size()].text[f];
}

const std::string& SyntheticRows::utf8Field(std::size_t row, std::size_t f) const {
    return patterns_[row % patterns_.size()].utf8[f];
}

double SyntheticRows::number(std::size_t row, std::size_t f) const {
    return patterns_[row % patterns_.size()].numbers[f];
}

// Counts from 1, zero-filled to nine digits: row 0 gives "000000001".
std::string SyntheticRows::counter(std::size_t row) {
    char s[16];
    std::snprintf(s, sizeof s, "%0*zu", int(kWidths[kCounterField]), row + 1);
    return s;
}

void SyntheticRows::appendLine(std::string& out, std::size_t row) const {
    for (std::size_t f = 0; f < kFields; ++f) {
        out += f == kCounterField ? counter(row) : textField(row, f);
        out += ';';
    }
    out += "\r\n";
}

} // namespace sdx::automation::bench
