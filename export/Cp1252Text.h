#pragma once
// Fixed-width Windows-1252 text for the return files: one byte per character.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sdx {

// Writes exactly `width` bytes at `out`: the UTF-8 text in Windows-1252, left-aligned,
// filled with blanks, cut after `width` characters (TamFixo on the encoded text).
// The text is taken in NFC first, so a letter written as base + combining mark is one
// byte; a character the code page lacks becomes one "?", and a control character
// (U+0000–U+001F, U+007F–U+009F) one blank, so a line stays one line whatever the text holds;
// a ";" becomes "," and a '"' becomes "'", so that a reader that splits the line at its ";"
// (the workbook conversion) finds every field in its column. Any other printable ASCII text is
// copied as it is.
void writeFixedCp1252(char* out, std::string_view utf8, std::size_t width);

// The same for one column of many rows: remembers the fields of recent non-ASCII texts, so
// that a name repeated on many lines is converted once. Not for use by several threads.
class FixedCp1252Column {
public:
    explicit FixedCp1252Column(std::size_t width);
    std::size_t width() const { return width_; }
    void write(char* out, std::string_view utf8);

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::string key; // the UTF-8 text whose field the slot holds; empty: none
    };
    static constexpr std::size_t kSlots = 4096; // a power of two
    std::size_t width_;
    std::vector<Slot> slots_;
    std::vector<char> fields_; // kSlots fields of width_ bytes
};

// The whole text in Windows-1252 after NFC, "?" for what the code page lacks, a blank for a
// control character, "," for ";" and "'" for '"'.
QByteArray toCp1252(const QString& text);

} // namespace sdx
