#pragma once
// Blocks of memory for files being built, and the atomic save: a file is written to a
// temporary file beside its final name and renamed to that name only when complete, so
// readers see the older file or the new one, never a part.

#include "framework/Errors.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <sys/types.h>

namespace sdx {

// One contiguous block of memory for a file or a part of one, taken straight from the system.
class FileBuffer {
public:
    // Raises Error when the memory cannot be had. The bytes are not initialised.
    explicit FileBuffer(std::size_t size);
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    char* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_;
};

// What PendingSave raises: "Não foi possível gravar o arquivo <path>: <system's text>", with
// the system's error number, so that a caller that knows the file by another name can say so.
class FileSaveError : public Error {
public:
    FileSaveError(const QString& path, int systemError);
    int systemError() const { return systemError_; }

private:
    int systemError_;
};

// A file being saved: a new temporary file beside its final name, written with the system
// calls themselves (every write, the write-back, the fsync and the close are checked), which
// becomes the final file only by commit(). Until then, and after any failure, nothing but the
// temporary file exists, and it is removed when the object goes. Every failure raises
// FileSaveError naming path().
class PendingSave {
public:
    // Creates the temporary file beside `path`: in its folder, named after it. `path` need not
    // be the final name (commitUnlessTaken gives that).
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

    const QString& path() const { return path_; }

private:
    [[noreturn]] void fail(int error) const;

    QString path_; // the final name, for messages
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
