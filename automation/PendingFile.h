#pragma once
// Atomic replacement of a file: written under a temporary name in the same folder, renamed over
// the final name only when complete.

#include <QByteArray>
#include <QString>

namespace sdx::automation {

class PendingFile {
public:
    // Creates an empty temporary file next to `finalPath` (so the rename stays on one file
    // system), with the permissions a new file normally gets. Throws AutomationError with the
    // system's text when the folder does not take it.
    explicit PendingFile(const QString& finalPath);
    // Removes the temporary file unless commit() succeeded.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const QString& finalPath() const { return finalPath_; }
    const QString& tempPath() const { return tempPath_; }
    const QByteArray& nativeTempPath() const { return nativeTemp_; }

    // Flushes the temporary file to disk and renames it over the final name, replacing an
    // older file in one step. Throws AutomationError when either fails; the older file is then
    // untouched.
    void commit();

private:
    QString finalPath_;
    QString tempPath_;
    QByteArray nativeTemp_;
    bool committed_ = false;
};

} // namespace sdx::automation
