#pragma once
// Windows-1252, the code page of the return files: one byte per character.
// Header-only so that every piece (writer, spreadsheet converter, tests) shares one table.

#include <array>
#include <cstdint>

namespace sdx::cp1252 {

// Code points of the bytes 0x80..0x9F; 0 marks the five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D). Every other byte equals its Latin-1 code point.
inline constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Unicode code point of a byte; U+FFFD for the undefined ones.
constexpr char32_t toUnicode(std::uint8_t byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    char16_t u = kHigh[byte - 0x80];
    return u ? char32_t(u) : char32_t(0xFFFD);
}

// The byte of a code point, or '?' when the code page has no such character.
constexpr char fromUnicode(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] && kHigh[i] == cp) return char(0x80 + i);
    return '?';
}

} // namespace sdx::cp1252
