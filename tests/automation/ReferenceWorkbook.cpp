/*
 * Builds a workbook cell by cell from a text file, for comparison with the streaming writer's. The
 * file is read whole and cut into lines; FieldSplitter cuts each line, and each field becomes a
 * number or a string cell. Because splitting and number parsing are shared with the layer, a
 * comparison checks how cells are written, not how fields are found.
 */
#include "ReferenceWorkbook.h"

#include "TestFiles.h"
#include "automation/FieldSplitter.h"
#include "automation/GeneralNumber.h"
#include "framework/Cp1252.h"

#include <stdexcept>
#include <xlsxwriter.h>

namespace sdx::automation::test {

void writeReferenceWorkbook(const TextImport& import, const QString& target) {
    const QByteArray text = readBytes(import.path);
    lxw_workbook* book = workbook_new(QFile::encodeName(target).constData());
    if (!book) throw std::runtime_error("workbook_new failed");
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    FieldSplitter splitter(import);
    lxw_error error = LXW_NO_ERROR;
    lxw_row_t row = 0;
    std::uint64_t line = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) end = text.size();
        qsizetype stop = end;
        // For "0001;\r\n" end is 6 and stop is 5. The test against at keeps an empty line from
        // looking at the byte before it.
        if (stop > at && text[stop - 1] == '\r') --stop;
        if (++line > import.skipLines) {
            splitter.forEachField(
                std::string_view(text.constData() + at, std::size_t(stop - at)),
                [&](std::size_t column, std::string_view value) {
                    // The splitter cannot be stopped from here, so after an error the remaining
                    // fields are passed over and the first error is kept.
                    if (value.empty() || error) return;
                    const auto col = lxw_col_t(column);
                    if (import.typeOf(column) == TextImport::ColumnType::General)
                        if (const auto number = parseGeneralNumber(value)) {
                            error = worksheet_write_number(sheet, row, col, *number, nullptr);
                            return;
                        }
                    QString decoded;
                    for (const char c : value)
                        decoded += QChar(char16_t(cp1252::toUnicode(std::uint8_t(c))));
                    error = worksheet_write_string(sheet, row, col, decoded.toUtf8().constData(),
                                                   nullptr);
                });
            ++row;
        }
        at = end + 1;
    }
    // Closed even after a cell error, since closing also frees the book.
    const lxw_error closed = workbook_close(book);
    if (error || closed)
        throw std::runtime_error(std::string("libxlsxwriter: ") +
                                 lxw_strerror(error ? error : closed));
}

} // namespace sdx::automation::test
