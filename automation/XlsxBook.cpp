#include "automation/XlsxBook.h"

#include "automation/AutomationError.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace sdx::automation {

namespace {

QString lxwText(lxw_error error) { return QString::fromUtf8(lxw_strerror(error)); }
QString systemText(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

} // namespace

XlsxBook::XlsxBook(const PendingFile& file, const QString& sheetName)
    : finalPath_(file.finalPath()), folder_(QFile::decodeName(file.nativeFolder())) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // Next to the target rather than in /tmp, which may be a small memory-backed file system;
    // the space is needed there anyway.
    options.tmpdir = const_cast<char*>(file.nativeFolder().constData());
    workbook_ = workbook_new_opt(file.nativeTempPath().constData(), &options);
    if (!workbook_) fail(QStringLiteral("o libxlsxwriter não criou a pasta de trabalho"));
    try {
        addSheet(sheetName);
    } catch (...) {
        abandon();
        throw;
    }
}

XlsxBook::~XlsxBook() { abandon(); }

void XlsxBook::addSheet(const QString& sheetName) {
    const QByteArray name = sheetName.toUtf8();
    if (const lxw_error e = workbook_validate_sheet_name(workbook_, name.constData()))
        fail(QStringLiteral("nome de planilha \"%1\" recusado (%2)").arg(sheetName, lxwText(e)));
    sheet_ = workbook_add_worksheet(workbook_, name.constData());
    if (!sheet_)
        fail(QStringLiteral("o libxlsxwriter não criou a planilha nem seu arquivo temporário na "
                            "pasta \"%1\"")
                 .arg(folder_));
}

void XlsxBook::abandon() {
    if (!workbook_) return;
    // lxw_workbook_free() leaves the row data file open; close it so that neither the
    // descriptor nor its disk space outlive a failed save.
    if (sheet_ && sheet_->optimize_tmpfile) {
        std::fclose(sheet_->optimize_tmpfile);
        sheet_->optimize_tmpfile = nullptr;
        sheet_->file = nullptr;
    }
    lxw_workbook_free(workbook_);
    workbook_ = nullptr;
}

// libxlsxwriter ignores write errors on this file, so a full disk would give a silently cut
// sheet. Flushing first makes a pending failing write happen now, with its errno.
void XlsxBook::checkRows() const {
    std::FILE* rows = sheet_->optimize_tmpfile;
    errno = 0;
    const bool flushFailed = std::fflush(rows) != 0;
    const int error = errno;
    if (flushFailed || std::ferror(rows))
        fail(QStringLiteral("erro ao gravar os dados das linhas no arquivo temporário: %1")
                 .arg(error ? systemText(error) : QStringLiteral("erro de escrita")));
}

std::uint64_t XlsxBook::finishRows() {
    // A second call from workbook_close() finds nothing left to write.
    lxw_worksheet_write_single_row(sheet_);
    checkRows();
    const long size = std::ftell(sheet_->optimize_tmpfile);
    if (size < 0) fail(QStringLiteral("erro no arquivo temporário: %1").arg(systemText(errno)));
    return std::uint64_t(size);
}

XlsxBook::Extent XlsxBook::extent() const {
    Extent e;
    e.empty = sheet_->dim_rowmin == LXW_ROW_MAX;
    if (!e.empty) {
        e.firstRow = sheet_->dim_rowmin;
        e.lastRow = sheet_->dim_rowmax;
        e.firstColumn = sheet_->dim_colmin;
        e.lastColumn = sheet_->dim_colmax;
    }
    return e;
}

void XlsxBook::close() {
    lxw_workbook* w = workbook_;
    workbook_ = nullptr; // workbook_close() frees it, failing or not
    if (const lxw_error e = workbook_close(w))
        fail(QStringLiteral("erro ao fechar a pasta de trabalho (%1)").arg(lxwText(e)));
}

void XlsxBook::fail(const QString& why) const {
    throw AutomationError(
        QStringLiteral("Não foi possível gravar a planilha \"%1\": %2.").arg(finalPath_, why));
}

} // namespace sdx::automation
