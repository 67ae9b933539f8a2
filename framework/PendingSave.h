#pragma once
// The atomic save of every file the system writes for the user: a file is written to a
// temporary file beside its final name and renamed to that name only when complete, so readers
// see the older file or the new one, never a part, and a failed save leaves nothing behind.

#include "framework/Errors.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <sys/types.h>

namespace sdx {

// "Não foi possível gravar o arquivo "<path>": <why>", the one text of a failed save.
QString fileSaveMessage(const QString& path, const QString& why);

// What PendingSave raises: fileSaveMessage with the system's error (see SystemErrorText), and
// that error's number, so that a caller that knows the file by another name can say so.
class FileSaveError : public Error {
public:
    FileSaveError(const QString& path, int systemError);
    int systemError() const { return systemError_; }

private:
    int systemError_;
};

// A file being saved: a new hidden temporary file in the folder of its final name, written
// with the system calls themselves (every write, the write-back, the fsync and the close are
// checked), which becomes the final file only by a commit. Until then, and after any failure,
// nothing but the temporary file exists, and it is removed when the object goes. Every failure
// raises FileSaveError naming path(), the name the user will look for.
class PendingSave {
public:
    // Creates the temporary file beside `path` (in its folder, so the rename stays on one file
    // system), with the permissions a new file normally gets. `path` need not be the final name
    // yet (commitUnlessTaken gives that).
    explicit PendingSave(const QString& path);
    ~PendingSave();
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;

    void write(const char* data, std::size_t size);
    // Starts writing to disk what was written since the last call, without waiting for it, so
    // that the final fsync waits only for the tail. Where the file system cannot do that, does
    // nothing: the fsync still makes the file durable.
    void startWriteBack();
    // Closes the file; `durable` flushes it to disk first (a file that is only read once more
    // and then deleted need not be).
    void finish(bool durable);

    // Renames the finished file to `path` (any name in the same folder) unless a file of that
    // name exists: false then, and nothing changed. Where the file system cannot refuse an
    // existing name in the rename itself, the name is looked up just before.
    bool commitUnlessTaken(const QString& path);
    // Renames the finished file over path(), replacing an older file of that name in one step.
    void commitReplacing();

    // The name the file is saved under, for messages.
    const QString& path() const { return path_; }
    // For a writer that writes through its own calls (a zip library): the temporary file's
    // name and its open descriptor, valid until finish(). Its failures it reports with fail().
    const QByteArray& temporaryPath() const { return temporary_; }
    int descriptor() const { return fd_; }
    [[noreturn]] void fail(int error) const;

private:
    QString path_;
    QByteArray temporary_;
    int fd_ = -1;
    off_t written_ = 0;
    off_t sentToDisk_ = 0;
    bool committed_ = false;
};

// Makes the renames into the folder of `file` durable; a failure is not reported (the files
// are in place already).
void syncFolderOf(const QString& file);

} // namespace sdx
