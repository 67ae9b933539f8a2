// The spreadsheet writer: the text files, imported into the spreadsheet program with fixed
// column types and saved as workbooks; the text files are deleted on every path.

#include "screen/TfrmArqPadraoRetorno.h"

#include "automation/Application.h"
#include "export/ReturnFileNames.h"
#include "framework/Dialogs.h"
#include "framework/Errors.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>

#include <algorithm>

namespace {

namespace xl = sdx::automation;

// Column types of the detailed and the summary file, one per field: the values (quantity,
// unit value, total) are general, every code, name, number, date and the period are text.
std::vector<xl::FieldInfoEntry> fieldInfo(std::initializer_list<int> generalColumns, int count) {
    std::vector<xl::FieldInfoEntry> info;
    for (int column = 1; column <= count; ++column) {
        bool general =
            std::find(generalColumns.begin(), generalColumns.end(), column) != generalColumns.end();
        info.push_back({column, general ? xl::xlGeneralFormat : xl::xlTextFormat});
    }
    return info;
}

xl::OpenTextArgs openTextArgs(const QString& path, std::vector<xl::FieldInfoEntry> info) {
    xl::OpenTextArgs a;
    a.Filename = path;
    a.Origin = std::nullopt;
    a.StartRow = 1;
    a.DataType = xl::xlDelimited;
    a.TextQualifier = xl::xlTextQualifierDoubleQuote;
    a.ConsecutiveDelimiter = false;
    a.Tab = true;
    a.Semicolon = true;
    a.Comma = false;
    a.Space = false;
    a.Other = false;
    a.OtherChar = std::nullopt;
    a.FieldInfo = std::move(info);
    a.TextVisualLayout = std::nullopt;
    a.Lcid = 0;
    return a;
}

xl::SaveAsArgs saveAsArgs(const QString& fileName) {
    xl::SaveAsArgs a;
    a.FileName = fileName;
    a.FileFormat = xl::xlOpenXMLWorkbook;
    a.AccessMode = 0;
    a.Lcid = 0;
    return a;
}

// Deletes the run's text files when it goes out of scope, whatever ended the writer.
struct TextFilesRemover {
    QString detailed, summary;
    ~TextFilesRemover() {
        if (!detailed.isEmpty()) QFile::remove(detailed);
        if (!summary.isEmpty()) QFile::remove(summary);
    }
    // Deletes them now; a text file that stays is reported: the run does not end as a
    // success with an intermediate file left in the folder.
    void removeNow() {
        QStringList left;
        for (QString* path : {&detailed, &summary}) {
            QFile file(*path);
            if (!path->isEmpty() && !file.remove())
                left << QStringLiteral("%1 (%2)").arg(*path, file.errorString());
            path->clear();
        }
        if (left.isEmpty()) return;
        sdx::DeactiveShowAvi();
        sdx::MensErro(QStringLiteral("As planilhas foram gravadas, mas não foi possível apagar o "
                                     "arquivo de texto intermediário: %1.")
                          .arg(left.join(QStringLiteral(", "))),
                      true);
    }
};

} // namespace

void TfrmArqPadraoRetorno::GeraPlanExcel() {
    // Made outside the protected part: a failure here is the run's, with no message of ours.
    xl::Application excel(qApp, ExcelBackend ? ExcelBackend : xl::xlsxBackendFactory());
    TextFilesRemover textFiles;
    auto workbookName = [this](const QString& prefix) {
        return sdx::unusedReturnFileName(
            edtDiretorio->text(), prefix, sdx::kWorkbookExtension,
            [this] { return Clock ? Clock() : QDateTime::currentDateTime(); });
    };
    try {
        // Read once by the conversion and deleted: not flushed to disk.
        QStringList paths = writeTextFiles(false);
        textFiles.detailed = paths.value(0);
        textFiles.summary = paths.value(1);

        excel.Workbooks().OpenText(openTextArgs(textFiles.detailed, fieldInfo({13, 14, 15}, 22)));
        excel.ActiveWorkbook().SaveAs(saveAsArgs(workbookName(sdx::kDetailedPrefix)));
        excel.Disconnect();
        excel.Quit();

        excel.Workbooks().OpenText(openTextArgs(textFiles.summary, fieldInfo({11, 12}, 15)));
        excel.ActiveWorkbook().SaveAs(saveAsArgs(workbookName(sdx::kSummaryPrefix)));
        excel.Disconnect();
        excel.Quit();
    } catch (const sdx::EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // The wait indicator goes first, so it is not left painted over the message; the
        // text files go afterwards.
        sdx::DeactiveShowAvi();
        sdx::MensErro(sdx::errorText(e), true);
    }
    textFiles.removeNow();
}
