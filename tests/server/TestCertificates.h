#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

namespace sdx::fixture {

// Certificates made for one test run with scripts/tls-ca (the openssl command), in a
// temporary folder: the CA "ca" with a server certificate "localhost" (for localhost and
// 127.0.0.1), one "elsewhere" for another name, and the clients host01, host02, matriz,
// old (expired), future (not yet valid) and gone (revoked in ca's CRL); a second CA "other"
// with a server certificate "localhost" and a client "stranger".
class TestCertificates {
public:
    TestCertificates();
    bool ok() const { return ok_; }
    // A file of a CA: ca.crt, crl.pem, or issued/NAME.crt and issued/NAME.key.
    QString file(const QString& ca, const QString& name) const;
    QString cert(const QString& ca, const QString& name) const {
        return file(ca, QStringLiteral("issued/%1.crt").arg(name));
    }
    QString key(const QString& ca, const QString& name) const {
        return file(ca, QStringLiteral("issued/%1.key").arg(name));
    }
    // The server's options: its certificate of `ca`, client certificates of ca required.
    QStringList serverArguments(const QString& ca = QStringLiteral("ca")) const;
    // A client that trusts `trusted` and shows `client` of `ca` (none when empty).
    QSslConfiguration client(const QString& client, const QString& ca = QStringLiteral("ca"),
                             const QString& trusted = QStringLiteral("ca")) const;
    // The folder for further files of a test.
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    bool run(const QStringList& arguments);
    QTemporaryDir dir_;
    bool ok_ = false;
};

} // namespace sdx::fixture
