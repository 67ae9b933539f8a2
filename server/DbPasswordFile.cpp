/*
 * Finds the database password in a given file or, without one, in the service's credentials
 * directory, and reads it with raw descriptor calls so that a failure still has its errno for the
 * message. A path that was given goes straight to the read, so a missing file throws; a missing
 * credential only gives an empty optional.
 */
#include "server/DbPasswordFile.h"

#include "framework/Errors.h"
#include "framework/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sdx::server {

namespace {

QString readPasswordFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QByteArray bytes;
    int error = fd < 0 ? errno : 0;
    char buffer[4096];
    while (fd >= 0 && !error) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    if (fd >= 0) ::close(fd);
    if (error)
        throw sdx::Error(QStringLiteral("Não foi possível ler a senha do banco em %1: %2.")
                             .arg(path, SystemErrorText(error)));
    // One LF goes, then one CR: "abc\r\n" gives "abc", while "abc\n\n" keeps one line break.
    if (bytes.endsWith('\n')) bytes.chop(1);
    if (bytes.endsWith('\r')) bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

std::optional<QString> readDbPassword(const QString& passwordFile) {
    if (!passwordFile.isEmpty()) return readPasswordFile(passwordFile);
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (credentials.isEmpty()) return std::nullopt;
    const QString credential = credentials + QStringLiteral("/db-password");
    if (!QFileInfo::exists(credential)) return std::nullopt;
    return readPasswordFile(credential);
}

} // namespace sdx::server
