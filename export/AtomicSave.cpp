#include "export/AtomicSave.h"

#include "framework/Errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace sdx {

// Written with the system calls themselves: every write, the fsync and the close are checked,
// so no failure can let a partial file be renamed over the final name.

namespace {

[[noreturn]] void raiseSaveError(const QString& path, int error) {
    throw sdx::Error(
        QStringLiteral("Não foi possível gravar o arquivo %1: %2")
            .arg(path, QString::fromStdString(std::generic_category().message(error))));
}

// Creates a new file beside `target` with a name no one else uses; the mode lets the umask
// give the usual permissions. Returns the descriptor, or -1 with errno set.
int createTemporary(const QByteArray& target, QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Pieces of a few megabytes: the kernel takes them several times faster than one write of
// hundreds of megabytes.
constexpr std::size_t kWriteChunk = std::size_t(8) << 20;

// Writes the pieces in turn, sending each to the disk as soon as it is written and waiting
// for the one before it: the disk works while the next piece is copied, so the final fsync
// finds little left to do, and dirty pages stay few. Errors of the write-behind are not
// looked at here; the fsync reports them.
bool writeAll(int fd, const char* data, std::size_t size) {
    off_t offset = 0;
    off_t previous = -1;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, kWriteChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        ::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
        if (previous >= 0)
            ::sync_file_range(fd, previous, offset - previous,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER);
        previous = offset;
        offset += n;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Makes the rename itself durable; the file is in place already, so a failure here is not
// reported.
void syncFolderOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : file.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void saveFileAtomically(const QString& path, const char* data, std::size_t size) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) raiseSaveError(path, errno);

    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        raiseSaveError(path, error);
    }
    syncFolderOf(target);
}

} // namespace sdx
