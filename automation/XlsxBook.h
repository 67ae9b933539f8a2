#pragma once
// A one-sheet libxlsxwriter workbook in constant-memory mode with every call's result checked,
// including the write errors libxlsxwriter itself ignores.

#include "automation/PendingFile.h"

#include <QString>
#include <cstdint>
#include <xlsxwriter.h>

namespace sdx::automation {

class XlsxBook {
public:
    // The cells' bounding box; `empty` when no cell was written.
    struct Extent {
        bool empty = true;
        lxw_row_t firstRow = 0, lastRow = 0;
        lxw_col_t firstColumn = 0, lastColumn = 0;
    };

    // Starts a workbook at file.tempPath() with one sheet named `sheetName`; libxlsxwriter's
    // temporary files go to the same folder. Failures name file.finalPath().
    XlsxBook(const PendingFile& file, const QString& sheetName);
    // Frees a workbook that was not closed, with its temporary files.
    ~XlsxBook();
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    lxw_worksheet* sheet() const { return sheet_; }

    // Throws when writing the row data file has failed so far.
    void checkRows() const;
    // Writes out the last row, which libxlsxwriter holds back until the next one starts,
    // checks the row data and returns its size in bytes.
    std::uint64_t finishRows();
    Extent extent() const;
    // workbook_close(). Throws with libxlsxwriter's text.
    void close();

    // Throws "Não foi possível gravar a planilha <final name>: <why>."
    [[noreturn]] void fail(const QString& why) const;

private:
    void addSheet(const QString& sheetName);
    void abandon();

    QString finalPath_;
    QString folder_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
};

} // namespace sdx::automation
