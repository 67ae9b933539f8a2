// The spreadsheet writer: the text files, imported into the spreadsheet program with fixed
// column types and saved as workbooks; the text files are deleted on every path.

#include "screen/TfrmArqPadraoRetorno.h"

#include "automation/Application.h"
#include "export/ReturnFileLayout.h"
#include "export/ReturnFileNames.h"
#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "framework/SystemErrorText.h"
#include "framework/TNetConnection.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>

#include <cerrno>
#include <span>
#include <unistd.h>

namespace {

namespace xl = sdx::automation;

// Column types of a return file, one per field of its layout: the layout's number fields
// (quantity, unit value, total) are general, every code, name, date and the period are text.
std::vector<xl::FieldInfoEntry> fieldInfo(std::span<const sdx::ReturnField> layout) {
    std::vector<xl::FieldInfoEntry> info;
    for (const sdx::ReturnField& field : layout)
        info.push_back({int(info.size()) + 1, field.kind == sdx::ReturnFieldKind::Number
                                                  ? xl::xlGeneralFormat
                                                  : xl::xlTextFormat});
    return info;
}

// Every other argument keeps the value the argument structures already hold.
xl::OpenTextArgs openTextArgs(const QString& path, std::span<const sdx::ReturnField> layout) {
    xl::OpenTextArgs a;
    a.Filename = path;
    a.FieldInfo = fieldInfo(layout);
    return a;
}

xl::SaveAsArgs saveAsArgs(const QString& fileName) {
    xl::SaveAsArgs a;
    a.FileName = fileName;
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
        QString failed;
        int error = 0;
        for (QString* path : {&detailed, &summary}) {
            if (!path->isEmpty() && ::unlink(QFile::encodeName(*path).constData()) != 0 &&
                failed.isEmpty()) {
                error = errno;
                failed = *path;
            }
            path->clear();
        }
        if (failed.isEmpty()) return;
        sdx::DeactiveShowAvi();
        sdx::MensErro(sdx::SystemFailureText(
                          QStringLiteral("As planilhas foram gravadas, mas não foi possível apagar "
                                         "o arquivo de texto intermediário \"%1\"")
                              .arg(failed),
                          error),
                      true);
    }
};

} // namespace

void TfrmArqPadraoRetorno::GeraPlanExcel() {
    // Made outside the protected part: a failure here is the run's, with no message of ours.
    xl::ConversionOptions conversion;
    if (sdx::CurrentHost().smallWorkbooks) conversion.compression = xl::Compression::Small;
    xl::Application excel(qApp, ExcelBackend ? ExcelBackend : xl::xlsxBackendFactory(conversion));
    TextFilesRemover textFiles;
    auto workbookName = [this](const QString& prefix) {
        return sdx::unusedReturnFileName(
            edtDiretorio->text(), prefix, sdx::kWorkbookExtension,
            [this] { return Clock ? Clock() : QDateTime::currentDateTime(); });
    };
    // The workbooks this run saved, taken away again when the user cancels.
    QStringList saved;
    auto convert = [&](const QString& text, std::span<const sdx::ReturnField> layout,
                       const QString& prefix, const QString& step) {
        showStep(step);
        excel.SetProgress([this](std::uint64_t done, std::uint64_t total) {
            stepProgress(qint64(done), qint64(total));
        });
        excel.Workbooks().OpenText(openTextArgs(text, layout));
        const QString name = workbookName(prefix);
        excel.ActiveWorkbook().SaveAs(saveAsArgs(name));
        saved << name;
        excel.Disconnect();
        excel.Quit();
    };
    try {
        // Read once by the conversion and deleted: not flushed to disk.
        QStringList paths = writeTextFiles(false);
        textFiles.detailed = paths.value(0);
        textFiles.summary = paths.value(1);

        convert(textFiles.detailed, sdx::return_layout::kDetailedFields, sdx::kDetailedPrefix,
                QStringLiteral("Convertendo em planilha o arquivo detalhado"));
        convert(textFiles.summary, sdx::return_layout::kSummaryFields, sdx::kSummaryPrefix,
                QStringLiteral("Convertendo em planilha o arquivo sintético"));
    } catch (const sdx::EAbort&) {
        throw;
    } catch (const sdx::ECancelled&) {
        // A cancelled run leaves no file of its own; the names were free, so nothing older
        // goes with them.
        for (const QString& name : saved) QFile::remove(name);
        throw;
    } catch (const std::exception& e) {
        // The wait indicator goes first, so it is not left painted over the message; the
        // text files go afterwards.
        sdx::DeactiveShowAvi();
        sdx::MensErro(sdx::errorText(e), true);
    }
    textFiles.removeNow();
}
