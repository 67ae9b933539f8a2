/*
 * Reserves a temporary file beside the target, lets other code fill it by path, and renames it
 * over the target on request. No descriptor stays open in between: the constructor creates and
 * closes the file, and commit() reopens it by name. Writers must flush their own buffers before
 * commit(), because fsync covers only what the kernel already has. Without a successful commit()
 * the destructor unlinks the file.
 */
#include "automation/PendingFile.h"

#include "automation/AutomationError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace sdx::automation {

namespace {

QString systemText(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

QString randomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < 8; ++i)
        s += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
    return s;
}

} // namespace

PendingFile::PendingFile(const QString& finalPath) {
    const QFileInfo info(finalPath);
    finalPath_ = info.absoluteFilePath();
    for (int attempt = 0;; ++attempt) {
        // The first 60 UTF-16 units take at most 180 bytes in UTF-8 and the rest of the pattern
        // adds 14, so a long target name stays below the usual 255-byte limit.
        tempPath_ = QStringLiteral("%1/.%2.%3.tmp")
                        .arg(info.absolutePath(), info.fileName().left(60), randomSuffix());
        nativeTemp_ = QFile::encodeName(tempPath_);
        // O_EXCL makes a taken name fail with EEXIST instead of opening that file; the loop then
        // draws another suffix, 17 tries in all.
        const int fd =
            ::open(nativeTemp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != EEXIST || attempt == 16)
            throw AutomationError(
                QStringLiteral("Não foi possível criar um arquivo na pasta de \"%1\": %2.")
                    .arg(finalPath_, systemText(errno)));
    }
}

PendingFile::~PendingFile() {
    if (!committed_) ::unlink(nativeTemp_.constData());
}

void PendingFile::commit() {
    // Flush first, rename second: otherwise a crash could leave the final name on data that never
    // reached the disk.
    const int fd = ::open(nativeTemp_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw AutomationError(
            QStringLiteral("Não foi possível gravar em disco o arquivo \"%1\": %2.")
                .arg(tempPath_, systemText(error)));
    }
    ::close(fd);
    if (std::rename(nativeTemp_.constData(), QFile::encodeName(finalPath_).constData()) != 0)
        throw AutomationError(QStringLiteral("Não foi possível substituir \"%1\": %2.")
                                  .arg(finalPath_, systemText(errno)));
    committed_ = true;
}

} // namespace sdx::automation
