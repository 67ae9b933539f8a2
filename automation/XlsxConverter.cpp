#include "automation/XlsxConverter.h"

#include "automation/AutomationError.h"
#include "automation/Cp1252Utf8.h"
#include "automation/FieldSplitter.h"
#include "automation/GeneralNumber.h"
#include "automation/LineReader.h"
#include "automation/PendingFile.h"
#include "automation/SheetCheck.h"
#include "automation/SheetName.h"
#include "automation/XlsxBook.h"

#include <QLocale>
#include <algorithm>

namespace sdx::automation {

namespace {

// How often the row data file is checked for write errors while streaming, so that a full
// disk stops a long conversion early.
constexpr unsigned kCheckEveryRows = 4096;

QString count(unsigned long long n) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

} // namespace

void convertTextToXlsx(const TextImport& source, const QString& target, unsigned maxRows) {
    maxRows = std::min(maxRows, kSheetMaxRows);
    LineReader reader(source.path);
    PendingFile file(target);
    XlsxBook book(file, sheetNameFor(source.path));
    lxw_worksheet* sheet = book.sheet();

    FieldSplitter splitter(source);
    std::string utf8;
    lxw_row_t row = 0;
    const auto check = [&](lxw_error e, std::size_t column) {
        if (e)
            book.fail(QStringLiteral("erro na linha %1, coluna %2 do arquivo \"%3\" (%4)")
                          .arg(reader.lineNumber())
                          .arg(column + 1)
                          .arg(source.path, QString::fromUtf8(lxw_strerror(e))));
    };
    const auto writeCell = [&](std::size_t column, std::string_view value) {
        if (value.empty()) return;
        if (column >= kSheetMaxColumns)
            book.fail(QStringLiteral("a linha %1 do arquivo \"%2\" tem mais de %3 colunas")
                          .arg(reader.lineNumber())
                          .arg(source.path, count(kSheetMaxColumns)));
        const auto col = lxw_col_t(column);
        if (source.typeOf(column) == TextImport::ColumnType::General) {
            if (const auto number = parseGeneralNumber(value)) {
                check(worksheet_write_number(sheet, row, col, *number, nullptr), column);
                return;
            }
        }
        utf8.clear();
        appendCp1252AsUtf8(utf8, value);
        check(worksheet_write_string(sheet, row, col, utf8.c_str(), nullptr), column);
    };

    std::string_view line;
    while (reader.next(line)) {
        if (reader.lineNumber() <= source.skipLines) continue;
        if (row >= maxRows)
            throw AutomationError(
                QStringLiteral("O arquivo \"%1\" tem mais de %2 linhas, o limite de uma planilha; "
                               "a planilha \"%3\" não foi gravada.")
                    .arg(source.path, count(maxRows), file.finalPath()));
        splitter.forEachField(line, writeCell);
        ++row;
        if (row % kCheckEveryRows == 0) book.checkRows();
    }

    const std::uint64_t rowBytes = book.finishRows();
    const XlsxBook::Extent extent = book.extent();
    book.close();
    checkSheetComplete(file, extent, rowBytes);
    file.commit();
}

} // namespace sdx::automation
