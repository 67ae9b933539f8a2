// sdx16150-server: the application server of the return-file screen.

#include "server/AppServer.h"
#include "server/DbPasswordFile.h"
#include "server/ServerOptions.h"
#include "server/ServiceNotifier.h"
#include "server/Sql.h"

#include "framework/Version.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Read end first, write end second. The handlers only write a byte here, and the event loop wakes
// on the read end, so the real work runs as ordinary code on the main thread.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalsSeen = 0;

// Runs in signal context, so it keeps to async-signal-safe calls: write and _exit. SIGINT and
// SIGTERM share the count: a SIGINT followed by a SIGTERM ends the process with status 1, with no
// destructors run.
void onSignal(int) {
    // A second signal: whoever sends it does not want to wait for the drain.
    if (signalsSeen) ::_exit(1);
    signalsSeen = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM drain the server (answers in progress finish, up to --drain-ms), then
// end the event loop, so that connections and workers stop in order.
void drainOnSignals(QCoreApplication& app, sdx::server::AppServer& server,
                    sdx::server::ServiceNotifier& service) {
    // Without a pipe the handlers are not installed, and both signals keep their default action.
    if (::pipe(signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // Slots on one thread run in the order they were connected, so the service hears of the stop
    // before the drain begins.
    QObject::connect(notifier, &QSocketNotifier::activated, &service,
                     &sdx::server::ServiceNotifier::stopping);
    QObject::connect(notifier, &QSocketNotifier::activated, &server,
                     &sdx::server::AppServer::drain);
    QObject::connect(&server, &sdx::server::AppServer::drained, &app, &QCoreApplication::quit);
    // Installed last: a signal that arrives from here on finds the pipe open and the connections
    // made.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

int hangupPipe[2] = {-1, -1};

void onHangup(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(hangupPipe[1], &byte, 1);
}

// SIGHUP (systemctl reload) reads the access file and the revocation list again.
void reloadOnHangup(QCoreApplication& app, sdx::server::AppServer& server) {
    if (::pipe(hangupPipe) != 0) return;
    auto* notifier = new QSocketNotifier(hangupPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &server, [&server] {
        // Empties the pipe so that the notifier does not fire again for the same hangup. Three
        // hangups before the loop gets here leave three bytes, taken by one read, and cause one
        // reload.
        char bytes[64];
        [[maybe_unused]] const ssize_t n = ::read(hangupPipe[0], bytes, sizeof bytes);
        server.reload();
    });
    std::signal(SIGHUP, onHangup);
}

} // namespace

int main(int argc, char** argv) {
    // A false result does not stop the start; it only adds a note to the startup line.
    const bool sqliteTuned = sdx::server::tuneSqliteForWorkers();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sdx16150-server"));
    QCoreApplication::setApplicationVersion(QLatin1String(sdx::kVersion));
    // Writing to a connection the peer has closed then fails with EPIPE instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    sdx::server::ServerOptions options;
    try {
        bool help = false;
        options = sdx::server::parseServerOptions(QCoreApplication::arguments(), help);
        if (help) {
            std::fputs(qPrintable(sdx::server::serverUsage()), stdout);
            return 0;
        }
        if (options.versionRequested) {
            std::printf("sdx16150-server %s\n", sdx::kVersion);
            return 0;
        }
    } catch (const sdx::server::OptionsError& e) {
        // Status 2 marks a bad command line; a failure further on gives 1.
        std::fprintf(stderr, "sdx16150-server: %s\n", e.what());
        return 2;
    }

    try {
        // Must come before the server is built from the options. With no password returned, the
        // one already in the options stays.
        if (std::optional<QString> password = sdx::server::readDbPassword(options.passwordFile))
            options.database.password = std::move(password);
        if (::geteuid() == 0)
            std::fputs("sdx16150-server: aviso: rodando como root; rode o servidor com um usuário "
                       "próprio, sem privilégios (a unidade systemd usa o usuário sdx16150)\n",
                       stderr);
        sdx::server::AppServer server(options);
        server.start();
        std::fprintf(stderr, "sdx16150-server: banco %s, %d threads de trabalho%s\n",
                     qPrintable(options.database.describe()), options.workers,
                     sqliteTuned ? "" : " (SQLite sem ajuste para threads)");
        if (options.healthListen.set)
            std::printf("health on %s:%u\n", qPrintable(server.health().address().toString()),
                        unsigned(server.health().port()));
        if (options.metricsListen.set)
            std::printf("metrics on %s:%u\n", qPrintable(options.metricsListen.address.toString()),
                        unsigned(server.metricsPort()));
        std::printf("listening on %s:%u\n", qPrintable(server.address().toString()),
                    unsigned(server.port()));
        // Stdout is fully buffered when it is not a terminal, so a parent process reading these
        // lines would otherwise wait for them.
        std::fflush(stdout);
        // Declared after the server and so destroyed before it, which keeps the reference held by
        // the watchdog's callback valid.
        sdx::server::ServiceNotifier service;
        drainOnSignals(app, server, service);
        reloadOnHangup(app, server);
        service.ready(QStringLiteral("Escutando em %1:%2")
                          .arg(server.address().toString())
                          .arg(server.port()));
        service.startWatchdog([&server](const sdx::server::ServiceNotifier::ProbeDone& done) {
            server.health().whenProbed(done);
        });
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sdx16150-server: %s\n", e.what());
        return 1;
    }
}
