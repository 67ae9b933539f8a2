/*
 * Works out how many bytes a whole sheet must have and compares that with the sheet entry in the
 * finished workbook. The caller supplies the bytes of row data; frameBytes() measures the rest on
 * a small workbook of the same extent. Both sizes are read through the temporary path, so the
 * workbook must be closed but not yet committed when the check runs.
 */
#include "automation/SheetCheck.h"

#include "automation/AutomationError.h"
#include "automation/ZipEntrySize.h"

#include <QLocale>
#include <utility>

namespace sdx::automation {

namespace {

constexpr std::string_view kSheetEntry = "xl/worksheets/sheet1.xml";

std::uint64_t sheetEntrySize(const PendingFile& file) {
    const auto size = zipEntrySize(file.nativeTempPath(), kSheetEntry);
    if (!size)
        throw AutomationError(
            QStringLiteral("Não foi possível gravar a planilha \"%1\": a pasta de "
                           "trabalho saiu sem a planilha.")
                .arg(file.finalPath()));
    return *size;
}

// Bytes of XML around the row data in a sheet of `extent`: a workbook with cells only at the
// extent's corners, written next to the target and then removed.
std::uint64_t frameBytes(const PendingFile& written, const XlsxBook::Extent& extent) {
    // A second temporary file with its own random suffix. It is never committed, so its destructor
    // removes it, also when a step below throws; declared before the book, it is destroyed after
    // it.
    PendingFile file(written.finalPath());
    XlsxBook book(file, QStringLiteral("Planilha1"));
    if (!extent.empty) {
        // Two cells fix the extent: rows 0 to 999 and columns 0 to 4 need only A1 and E1000.
        for (const auto& [row, column] : {std::pair(extent.firstRow, extent.firstColumn),
                                          std::pair(extent.lastRow, extent.lastColumn)})
            if (const lxw_error e = worksheet_write_string(book.sheet(), row, column, "x", nullptr))
                book.fail(QStringLiteral("erro ao conferir a planilha (%1)")
                              .arg(QString::fromUtf8(lxw_strerror(e))));
    }
    // The corner cells are row data too, so their bytes come off: an entry of 900 bytes with 120
    // in rows leaves a frame of 780.
    const std::uint64_t rows = book.finishRows();
    book.close();
    return sheetEntrySize(file) - rows;
}

} // namespace

void checkSheetComplete(const PendingFile& written, const XlsxBook::Extent& extent,
                        std::uint64_t rowBytes) {
    const std::uint64_t expected = rowBytes + frameBytes(written, extent);
    const std::uint64_t got = sheetEntrySize(written);
    // Only missing bytes count as an error; an equal or larger entry passes.
    if (got < expected) {
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        throw AutomationError(
            QStringLiteral("Não foi possível gravar a planilha \"%1\": ela saiu "
                           "incompleta do libxlsxwriter (%2 de %3 bytes); falta "
                           "espaço em disco?")
                .arg(written.finalPath(), br.toString(got), br.toString(expected)));
    }
}

} // namespace sdx::automation
