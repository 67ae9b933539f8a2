/*
 * Saves a file under a temporary name and gives it its final one by a rename. The order is
 * construction, write() with startWriteBack() in between as wanted, finish(), then one of the two
 * commits; syncFolderOf() can follow to make the rename itself durable. Until committed_ is set,
 * the destructor removes the temporary file, whichever step failed.
 */
#include "framework/PendingSave.h"

#include "framework/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sdx {

namespace {

// Pieces of a few megabytes: the kernel takes them several times faster than one write of
// hundreds of megabytes.
constexpr std::size_t kWriteChunk = std::size_t(8) << 20;

// Enough tries that a clash of random names never ends a save.
constexpr int kNameTries = 100;

QByteArray randomSuffix() {
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

QString fileSaveMessage(const QString& path, const QString& why) {
    return QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(path, why);
}

FileSaveError::FileSaveError(const QString& path, int systemError)
    : Error(fileSaveMessage(path, SystemErrorText(systemError))), systemError_(systemError) {}

PendingSave::PendingSave(const QString& path) : path_(path) {
    // "/d/a.xlsx" gives "/d/.a.xlsx.<suffix>.tmp". The cut at 60 characters keeps a long name
    // within the usual limit of 255 bytes: at most 180 bytes in UTF-8, plus 19 for the dots, the
    // suffix and "tmp".
    const QFileInfo info(path);
    // Hidden, so that a user looking into the folder during a run sees only finished files.
    const QByteArray stem =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName().left(60));
    // The mode lets the umask give the usual permissions.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        temporary_ = stem + '.' + randomSuffix() + ".tmp";
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        // O_EXCL refuses a name that exists instead of opening that file; only this clash is worth
        // another name.
        if (errno != EEXIST) break;
    }
    // Kept at once, since later calls may change errno.
    const int error = errno;
    temporary_.clear();
    fail(error);
}

PendingSave::~PendingSave() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.isEmpty()) ::unlink(temporary_.constData());
}

void PendingSave::fail(int error) const { throw FileSaveError(path_, error); }

void PendingSave::write(const char* data, std::size_t size) {
    while (size > 0) {
        // The system may take less than it was offered, so the loop advances by what was written:
        // 20 MiB go as 8, 8 and 4 when each piece is taken whole.
        const ssize_t n = ::write(fd_, data, std::min(size, kWriteChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        // No progress without an error would repeat forever, so it counts as a full disk.
        if (n == 0) fail(ENOSPC);
        written_ += n;
        data += n;
        size -= std::size_t(n);
    }
}

void PendingSave::startWriteBack() {
    // A length of 0 would mean "to the end of the file" to sync_file_range. Only write() advances
    // written_, so bytes written through descriptor() are not counted here.
    if (written_ == sentToDisk_) return;
    if (::sync_file_range(fd_, sentToDisk_, written_ - sentToDisk_, SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != ENOSYS && errno != EINVAL && errno != ESPIPE && errno != EOPNOTSUPP)
        fail(errno);
    sentToDisk_ = written_;
}

void PendingSave::finish(bool durable) {
    if (durable && ::fsync(fd_) != 0) fail(errno);
    const int fd = fd_;
    // Forgotten before the close, because Linux releases the descriptor even when close reports an
    // error; a second close in the destructor could hit a file opened since under the same number.
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
}

bool PendingSave::commitUnlessTaken(const QString& path) {
    // Set before the rename, so that a failure names the file the caller asked for.
    path_ = path;
    const QByteArray target = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0) {
        committed_ = true;
        return true;
    }
    // The temporary file stays, so the caller can try another name.
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) fail(errno);
    // A file system without the no-replace rename.
    if (QFileInfo::exists(path)) return false;
    if (::rename(temporary_.constData(), target.constData()) != 0) fail(errno);
    committed_ = true;
    return true;
}

void PendingSave::commitReplacing() {
    if (::rename(temporary_.constData(), QFile::encodeName(path_).constData()) != 0) fail(errno);
    // The temporary name is gone now, and the destructor must not unlink it.
    committed_ = true;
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
