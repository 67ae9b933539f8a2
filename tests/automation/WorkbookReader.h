#pragma once
// Reads a written workbook back through openpyxl, a reader independent of the writer, and
// through minizip's reader for the raw sheet XML.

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

// The uncompressed bytes of the zip entry `name`; minizip checks its CRC-32 while reading.
// Throws std::runtime_error when the entry is missing or does not read back whole.
std::string zipEntry(const QString& path, const char* name);

// What Python's zipfile.testzip() says: empty when every entry reads back with its CRC.
QString zipTestFailure(const QString& path);

} // namespace sdx::automation::test
