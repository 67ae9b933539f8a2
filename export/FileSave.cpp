/*
 * Builds file contents in anonymous memory and saves files through a temporary name. A PendingSave
 * goes through one order: construction opens the file, write appends, startWriteBack may come
 * between writes, finish closes it and commitUnlessTaken renames it. The descriptor, the temporary
 * name and the committed flag tell the destructor what remains to be cleaned up after an exception
 * at any of these steps. syncFolderOf belongs after the renames, since a rename lasts through a
 * crash only once its folder is on disk.
 */
#include "export/FileSave.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace sdx {

FileBuffer::FileBuffer(std::size_t size) : size_(size) {
    // mmap refuses a length of zero, so an empty buffer keeps a null pointer, which the destructor
    // skips.
    if (size == 0) return;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw sdx::Error(QStringLiteral("Memória insuficiente para montar o arquivo de retorno "
                                        "(%1 bytes).")
                             .arg(qulonglong(size)));
    // Large pages cut the page faults of filling tens of megabytes to a few dozen; the system
    // may refuse, which only costs speed.
    ::madvise(p, size, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
}

FileBuffer::~FileBuffer() {
    if (data_) ::munmap(data_, size_);
}

namespace {

// Pieces of a few megabytes: the kernel takes them several times faster than one write of
// hundreds of megabytes.
constexpr std::size_t kWriteChunk = std::size_t(8) << 20;

} // namespace

PendingSave::PendingSave(const QString& path) : path_(path) {
    const QByteArray target = QFile::encodeName(path);
    // A name no one else uses; the mode lets the umask give the usual permissions.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ =
            target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        if (errno != EEXIST) break;
    }
    // Copied at once, since later calls may change errno.
    const int error = errno;
    temporary_.clear();
    fail(error);
}

PendingSave::~PendingSave() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.isEmpty()) ::unlink(temporary_.constData());
}

FileSaveError::FileSaveError(const QString& path, int systemError)
    : Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                .arg(path, QString::fromStdString(std::generic_category().message(systemError)))),
      systemError_(systemError) {}

void PendingSave::fail(int error) const { throw FileSaveError(path_, error); }

// The kernel may take less than it was offered, so the loop advances by what it took; 20 MiB taken
// in full goes as 8, 8 and 4.
void PendingSave::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, std::min(size, kWriteChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written_ += n;
        data += n;
        size -= std::size_t(n);
    }
}

void PendingSave::startWriteBack() {
    // Besides saving a call, this avoids a length of zero, which sync_file_range reads as "to the
    // end of the file".
    if (written_ == sentToDisk_) return;
    if (::sync_file_range(fd_, sentToDisk_, written_ - sentToDisk_, SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != ENOSYS && errno != EINVAL && errno != ESPIPE && errno != EOPNOTSUPP)
        fail(errno);
    sentToDisk_ = written_;
}

void PendingSave::finish(bool durable) {
    if (durable && ::fsync(fd_) != 0) fail(errno);
    const int fd = fd_;
    // Cleared before closing: Linux releases the descriptor even when close reports an error, and
    // a second close in the destructor could hit a file opened meanwhile by another thread.
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
}

bool PendingSave::commitUnlessTaken(const QString& path) {
    // Set first, so that errors name the new path. After false the temporary file is still there
    // and another name can be tried.
    path_ = path;
    const QByteArray target = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0) {
        committed_ = true;
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) fail(errno);
    // A file system without the no-replace rename.
    if (QFileInfo::exists(path)) return false;
    if (::rename(temporary_.constData(), target.constData()) != 0) fail(errno);
    committed_ = true;
    return true;
}

void syncFolderOf(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    const qsizetype slash = path.lastIndexOf('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : path.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace sdx
