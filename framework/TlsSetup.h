#pragma once
// TLS of the connection to the application server, on both of its ends: the certificate and
// key files in PEM, the client's settings, and TLS failures as the user reads them (a
// Portuguese text first, Qt's own text after it in parentheses, as SystemErrorText words a
// system error).

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QString>

namespace sdx {

// How a client reaches the server over TLS (host INI, [server]).
struct TlsClientSettings {
    bool enabled = false;
    QString caFile;   // the CA that signed the server's certificate; empty: the system's CAs
    QString certFile; // this host's certificate, when the server asks for one
    QString keyFile;  // its key; its password, if any, only from SDX_TLS_KEY_PASSWORD
    QString name;     // the name the server's certificate must carry; empty: the host
};

// The bytes of a small file (PEM certificates, a key, revocation lists, the server's access
// file). Raises Error naming the file and `what` it is for when it cannot be read.
QByteArray readSmallFile(const QString& path, const QString& what);

// The certificates of a PEM file (a certificate, then its chain). Raises Error naming the
// file when it cannot be read or holds none; `what` says what the file is for ("o
// certificado do servidor").
QList<QSslCertificate> readCertificates(const QString& path, const QString& what);

// The private key of a PEM file, decrypted with `password` when it is encrypted. Raises
// Error naming the file when it cannot be read or holds no key that the password opens.
QSslKey readPrivateKey(const QString& path, const QString& what, const QByteArray& password);

// The environment variable that may hold the password of a key file: never a command-line
// argument, a setting or a log line.
inline constexpr const char* kTlsKeyPasswordVariable = "SDX_TLS_KEY_PASSWORD";

// The password of a key file, from that variable (empty when unset).
QByteArray tlsKeyPassword();

// The client's TLS configuration: TLS 1.2 or later, the server checked against the CA (or
// the system's), and this host's certificate when one is set. Raises Error naming the file.
QSslConfiguration clientTlsConfiguration(const TlsClientSettings& settings);

// One TLS failure for the user: "o certificado expirou (The certificate has expired)".
QString TlsErrorText(const QSslError& error);
// The failures of one handshake, each said once (Qt often finds one fault in several ways).
QString tlsErrorsText(const QList<QSslError>& errors);

} // namespace sdx
