/*
 * Turns the path picked or typed in a Qt directory dialog into a folder that exists on disk.
 * Pressing the accept button passes the path to EnsureFolder, which asks through a callback before
 * it creates anything. A refusal or an Error keeps the dialog open; otherwise the cleaned path is
 * stored and the dialog closes.
 */
#include "widgets/FolderChooser.h"

#include "framework/Errors.h"
#include "framework/SystemErrorText.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <filesystem>

namespace sdx {

QString FolderWithoutSeparator(const QString& path) {
    // For example "/a/b/../c/" gives "/a/c"; an empty path stays empty, which EnsureFolder relies
    // on to reject it.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

bool EnsureFolder(const QString& path, const AskYesNo& ask) {
    const QString folder = FolderWithoutSeparator(path);
    if (folder.isEmpty()) throw sdx::Error(QStringLiteral("Informe a pasta."));
    QFileInfo info(folder);
    if (info.exists()) {
        if (!info.isDir()) throw sdx::Error(QStringLiteral("\"%1\" não é uma pasta.").arg(folder));
        return true;
    }
    if (!ask(QStringLiteral("A pasta \"%1\" não existe. Deseja criá-la?").arg(folder)))
        return false;
    std::error_code error;
    // The error_code overload reports failure without throwing, so the caller meets only Error.
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
    // A new QFileInfo is needed because `info` may hold cached results from before the creation.
    // ENOTDIR supplies the reason when no error was reported but no folder is there.
    if (error || !QFileInfo(folder).isDir())
        throw sdx::Error(QStringLiteral("Não foi possível criar a pasta \"%1\": %2")
                             .arg(folder, SystemErrorText(error ? error.value() : ENOTDIR)));
    return true;
}

FolderChooser::FolderChooser(QWidget* parent, const QString& startFolder)
    : QFileDialog(parent, QStringLiteral("Selecione a pasta"),
                  startFolder.isEmpty() ? QDir::homePath() : startFolder) {
    // Qt's own dialog: the platform's one would refuse a folder that does not exist yet.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::LookIn, QStringLiteral("Examinar:"));
    setLabelText(QFileDialog::FileName, QStringLiteral("Pasta:"));
    setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    setLabelText(QFileDialog::Accept, QStringLiteral("Selecionar"));
    setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    ask = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    };
}

void FolderChooser::accept() {
    const QStringList files = selectedFiles();
    // With nothing selected, the directory being shown is the choice.
    const QString path = files.isEmpty() ? directory().absolutePath() : files.first();
    try {
        if (!EnsureFolder(path, ask)) return; // the user said no: stays open
    } catch (const Error& e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    chosen_ = FolderWithoutSeparator(path);
    // The base accept turns down a directory that does not exist, so it must come after
    // EnsureFolder.
    QFileDialog::accept();
}

std::optional<QString> FolderChooser::choose(QWidget* parent) {
    FolderChooser chooser(parent);
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    return chooser.chosenFolder();
}

} // namespace sdx
