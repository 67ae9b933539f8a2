#pragma once
// The worksheet part of the workbook, formatted by hand.
//
// The sheet XML of a large month is about 1.8 GB; formatting it is a third of the conversion's
// work. No XML or spreadsheet library writes it fast enough (printf-style writers such as
// libxlsxwriter's take four times as long, see bench/README.md), and the part has one fixed
// shape: rows of inline strings and numbers. So the rows are written here with literal copies,
// the row number formatted once per row, and escaping by a table of byte replacements.

#include "automation/FieldSplitter.h"
#include "automation/OpenTextSaveAsArgs.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace sdx::automation {

// Characters a cell holds at most.
inline constexpr std::size_t kCellMaxChars = 32767;

// A growing byte buffer written through a cursor: reserve() room, write, commit() the end.
class XmlBuffer {
public:
    // A cursor with room for at least `n` bytes.
    char* reserve(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(char* end) { size_ = std::size_t(end - data_.get()); }
    void append(std::string_view bytes);
    void clear() { size_ = 0; }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The sheet part up to the first row and after the last one.
std::string_view sheetXmlHead();
std::string_view sheetXmlTail();

// Formats the rows of a text file, one formatter per thread.
class SheetRowsFormatter {
public:
    explicit SheetRowsFormatter(const TextImport& import);

    // Appends to `out` the <row> elements of `lines`: whole lines, each ended by LF or CR LF
    // (the last one may have no end). The first line is sheet row `firstRow` and line
    // `firstLine` of the file (for the error texts). One cell per non-empty field: a number in a
    // general column when the field has the writer's number form, an inline string otherwise,
    // decoded from Windows-1252; a line without cells writes no row.
    //
    // Throws AutomationError with a text like "a linha 7, coluna 2 do arquivo "x.txt" passa de
    // 32.767 caracteres, o limite de uma célula" when a field is longer than a cell holds or a
    // line has more than kSheetMaxColumns fields.
    void formatRows(std::string_view lines, std::uint64_t firstRow, std::uint64_t firstLine,
                    XmlBuffer& out);

private:
    const TextImport& import_;
    FieldSplitter splitter_;
};

} // namespace sdx::automation
