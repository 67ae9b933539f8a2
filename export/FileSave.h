#pragma once
// Whole files in memory and their atomic save: a file is built in one block of memory, written
// to a temporary file beside its final name and renamed to that name only when complete, so
// readers see the older file or the new one, never a part.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace sdx {

// One contiguous block of memory for a whole file, taken straight from the system.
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

// A file being saved: a new temporary file beside its final name, written with the system
// calls themselves (every write, the fsync and the close are checked), which becomes the
// final file only by commit(). Until then, and after any failure, nothing but the temporary
// file exists, and it is removed when the object goes.
//
// Every failure raises Error: "Não foi possível gravar o arquivo <path>: <system's text>".
class PendingSave {
public:
    // Creates the temporary file beside `path`.
    explicit PendingSave(const QString& path);
    ~PendingSave();
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;

    void write(const char* data, std::size_t size);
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
    bool committed_ = false;
};

// Makes the renames into the folder of `file` durable; a failure is not reported (the files
// are in place already).
void syncFolderOf(const QString& file);

} // namespace sdx
