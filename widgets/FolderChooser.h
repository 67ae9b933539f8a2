#pragma once
// Folder chooser that may create the folder: the user picks an existing folder or types the
// path of a new one; a missing folder is created after the user agreed.

#include <QFileDialog>

#include <functional>
#include <optional>

namespace sdx {

// Asks the user a yes/no question; true for yes.
using AskYesNo = std::function<bool(const QString& question)>;

// Makes sure `path` is a folder. An existing folder is accepted at once; for a missing one
// `ask` gets "A pasta \"...\" não existe. Deseja criá-la?" and on yes the folder is created
// (with its missing parents). True when the folder exists afterwards, false when the user
// said no. Raises Error when the path is a file or the folder cannot be created.
bool EnsureFolder(const QString& path, const AskYesNo& ask);

// A path as the chooser returns it: cleaned, without a trailing separator ("/" stays "/").
QString FolderWithoutSeparator(const QString& path);

class FolderChooser : public QFileDialog {
    Q_OBJECT
public:
    // Starts at `startFolder`, the home folder when empty.
    explicit FolderChooser(QWidget* parent = nullptr, const QString& startFolder = {});

    // The question about a missing folder; a message box unless replaced.
    AskYesNo ask;

    // The chosen folder after acceptance, without trailing separator.
    QString chosenFolder() const { return chosen_; }

    // Runs the chooser; the chosen folder, or nothing when cancelled.
    static std::optional<QString> choose(QWidget* parent);

public slots:
    void accept() override;

private:
    QString chosen_;
};

} // namespace sdx
