/*
 * Converts through a table built at compile time, so that a byte above ASCII costs one lookup and
 * one append; other bytes are copied as they are, except NUL, which is written as an escape.
 */
#include "automation/Cp1252Utf8.h"

#include "framework/Cp1252.h"

#include <array>
#include <cstdint>

namespace sdx::automation {

namespace {

struct Utf8Char {
    std::uint8_t size = 0;
    std::array<char, 3> bytes{};
};

// Every byte of the code page maps to at most three UTF-8 bytes (the BMP suffices).
constexpr std::array<Utf8Char, 256> makeTable() {
    std::array<Utf8Char, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        // Byte 0x80 is U+20AC and becomes E2 82 AC; byte 0xE9 is U+00E9 and becomes C3 A9.
        const char32_t cp = sdx::cp1252::toUnicode(std::uint8_t(b));
        Utf8Char& u = table[b];
        if (cp < 0x80) {
            u.size = 1;
            u.bytes[0] = char(cp);
        } else if (cp < 0x800) {
            u.size = 2;
            u.bytes[0] = char(0xC0 | (cp >> 6));
            u.bytes[1] = char(0x80 | (cp & 0x3F));
        } else {
            u.size = 3;
            u.bytes[0] = char(0xE0 | (cp >> 12));
            u.bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
            u.bytes[2] = char(0x80 | (cp & 0x3F));
        }
    }
    return table;
}

constexpr std::array<Utf8Char, 256> kUtf8 = makeTable();

} // namespace

void appendCp1252AsUtf8(std::string& out, std::string_view cp1252) {
    for (const char c : cp1252) {
        // char may be signed; without the cast 0xE9 would be negative and miss the test that leads
        // to the table.
        const auto byte = std::uint8_t(c);
        if (byte >= 0x80) {
            const Utf8Char& u = kUtf8[byte];
            out.append(u.bytes.data(), u.size);
        } else if (byte == 0) {
            out.append("_x0000_");
        } else {
            out.push_back(c);
        }
    }
}

} // namespace sdx::automation
