// sdx-bench-server: load and big-answer figures of sdx16150-server against the engines'
// own command-line clients. Generated data sets stay in --dir (not in the sources).

#include "BenchSupport.h"
#include "FetchRun.h"
#include "LimitsRun.h"
#include "LoadRun.h"
#include "TestDatabases.h"
#include "framework/UsableCores.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>

using namespace sdx;
using namespace sdx::bench;

namespace {

// Returns at most 256 keys in sorted order, so an unchanged data set yields the same keys for
// every run and the load figures stay comparable. Each key is the client code directly followed by
// the consumer code.
QStringList consumerKeys(const BenchData& data) {
    QStringList keys;
    {
        // The inner block ends the lives of db and q before removeDatabase() below. Qt warns about
        // a connection still in use, and queries on it stop working, when a handle outlives the
        // removal.
        QSqlDatabase db = db::openDatabase(data.target, QStringLiteral("bench-keys"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT CDCLIENTE || CDCONSUMIDOR FROM CONSUMIDOR ORDER BY 1"));
        while (q.next() && keys.size() < 256) keys << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-keys"));
    return keys;
}

void printFetch(const char* engine, const FetchResult& r) {
    const double ratio = r.socketMs / r.joinMs;
    std::printf(
        "%-10s %9lld rows %7.1f MB | socket %8.0f ms  +simdjson %6.0f ms  client(TNetConnection+"
        "TClientDataSet) %8.0f ms | engine: join %8.0f ms  sales-only %8.0f ms | "
        "socket/join %.2f  socket+simdjson/join %.2f  client/join %.2f  socket/sales-only %.2f\n",
        engine, r.rows, double(r.bytes) / 1e6, r.socketMs, r.parseMs, r.clientMs, r.joinMs,
        r.salesMs, ratio, (r.socketMs + r.parseMs) / r.joinMs, r.clientMs / r.joinMs,
        r.socketMs / r.salesMs);
    // Redirected output is buffered in blocks; flushing shows each result as soon as it is
    // measured and keeps it if a later run fails.
    std::fflush(stdout);
}

} // namespace

// Runs the chosen stages in a fixed order: load, limits, then fetch. The two print options end the
// program before any of them. The application object comes first because the parser and
// applicationDirPath() use it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Medidas do sdx16150-server."));
    parser.addHelpOption();
    parser.addOptions({
        {"dir", "Pasta dos bancos SQLite gerados (padrão /tmp/sdx-bench-server).", "DIR",
         "/tmp/sdx-bench-server"},
        {"lines", "Tamanhos para getArquivo (padrão 100000,1000000).", "N,N", "100000,1000000"},
        {"repeat", "Repetições medidas de cada getArquivo (padrão 3).", "N", "3"},
        {"clients", "Clientes simultâneos da carga, uma carga por número (padrão 32,128).", "N,N",
         "32,128"},
        {"calls", "Chamadas de cada cliente (padrão 200).", "N", "200"},
        {"server", "Programa sdx16150-server (padrão: ao lado deste).", "PATH"},
        {"compare", "Outro sdx16150-server medido lado a lado em getArquivo (antes/depois).",
         "PATH"},
        {"no-pg", "Não usa o PostgreSQL mesmo com SDX_TEST_PG_* definidas."},
        {"no-fb", "Não usa o Firebird mesmo com SDX_TEST_FB_* definidas."},
        {"skip-load", "Pula a carga."},
        {"skip-fetch", "Pula getArquivo grande."},
        {"print-sqlite-join",
         "Só escreve o script sqlite3 da junção completa da filial 0001 no período.",
         "AAAA-MM-DD,AAAA-MM-DD"},
        {"print-pg-join",
         "Só escreve o \\copy do psql da junção completa da filial 0001 no período.",
         "AAAA-MM-DD,AAAA-MM-DD"},
        {"skip-limits", "Pula os casos hostis (clientes que não leem, chave de 1 MB)."},
    });
    // process() ends the program itself for --help and for an unknown option, so the code below
    // sees only arguments that parsed.
    parser.process(app);
    // Handled before the directory is made and the test databases are looked up, so printing a
    // script needs neither. If both options are given, the SQLite script wins, being first in the
    // list.
    for (const char* option : {"print-sqlite-join", "print-pg-join"}) {
        if (!parser.isSet(option)) continue;
        const QStringList period = parser.value(option).split(',');
        const QDate from = QDate::fromString(period.value(0), Qt::ISODate);
        const QDate to = QDate::fromString(period.value(1), Qt::ISODate);
        const QByteArray script = QByteArray(option) == "print-pg-join"
                                      ? psqlJoinScript(from, to)
                                      : sqliteJoinScript(from, to);
        // Written by length and without format parsing, so a percent sign in the script stays as
        // it is. Nothing else goes to stdout on this path, which lets the output be piped into the
        // engine's client.
        std::fwrite(script.data(), 1, std::size_t(script.size()), stdout);
        return 0;
    }
    const QString server = parser.isSet("server")
                               ? parser.value("server")
                               : QCoreApplication::applicationDirPath() + "/sdx16150-server";
    QDir().mkpath(parser.value("dir"));
    // An empty optional means the engine is left out; the later "if (pg)" and "if (fb)" tests rely
    // on it. With --no-pg the environment is not even consulted.
    const std::optional<db::DbTarget> pg =
        parser.isSet("no-pg") ? std::nullopt : fixture::testPostgres();
    const std::optional<db::DbTarget> fb =
        parser.isSet("no-fb") ? std::nullopt : fixture::testFirebird();
    std::printf("máquina: %d núcleos usáveis; servidor com --workers padrão\n", usableCores());
#ifndef SDX_BENCH_CLIENT
    std::printf("(sem services/: a coluna client fica em 0; só leitura do socket + simdjson)\n");
#endif

    try {
        // The program under test is first and the --compare one, if given, second. The stages loop
        // over this list inside each size or client count, so the two programs are measured close
        // together in time.
        QStringList servers{server};
        if (parser.isSet("compare")) servers << parser.value("compare");
        auto announce = [&](const QString& program) {
            if (servers.size() > 1) std::printf("servidor %s\n", qPrintable(program));
        };
        if (!parser.isSet("skip-load")) {
            // One load measurement with a server of its own: run lives until the lambda returns,
            // so no client count or engine inherits a server warmed up by another. 32 clients with
            // the default 200 calls make 6400 calls.
            auto load = [&](const QString& program, const char* engine, const BenchData& data,
                            int clients) {
                ServerRun run(program, data.dbArgument);
                const LoadResult r =
                    runLoad(run.port(), clients, parser.value("calls").toInt(), consumerKeys(data));
                std::printf("load %s: %d clients x %d calls in %.2f s: %.0f calls/s, median "
                            "%.2f ms, p99 %.2f ms, max %.2f ms, errors %d\n",
                            engine, r.clients, r.callsPerClient, r.seconds, r.callsPerSecond,
                            r.medianMs, r.p99Ms, r.maxMs, r.errors);
                std::fflush(stdout);
            };
            for (const QString& program : servers) {
                announce(program);
                for (const QString& clients : parser.value("clients").split(',')) {
                    // The three engines get the same number of lines, 100000, so their load
                    // figures can be set side by side.
                    load(program, "SQLite", sqliteData(parser.value("dir"), 100000),
                         clients.toInt());
                    if (pg) load(program, "PostgreSQL", postgresData(*pg, 100000), clients.toInt());
                    if (fb)
                        load(program, "Firebird",
                             firebirdData(*fb, qEnvironmentVariable("SDX_TEST_FB_DIR"), 100000),
                             clients.toInt());
                }
            }
        }
        if (!parser.isSet("skip-limits")) {
            // The limits case uses as many clients as there are usable cores, which the printed
            // line equates with the server's workers: on 8 usable cores, 8 clients. The two must
            // stay in step for that text to hold. The 30000 passed below is likewise the "30 s" of
            // the message.
            const int workers = usableCores();
            for (const QString& program : servers) {
                announce(program);
                const LimitsResult r =
                    runLimits(program, sqliteData(parser.value("dir"), 100000), workers, 30000);
                std::printf("limits SQLite: %d clients (= workers) | not reading: new client "
                            "served in %.1f ms, server memory %.0f KiB per connection | 1 MB "
                            "key: new client served in %.1f ms (-1: not within 30 s) | "
                            "getVerbaConsumo median %.2f ms alone, %.2f ms beside 8 clients "
                            "sending 0.9 MB requests\n",
                            r.clients, r.starvedMs, r.stalledKiBPerConnection, r.longKeyMs,
                            r.quietMedianMs, r.parsingMedianMs);
                std::fflush(stdout);
            }
        }
        // The size is the outer loop, so both programs answer for 100000 lines before either
        // starts on 1000000.
        if (!parser.isSet("skip-fetch")) {
            for (const QString& size : parser.value("lines").split(',')) {
                for (const QString& program : servers) {
                    announce(program);
                    const BenchData data = sqliteData(parser.value("dir"), size.toLongLong());
                    // run must stay in scope while runFetch works, since runFetch is given only
                    // its port number.
                    ServerRun run(program, data.dbArgument);
                    printFetch("SQLite",
                               runFetch(data, run.port(), parser.value("repeat").toInt()));
                    if (pg) {
                        const BenchData pgData = postgresData(*pg, size.toLongLong());
                        ServerRun pgRun(program, pgData.dbArgument);
                        printFetch("PostgreSQL",
                                   runFetch(pgData, pgRun.port(), parser.value("repeat").toInt()));
                    }
                }
                // Outside the loop over servers: Firebird is measured once per size and with the
                // main program alone, so --compare adds no Firebird line.
                if (fb) {
                    const BenchData fbData = firebirdData(
                        *fb, qEnvironmentVariable("SDX_TEST_FB_DIR"), size.toLongLong());
                    ServerRun fbRun(server, fbData.dbArgument);
                    printFetch("Firebird",
                               runFetch(fbData, fbRun.port(), parser.value("repeat").toInt()));
                }
            }
        }
    } catch (const std::exception& e) {
        // The message goes to stderr, leaving stdout to the figures already printed, and the exit
        // code 1 tells a script that the series is incomplete.
        std::fprintf(stderr, "sdx-bench-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
