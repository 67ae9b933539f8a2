#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <memory>
#include <optional>

class QSslSocket;
class QTcpServer;

namespace sdx::server {

class RequestLog;

// The TLS side of the server's port, from the command line.
struct TlsOptions {
    QString certFile;     // --tls-cert: PEM, the server's certificate (then its chain)
    QString keyFile;      // --tls-key: PEM; its password only from SDX_TLS_KEY_PASSWORD
    QString clientCaFile; // --tls-client-ca: a client certificate of this CA is required
    QString crlFile;      // --tls-crl: revoked client certificates
    bool enabled() const { return !certFile.isEmpty(); }
    bool clientCertificates() const { return !clientCaFile.isEmpty(); }
};

// The common name of a certificate: the identity of a client.
QString identityOf(const QSslCertificate& certificate);

// The TLS of the listening port: the server's certificate and key, TLS 1.2 or later, and,
// with a client CA, a client certificate of that CA required during the handshake. A client
// that fails the handshake (no certificate, another CA's, expired or not yet valid, or no TLS
// at all) is logged once with the reason and never becomes a connection. Qt checks no
// revocation lists: a handshake's peer chain is checked against the CRL with libcrypto before
// the connection reads anything. Lives in the server's thread.
class TlsGate : public QObject {
public:
    // Reads the files; throws sdx::Error with a Portuguese text naming the file.
    TlsGate(const TlsOptions& options, RequestLog& log, QObject* parent = nullptr);
    ~TlsGate() override;

    // A listener whose pending connections have finished the handshake.
    std::unique_ptr<QTcpServer> makeListener();

    // A connection that finished the handshake: its identity ("" without client
    // certificates), or nothing when its certificate is revoked (logged; `refusal` then says
    // so to the client, which the caller tells before it closes).
    std::optional<QString> admit(QSslSocket& socket, const QString& peer, QString& refusal) const;

    // Reads the CRL again (SIGHUP). Throws sdx::Error and keeps the old list on a bad file.
    void reloadRevocations();

private:
    void refused(QSslSocket* socket, const QString& reason) const;

    struct Revocations;
    TlsOptions options_;
    RequestLog& log_;
    QSslConfiguration configuration_;
    std::shared_ptr<const Revocations> revocations_;
};

} // namespace sdx::server
