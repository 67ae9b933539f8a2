#pragma once
// How a text file is read into a sheet: the checked form of OpenTextArgs.

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace sdx::automation {

struct TextImport {
    enum class ColumnType : std::uint8_t { General, Text };

    QString path;
    unsigned skipLines = 0;             // lines before the first row (StartRow - 1)
    std::array<bool, 256> delimiters{}; // indexed by the Windows-1252 byte
    bool mergeDelimiters = false;
    std::vector<ColumnType> columnTypes; // index 0 = first column; beyond the end: General

    ColumnType typeOf(std::size_t column) const {
        return column < columnTypes.size() ? columnTypes[column] : ColumnType::General;
    }
};

} // namespace sdx::automation
