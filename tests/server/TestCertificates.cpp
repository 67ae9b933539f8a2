/*
 * Runs the external tls-ca command step by step to build two certificate authorities in a
 * temporary folder, then hands out paths, server options and client TLS settings that point into
 * it. The constructor does all the making and keeps one overall result, to be checked through ok()
 * before the certificates are used. The remaining methods change nothing in the folder.
 */
#include "TestCertificates.h"

#include "support/Waits.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <cstdio>

namespace sdx::fixture {

bool TestCertificates::run(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral(SDX_TLS_CA), arguments);
    if (!p.waitForFinished(sdxtest::kCeilingMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        std::fprintf(stderr, "tls-ca %s: %s\n", qPrintable(arguments.join(u' ')),
                     p.readAllStandardError().constData());
        return false;
    }
    return true;
}

TestCertificates::TestCertificates() {
    const QString ca = dir_.filePath(QStringLiteral("ca"));
    const QString other = dir_.filePath(QStringLiteral("other"));
    // The steps run in order and the first failure skips the rest: a CA must exist before it
    // issues, and gone must be issued before it is revoked.
    ok_ = run({"init", ca, "Test CA"}) && run({"init", other, "Other CA"}) &&
          run({"server", ca, "localhost", "DNS:localhost", "IP:127.0.0.1"}) &&
          run({"server", ca, "elsewhere", "DNS:elsewhere.example"}) &&
          run({"server", other, "localhost", "DNS:localhost", "IP:127.0.0.1"}) &&
          run({"client", ca, "host01"}) && run({"client", ca, "host02"}) &&
          run({"client", ca, "matriz"}) &&
          run({"client", ca, "old", "20200101000000Z", "20210101000000Z"}) &&
          run({"client", ca, "future", "20900101000000Z", "20910101000000Z"}) &&
          run({"client", ca, "gone"}) && run({"revoke", ca, "gone"}) &&
          run({"client", other, "stranger"});
}

QString TestCertificates::file(const QString& ca, const QString& name) const {
    return dir_.filePath(ca + u'/' + name);
}

// The order is relied on: the tests replace item 3, the key's path, and take items 0 to 3 as
// certificate and key alone. The client CA stays that of "ca" whichever `ca` is passed.
QStringList TestCertificates::serverArguments(const QString& ca) const {
    return {
        QStringLiteral("--tls-cert"),      cert(ca, QStringLiteral("localhost")),
        QStringLiteral("--tls-key"),       key(ca, QStringLiteral("localhost")),
        QStringLiteral("--tls-client-ca"), file(QStringLiteral("ca"), QStringLiteral("ca.crt"))};
}

QSslConfiguration TestCertificates::client(const QString& client, const QString& ca,
                                           const QString& trusted) const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2OrLater);
    c.setCaCertificates(QSslCertificate::fromPath(file(trusted, QStringLiteral("ca.crt"))));
    if (!client.isEmpty()) {
        c.setLocalCertificate(QSslCertificate::fromPath(cert(ca, client)).value(0));
        QFile keyFile(key(ca, client));
        keyFile.open(QIODevice::ReadOnly);
        // The key is parsed as elliptic-curve; one of another type would give a null key.
        c.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    }
    return c;
}

} // namespace sdx::fixture
