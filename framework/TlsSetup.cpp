/*
 * Builds the TLS configuration that connectSocket gives its socket, and turns Qt's TLS errors into
 * Portuguese text for the user. The certificate and key readers share one bounded file reader and
 * raise Error naming the file, so a bad setting ends the connection attempt before any socket is
 * made. Later, if the handshake reports problems, the error list is condensed into one line for
 * the failure message. Nothing is cached: each new connection reads the files again.
 */
#include "framework/TlsSetup.h"

#include "framework/Errors.h"
#include "framework/SystemErrorText.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sdx {

QByteArray readSmallFile(const QString& path, const QString& what) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // Kept in a variable because the close below may overwrite errno before the message is made.
    int error = fd < 0 ? errno : 0;
    QByteArray bytes;
    char buffer[4096];
    while (fd >= 0 && !error) {
        // A read interrupted by a signal (EINTR) leaves error at 0, so the loop simply reads
        // again; a return of 0 is the end of the file.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) bytes.append(buffer, n);
        else if (n == 0) break;
        else if (errno != EINTR) error = errno;
        // Tested after each chunk, so at most 16 MiB plus 4096 bytes are ever held.
        if (bytes.size() > 16 * 1024 * 1024) break; // no PEM file of ours is that large
    }
    if (fd >= 0) ::close(fd);
    if (error)
        throw Error(SystemFailureText(
            QStringLiteral("Não foi possível ler %1 (%2)").arg(what, path), error));
    return bytes;
}

// Keeps the file's order, which matters for a chain: Qt expects the host's own certificate first,
// then its issuers. The result is never empty.
QList<QSslCertificate> readCertificates(const QString& path, const QString& what) {
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(readSmallFile(path, what), QSsl::Pem);
    if (certificates.isEmpty() || certificates.first().isNull())
        throw Error(
            QStringLiteral("O arquivo %1 (%2) não contém um certificado PEM.").arg(path, what));
    return certificates;
}

QSslKey readPrivateKey(const QString& path, const QString& what, const QByteArray& password) {
    const QByteArray pem = readSmallFile(path, what);
    // QSslKey must be told the algorithm, so each is tried until one yields a key; a wrong
    // password fails them all and ends in the second message below.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey, password);
        if (!key.isNull()) return key;
    }
    throw Error(
        password.isEmpty() && pem.contains("ENCRYPTED")
            ? QStringLiteral("A chave %1 (%2) é protegida por senha: informe a senha na variável "
                             "de ambiente %3.")
                  .arg(path, what, QLatin1String(kTlsKeyPasswordVariable))
            : QStringLiteral("O arquivo %1 (%2) não contém uma chave privada PEM que se possa "
                             "abrir (senha errada ou formato desconhecido).")
                  .arg(path, what));
}

QByteArray tlsKeyPassword() { return qgetenv(kTlsKeyPasswordVariable); }

// With caFile empty the default configuration's authorities stay in force; with it set, they are
// replaced, not extended. With certFile empty no certificate is offered and keyFile is not read.
QSslConfiguration clientTlsConfiguration(const TlsClientSettings& settings) {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2OrLater);
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.caFile.isEmpty())
        c.setCaCertificates(
            readCertificates(settings.caFile, QStringLiteral("a autoridade certificadora")));
    if (!settings.certFile.isEmpty()) {
        c.setLocalCertificateChain(
            readCertificates(settings.certFile, QStringLiteral("o certificado deste computador")));
        if (settings.keyFile.isEmpty())
            throw Error(QStringLiteral("O certificado %1 precisa da sua chave: informe key= em "
                                       "[server].")
                            .arg(settings.certFile));
        c.setPrivateKey(readPrivateKey(settings.keyFile, QStringLiteral("a chave deste computador"),
                                       tlsKeyPassword()));
    }
    return c;
}

QString tlsErrorsText(const QList<QSslError>& errors) {
    QStringList texts;
    QStringList said;
    for (const QSslError& e : errors) {
        const QString text = TlsErrorText(e);
        // Compares only the part before " (", which TlsErrorText always writes. A self-signed
        // certificate and an unknown issuer, for example, share one Portuguese text, so only the
        // first is listed, with its own Qt detail.
        const QString portuguese = text.left(text.indexOf(QStringLiteral(" (")));
        if (said.contains(portuguese)) continue;
        said << portuguese;
        texts << text;
    }
    return texts.join(QStringLiteral("; "));
}

QString TlsErrorText(const QSslError& error) {
    QString text;
    switch (error.error()) {
    case QSslError::CertificateExpired: text = QStringLiteral("o certificado expirou"); break;
    case QSslError::CertificateNotYetValid:
        text = QStringLiteral("o certificado ainda não é válido");
        break;
    case QSslError::CertificateRevoked: text = QStringLiteral("o certificado foi revogado"); break;
    case QSslError::NoPeerCertificate:
        text = QStringLiteral("nenhum certificado foi apresentado");
        break;
    case QSslError::HostNameMismatch:
        text = QStringLiteral("o certificado não é do nome ou endereço pedido");
        break;
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateSignatureFailed:
        text = QStringLiteral("o certificado não é de uma autoridade certificadora confiável");
        break;
    case QSslError::InvalidPurpose:
        text = QStringLiteral("o certificado não serve para este uso");
        break;
    default: text = QStringLiteral("o certificado foi recusado"); break;
    }
    return QStringLiteral("%1 (%2)").arg(text, error.errorString());
}

} // namespace sdx
