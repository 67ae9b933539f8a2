// sdx16150-server: the application server of the return-file screen.

#include "server/AppServer.h"
#include "server/ServerOptions.h"
#include "server/Sql.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalsSeen = 0;

void onSignal(int) {
    // A second signal: whoever sends it does not want to wait for the drain.
    if (signalsSeen) ::_exit(1);
    signalsSeen = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM drain the server (answers in progress finish, up to --drain-ms), then
// end the event loop, so that connections and workers stop in order.
void drainOnSignals(QCoreApplication& app, sdx::server::AppServer& server) {
    if (::pipe(signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &server,
                     &sdx::server::AppServer::drain);
    QObject::connect(&server, &sdx::server::AppServer::drained, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

} // namespace

int main(int argc, char** argv) {
    const bool sqliteTuned = sdx::server::tuneSqliteForWorkers();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sdx16150-server"));
    std::signal(SIGPIPE, SIG_IGN);

    sdx::server::ServerOptions options;
    try {
        bool help = false;
        options = sdx::server::parseServerOptions(QCoreApplication::arguments(), help);
        if (help) {
            std::fputs(qPrintable(sdx::server::serverUsage()), stdout);
            return 0;
        }
    } catch (const sdx::server::OptionsError& e) {
        std::fprintf(stderr, "sdx16150-server: %s\n", e.what());
        return 2;
    }

    try {
        sdx::server::AppServer server(options);
        server.start();
        std::fprintf(stderr, "sdx16150-server: banco %s, %d threads de trabalho%s\n",
                     qPrintable(options.database.describe()), options.workers,
                     sqliteTuned ? "" : " (SQLite sem ajuste para threads)");
        std::printf("listening on %s:%u\n", qPrintable(server.address().toString()),
                    unsigned(server.port()));
        std::fflush(stdout);
        drainOnSignals(app, server);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sdx16150-server: %s\n", e.what());
        return 1;
    }
}
