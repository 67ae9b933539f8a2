// The security of the server's port: TLS, the access rules and the clear-text default.

#include "server/AppServer.h"
#include "server/TlsGate.h"

#include "framework/Errors.h"
#include <QTcpServer>

namespace sdx::server {

// Every path that returns leaves listener_ set, which address() and port() dereference unchecked.
// In clear text tls_ stays null, and reload() relies on that.
void AppServer::startSecurity() {
    if (options_.tls.enabled()) {
        tls_ = std::make_unique<TlsGate>(options_.tls, log_);
        listener_ = tls_->makeListener();
    } else {
        // Over a network, clear text shows every consumer's sales to whoever listens: only
        // loopback is served so unless the operator says otherwise.
        const QString where =
            QStringLiteral("%1:%2").arg(options_.address.toString()).arg(options_.port);
        if (!options_.address.isLoopback()) {
            if (!options_.allowPlaintext)
                throw sdx::Error(
                    QStringLiteral("Recusado escutar sem TLS em %1: os dados passariam pela rede "
                                   "em texto claro. Informe --tls-cert e --tls-key, ou "
                                   "--allow-plaintext para servir assim numa rede de confiança.")
                        .arg(where));
            log_.event(QStringLiteral("-"),
                       QStringLiteral("servindo em texto claro, sem TLS, em %1 "
                                      "(--allow-plaintext): qualquer um na rede pode ler os dados")
                           .arg(where));
        }
        listener_ = std::make_unique<QTcpServer>();
    }
    if (!options_.accessFile.isEmpty()) {
        // Nothing catches an sdx::Error here, so a faulty access file ends the start, whereas
        // reload() logs the same error and carries on.
        access_.load(options_.accessFile);
        // The dispatcher gets the address of the member, so reload() can load into the same object
        // without calling setAccess again. With no access file this call is skipped.
        dispatcher_.setAccess(&access_);
    }
}

void AppServer::reload() {
    if (options_.accessFile.isEmpty() && options_.tls.crlFile.isEmpty())
        log_.event(QStringLiteral("-"),
                   QStringLiteral("SIGHUP: nada a reler (sem --access nem --tls-crl)"));
    // The access file and the revocation list have separate try blocks: a fault in one is logged
    // and the other is still read.
    if (!options_.accessFile.isEmpty()) {
        try {
            access_.load(options_.accessFile);
            log_.event(QStringLiteral("-"),
                       QStringLiteral("arquivo de acesso relido: %1 identidade(s)")
                           .arg(access_.identities()));
        } catch (const sdx::Error& e) {
            log_.event(QStringLiteral("-"),
                       QStringLiteral("arquivo de acesso não relido, as regras anteriores "
                                      "continuam: %1")
                           .arg(e.message()));
        }
    }
    // tls_ is null when serving clear text, so it is tested before the call through it.
    if (tls_ && !options_.tls.crlFile.isEmpty()) {
        try {
            tls_->reloadRevocations();
            log_.event(QStringLiteral("-"), QStringLiteral("lista de revogação relida"));
        } catch (const sdx::Error& e) {
            log_.event(QStringLiteral("-"),
                       QStringLiteral("lista de revogação não relida, a anterior continua: %1")
                           .arg(e.message()));
        }
    }
}

} // namespace sdx::server
