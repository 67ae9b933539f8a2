#pragma once
// Reads a written workbook back through openpyxl, a reader independent of libxlsxwriter.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace sdx::automation::test {

struct SheetContents {
    QStringList sheets;
    // Rows of the first sheet from row 1; each cell "s:<text>", "n:<number>" or "" (no cell).
    std::vector<std::vector<std::string>> rows;
};

// Throws std::runtime_error with the reader's output when it fails.
SheetContents readWorkbook(const QString& path);

} // namespace sdx::automation::test
