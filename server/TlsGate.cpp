/*
 * Builds one TLS configuration from the certificate, key and CA files, hands it to the listener it
 * creates, and decides which finished handshakes may become connections. Handshake failures reach
 * refused(), which logs them; a finished handshake goes through admit(), which checks the peer's
 * chain against a libcrypto store holding the client CA and the CRLs. That store is built
 * separately from Qt's configuration and replaced whole on a reload, so later admissions use the
 * new list while the listener stays as it is.
 */
#include "server/TlsGate.h"

#include "server/RequestLog.h"

#include "framework/Errors.h"
#include "framework/TlsSetup.h"

#include <QFileInfo>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace sdx::server {

namespace {

// The free function is a template argument, so the deleter holds no data and each pointer type
// below has its release function fixed at compile time.
template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Frees the certificates along with the stack, so whatever is pushed must be owned by the stack:
// admit() releases its pointers into it.
void freeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), freeX509Stack>>;

// Gives null when libcrypto cannot parse the DER, so callers test the result. d2i_X509 advances
// the pointer it is given, hence the separate variable for the bytes.
X509Ptr toX509(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &bytes, long(der.size())));
}

// Empty for a null certificate, which lets refused() leave the phrase out of its log line.
QString describeCertificate(const QSslCertificate& certificate) {
    if (certificate.isNull()) return QString();
    return QStringLiteral("certificado CN=%1").arg(identityOf(certificate));
}

// The server's key must be the one of its certificate, or every handshake would fail.
void checkKeyMatches(const QSslCertificate& certificate, const QSslKey& key,
                     const QString& keyFile) {
    const QByteArray der = key.toDer();
    if (der.isEmpty()) return; // a key Qt cannot export: the handshake will tell
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // The key's algorithm is detected from the DER itself. If either side fails to parse, the
    // comparison is skipped and nothing is thrown here.
    KeyPtr pkey(d2i_AutoPrivateKey(nullptr, &bytes, long(der.size())));
    X509Ptr x509 = toX509(certificate);
    if (pkey && x509 && X509_check_private_key(x509.get(), pkey.get()) != 1)
        throw sdx::Error(QStringLiteral("A chave %1 (--tls-key) não é a do certificado do "
                                        "servidor (--tls-cert).")
                             .arg(keyFile));
}

} // namespace

// With several common names the first one counts; with none the identity is an empty string.
QString identityOf(const QSslCertificate& certificate) {
    const QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QString() : names.first();
}

// The client CA's certificates and the revocation lists, for libcrypto's check.
struct TlsGate::Revocations {
    // The store keeps its own references to what is added, and freeing it drops them all.
    X509_STORE* store = X509_STORE_new();
    ~Revocations() { X509_STORE_free(store); }
};

TlsGate::TlsGate(const TlsOptions& options, RequestLog& log, QObject* parent)
    : QObject(parent), options_(options), log_(log) {
    configuration_ = QSslConfiguration::defaultConfiguration();
    configuration_.setProtocol(QSsl::TlsV1_2OrLater);
    const QList<QSslCertificate> chain = readCertificates(
        options.certFile, QStringLiteral("o certificado do servidor (--tls-cert)"));
    const QSslKey key = readPrivateKey(
        options.keyFile, QStringLiteral("a chave do servidor (--tls-key)"), tlsKeyPassword());
    // The first certificate in the file is taken as the server's own, so the file must start with
    // it and list intermediates after it.
    checkKeyMatches(chain.first(), key, options.keyFile);
    // The key is the server's identity: a copy in any other user's hands is a false server.
    if (QFileInfo(options.keyFile).permissions() & QFileDevice::ReadOther)
        log_.event(QStringLiteral("-"),
                   QStringLiteral("aviso: a chave %1 (--tls-key) pode ser lida por qualquer "
                                  "usuário; deixe-a só para o usuário do servidor (chmod 0600 "
                                  "ou 0640)")
                       .arg(options.keyFile));
    configuration_.setLocalCertificateChain(chain);
    configuration_.setPrivateKey(key);
    if (options.clientCertificates()) {
        // These CAs serve twice: Qt verifies clients against them in the handshake, and
        // reloadRevocations() copies them into the libcrypto store.
        configuration_.setCaCertificates(readCertificates(
            options.clientCaFile, QStringLiteral("a autoridade dos clientes (--tls-client-ca)")));
        configuration_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    } else {
        // Clients are not asked for a certificate here, so admit() finds none and returns an empty
        // identity.
        configuration_.setCaCertificates({});
        configuration_.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    // Must come after the CA list is set, because the store is filled from configuration_.
    if (!options.crlFile.isEmpty()) reloadRevocations();
}

TlsGate::~TlsGate() = default;

// Everything is built in a new store and assigned only as the last step, so an exception on the
// way leaves the current list in force. Only the CRL file is read again; the CAs are those loaded
// at construction.
void TlsGate::reloadRevocations() {
    if (options_.crlFile.isEmpty()) return;
    auto next = std::make_shared<Revocations>();
    for (const QSslCertificate& ca : configuration_.caCertificates())
        if (X509Ptr x509 = toX509(ca)) X509_STORE_add_cert(next->store, x509.get());
    const QByteArray pem =
        readSmallFile(options_.crlFile, QStringLiteral("a lista de revogação (--tls-crl)"));
    // The BIO reads the bytes in place without copying them, so pem has to outlive it.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    int crls = 0;
    // One file may hold several PEM lists, one after another. The store takes its own reference to
    // each, so the local one is released at once.
    while (X509_CRL* crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_crl(next->store, crl);
        X509_CRL_free(crl);
        ++crls;
    }
    // With checking switched on and no list loaded, each client certificate would fail for want of
    // a CRL, so an empty file is rejected here.
    if (crls == 0)
        throw sdx::Error(QStringLiteral("O arquivo %1 (--tls-crl) não contém uma lista de "
                                        "revogação PEM.")
                             .arg(options_.crlFile));
    // This flag looks up the client's own certificate only; intermediates in its chain are not
    // checked for revocation.
    X509_STORE_set_flags(next->store, X509_V_FLAG_CRL_CHECK);
    revocations_ = std::move(next);
}

std::unique_ptr<QTcpServer> TlsGate::makeListener() {
    auto listener = std::make_unique<QSslServer>();
    listener->setSslConfiguration(configuration_);
    // Certificate errors arrive before the handshake's final error, so their more precise text is
    // the one logged.
    connect(listener.get(), &QSslServer::sslErrors, this,
            [this](QSslSocket* socket, const QList<QSslError>& errors) {
                refused(socket, tlsErrorsText(errors));
            });
    connect(listener.get(), &QSslServer::errorOccurred, this,
            [this](QSslSocket* socket, QAbstractSocket::SocketError error) {
                // An error after encryption began belongs to an established connection, not to a
                // refused handshake.
                if (socket->isEncrypted()) return;
                // A socket whose handshake failed never becomes a connection: it goes now,
                // not with the listener (deleting it twice later is harmless).
                socket->deleteLater();
                QString reason;
                if (error == QAbstractSocket::RemoteHostClosedError)
                    reason = QStringLiteral("o cliente fechou a conexão durante o handshake");
                else if (error == QAbstractSocket::UnknownSocketError ||
                         error == QAbstractSocket::SocketTimeoutError)
                    reason = QStringLiteral("o handshake TLS não terminou no prazo");
                else
                    reason =
                        QStringLiteral("o handshake TLS falhou (%1)").arg(socket->errorString());
                refused(socket, reason);
            });
    return listener;
}

void TlsGate::refused(QSslSocket* socket, const QString& reason) const {
    // Qt reports a failed handshake more than once (its certificate errors, then the
    // handshake's end): the first says why, and only it is logged.
    static const char* const kLogged = "sdxTlsRefusalLogged";
    // The mark is kept on the socket itself, so it vanishes with it and no separate list needs
    // cleaning up.
    if (socket->property(kLogged).toBool()) return;
    socket->setProperty(kLogged, true);
    // A socket that the handshake's time limit has closed no longer knows its peer.
    const QString peer =
        socket->peerAddress().isNull()
            ? QStringLiteral("-")
            : QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    // With a certificate named caixa1 the line reads "conexão TLS recusada certificado CN=caixa1:
    // ..."; without one the colon follows "recusada" directly.
    const QString who = describeCertificate(socket->peerCertificate());
    log_.event(peer, QStringLiteral("conexão TLS recusada%1: %2")
                         .arg(who.isEmpty() ? QString() : u' ' + who, reason));
}

// Only nullopt means refusal. An empty string is an admitted client without a name, so callers
// must test the optional and not the text.
std::optional<QString> TlsGate::admit(QSslSocket& socket, const QString& peer,
                                      QString& refusal) const {
    const QList<QSslCertificate> chain = socket.peerCertificateChain();
    if (revocations_ && !chain.isEmpty()) {
        X509Ptr leaf = toX509(chain.first());
        // Certificates after the first were sent by the client: they may help to build a path to
        // the CA but are not trusted themselves.
        X509StackPtr untrusted(sk_X509_new_null());
        for (qsizetype i = 1; i < chain.size(); ++i)
            if (X509Ptr x509 = toX509(chain[i])) sk_X509_push(untrusted.get(), x509.release());
        // The context only borrows the leaf and the stack. Declared last, it is destroyed first,
        // before what it points to.
        StoreContextPtr context(X509_STORE_CTX_new());
        bool valid = leaf && context &&
                     X509_STORE_CTX_init(context.get(), revocations_->store, leaf.get(),
                                         untrusted.get()) == 1 &&
                     X509_verify_cert(context.get()) == 1;
        if (!valid) {
            // Without a context the code is 0, which falls to the general reason below.
            const int error = context ? X509_STORE_CTX_get_error(context.get()) : 0;
            QString reason;
            switch (error) {
            case X509_V_ERR_CERT_REVOKED:
                reason = QStringLiteral("o certificado foi revogado");
                break;
            // An expired list refuses every client certificate it covers, revoked or not, until a
            // renewed file is loaded.
            case X509_V_ERR_CRL_HAS_EXPIRED:
                reason = QStringLiteral("a lista de revogação (--tls-crl) expirou e precisa ser "
                                        "renovada");
                break;
            // No loaded list was issued by the CA that signed this certificate.
            case X509_V_ERR_UNABLE_TO_GET_CRL:
                reason = QStringLiteral("a lista de revogação (--tls-crl) não é da autoridade "
                                        "do certificado");
                break;
            default: reason = QStringLiteral("o certificado não passou na verificação"); break;
            }
            log_.event(peer, QStringLiteral("conexão TLS recusada %1: %2 (%3)")
                                 .arg(describeCertificate(chain.first()), reason,
                                      QString::fromUtf8(X509_verify_cert_error_string(error))));
            // The name is cut to 80 characters for the client's message; the log line above keeps
            // it whole.
            refusal = QStringLiteral("Acesso negado: o certificado %1 não é aceito: %2.")
                          .arg(identityOf(chain.first()).left(80), reason);
            return std::nullopt;
        }
    }
    return socket.peerCertificate().isNull() ? QString() : identityOf(socket.peerCertificate());
}

} // namespace sdx::server
