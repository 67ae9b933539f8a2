// sdx-bench-tls: the server's port over TLS with client certificates against clear text, in
// one run and on the same server build: the whole data set's getArquivo, the cost of a
// connection's handshake, and many clients making mixed calls. The certificates are made for
// the run with scripts/tls-ca.

#include "BenchSupport.h"

#include "framework/TClientDataSet.h"
#include "framework/TNetConnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace sdx::bench;

namespace {

// One blocking connection, plain or TLS; meant to be made and used in one thread.
class Client {
public:
    Client(quint16 port, const QSslConfiguration* tls) {
        if (tls) {
            socket_.setSslConfiguration(*tls);
            socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port,
                                           QStringLiteral("localhost"));
            socket_.waitForEncrypted(30000);
        } else {
            socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
            socket_.waitForConnected(30000);
        }
        // 0 sets no limit on what the socket buffers, so a large answer is never held back by a
        // full read buffer.
        socket_.setReadBufferSize(0);
    }
    // A TLS socket can be connected while its handshake has not succeeded, so the state alone is
    // not enough. With TLS 1.3 the client's side can finish before the server has judged the
    // client certificate, which is why callers also want a result from `open`.
    bool ok() const {
        return socket_.state() == QAbstractSocket::ConnectedState &&
               (socket_.mode() == QSslSocket::UnencryptedMode || socket_.isEncrypted());
    }
    // Sends one line; the whole answer line back (empty when none came).
    QByteArray call(const std::string& line) {
        socket_.write(line.data(), qint64(line.size()));
        socket_.write("\n", 1);
        QByteArray answer;
        for (;;) {
            // Bytes already buffered must be taken first: waitForReadyRead waits for new data and
            // could block although the answer is there. The 120 s apply to each wait, not to the
            // whole answer, and a partial answer is dropped when one fails.
            if (socket_.bytesAvailable() <= 0 && !socket_.waitForReadyRead(120000)) return {};
            const qsizetype before = answer.size();
            answer += socket_.readAll();
            // Looks only at the bytes just added: with 1000 bytes held before, the search starts
            // at 1000. Searching from 0 would scan a large answer again for every piece. What is
            // returned includes the LF and relies on one request at a time per connection, as
            // bytes after the LF would come along.
            if (answer.indexOf('\n', before) >= 0) return answer;
        }
    }

private:
    QSslSocket socket_;
};

std::string openLine(int id) {
    return requestLine(id, QStringLiteral("open"),
                       {QStringLiteral("Sdx16150.rdmArqPadraoRetorno")});
}

// Fifteen arguments: the branch, six pairs of key text and all-flag, and the period. Just the
// third pair, the consumers, is left to the caller; the other five ask for all.
std::string monthLine(int id, const QString& branch, const QString& consumerKeys,
                      const QString& allConsumers, const char* from, const char* to) {
    return requestLine(id, QStringLiteral("getArquivo"),
                       {branch, "", "T", "", "T", consumerKeys, allConsumers, "", "T", "", "T", "",
                        "T", QString::fromLatin1(from), QString::fromLatin1(to)});
}

// A text search instead of a parse, cheap even on a very large answer. An empty answer gives
// false, so timeouts and error answers are handled alike.
bool isResult(const QByteArray& answer) { return answer.contains("\"result\""); }

// The whole data set's getArquivo: milliseconds of each run after one warm-up.
std::vector<double> fetchTimes(quint16 port, const QSslConfiguration* tls, int repeat,
                               qint64& bytes) {
    // Connecting and `open` stay outside the clock, so the times hold the request and its answer
    // alone.
    Client c(port, tls);
    if (!c.ok() || !isResult(c.call(openLine(1)))) throw std::runtime_error("no connection");
    std::vector<double> times;
    // Run 0 is the warm-up: with repeat 1 the call is made twice and one time is returned.
    for (int i = 0; i <= repeat; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray answer = c.call(monthLine(2 + i, "0001", "", "T", kFrom, kTo));
        // Taken before the answer is checked, so that the search for "result" is not counted.
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!isResult(answer)) throw std::runtime_error("getArquivo failed");
        // Overwritten by each run, so the caller gets the size of the last answer, its LF
        // included.
        bytes = answer.size();
        if (i > 0) times.push_back(ms);
    }
    return times;
}

// The screen's own path: TNetConnection::Call of the whole data set, then both packets into
// their data sets; milliseconds.
double clientMs(quint16 port, const sdx::TlsClientSettings& tls) {
    sdx::TNetConnection net;
    net.ServerName = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
    net.Host = QStringLiteral("127.0.0.1");
    net.Port = port;
    // Must be set before Open, which makes the connection.
    net.Tls = tls;
    net.Open();
    std::vector<sdx::TNetArg> args;
    for (const char* text : {"0001", "", "T", "", "T", "", "T", "", "T", "", "T", "", "T"})
        args.push_back(sdx::TNetArg::Text(QString::fromLatin1(text)));
    args.push_back(sdx::TNetArg::Date(QDate(2024, 1, 1)));
    args.push_back(sdx::TNetArg::Date(QDate(2024, 6, 30)));
    QElapsedTimer clock;
    // Started after Open, so the handshake is left out; connectionMs measures that cost.
    clock.start();
    const sdx::TServerPayload payload =
        sdx::CheckResultServ(net.Call(QStringLiteral("getArquivo"), args));
    sdx::TClientDataSet analytic, summary;
    analytic.SetData(payload.Element(0));
    summary.SetData(payload.Element(1));
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (analytic.RecordCount() == 0) throw std::runtime_error("the client received no rows");
    return ms;
}

// Connect, handshake and open, one connection after another: milliseconds per connection.
double connectionMs(quint16 port, const QSslConfiguration* tls, int count) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        // Destroyed at the end of each turn, so this loop holds one connection at a time and
        // closing it is part of the time. 200 turns in 1000 ms give 5 ms per connection.
        Client c(port, tls);
        if (!c.ok() || !isResult(c.call(openLine(1)))) throw std::runtime_error("no connection");
    }
    return double(clock.nsecsElapsed()) / 1e6 / count;
}

struct Load {
    double seconds = 0;
    double medianMs = 0, p99Ms = 0, maxMs = 0;
    int errors = 0;
};

// `clients` connections at once, each on its thread, `calls` mixed calls each in turn.
Load mixedLoad(quint16 port, const QSslConfiguration* tls, int clients, int calls) {
    // One vector per thread, all created before the threads start. Each thread appends to its own
    // and the outer vector never grows, so no lock is needed. The error count is shared and
    // therefore atomic.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because all threads are joined before the function returns.
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            // Made inside the thread, since a Qt socket belongs to the thread that creates it.
            Client c(port, tls);
            if (!c.ok() || !isResult(c.call(openLine(1)))) {
                // A client that never got in counts all its calls as failed and adds no latencies,
                // so the percentiles cover just the calls that were made.
                errors += calls;
                return;
            }
            for (int i = 0; i < calls; ++i) {
                std::string line;
                // The four kinds take turns: 200 calls make 50 of each. Ids start at 2 because
                // `open` used 1.
                switch (i % 4) {
                case 0: line = requestLine(i + 2, QStringLiteral("getVerbaConsumo"), {}); break;
                case 1: line = requestLine(i + 2, QStringLiteral("getLocalConsumo"), {}); break;
                case 2:
                    line = requestLine(i + 2, QStringLiteral("getConsumidor"),
                                       {"0001", "", "T", "", "T"});
                    break;
                default:
                    // All consumers, but with the same day at both ends of the period, which keeps
                    // this getArquivo small beside the one in fetchTimes.
                    line = monthLine(i + 2, "0001", "", "T", "2024-03-01T00:00:00",
                                     "2024-03-01T00:00:00");
                }
                QElapsedTimer one;
                one.start();
                // A failed call is counted and its latency is kept too, so a timeout shows in the
                // maximum as well as in the errors.
                if (!isResult(c.call(line))) ++errors;
                latencies[std::size_t(t)].push_back(double(one.nsecsElapsed()) / 1e6);
            }
        });
    // The latencies may be read only after this, when no thread writes to them any more.
    for (std::thread& t : threads) t.join();
    Load r;
    // Runs from before the first thread started, so connecting, handshakes and `open` lower the
    // calls per second although they are in none of the latencies.
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    r.medianMs = percentile(all, 50);
    r.p99Ms = percentile(all, 99);
    // With no latencies max_element would return the end iterator, which must not be read.
    r.maxMs = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    r.errors = errors;
    return r;
}

double median(std::vector<double> v) { return percentile(std::move(v), 50); }

// True when the script started, ended within 60 s and returned 0. The exit status is checked first
// because the exit code means something only after a normal exit.
bool tlsCa(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral(SDX_TLS_CA), arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("TLS contra texto claro no sdx16150-server."));
    parser.addHelpOption();
    parser.addOptions({
        {"dir", "Pasta dos bancos SQLite gerados (padrão /tmp/sdx-bench-server).", "DIR",
         "/tmp/sdx-bench-server"},
        {"lines", "Linhas do getArquivo grande (padrão 1000000).", "N", "1000000"},
        {"repeat", "Repetições medidas, alternando os dois lados (padrão 5).", "N", "5"},
        {"connections", "Conexões seguidas para o custo do handshake (padrão 200).", "N", "200"},
        {"clients", "Clientes simultâneos da carga (padrão 128).", "N", "128"},
        {"calls", "Chamadas de cada cliente (padrão 200).", "N", "200"},
    });
    parser.process(app);
    const QString server = QCoreApplication::applicationDirPath() + "/sdx16150-server";
    // Holds the certificates, keys and access file of this run and removes them at the end. It is
    // declared outside the try block, so it outlives the servers that are given its paths.
    QTemporaryDir certs;
    const QString ca = certs.filePath("ca");
    // The order matters: the authority made by init issues the other two certificates, and ||
    // stops at the first step that fails. localhost is the name that Client checks; bench-host is
    // the name used again in the access file.
    if (!tlsCa({"init", ca, "Bench CA"}) ||
        !tlsCa({"server", ca, "localhost", "DNS:localhost", "IP:127.0.0.1"}) ||
        !tlsCa({"client", ca, "bench-host"})) {
        std::fprintf(stderr, "sdx-bench-tls: scripts/tls-ca failed\n");
        return 1;
    }
    QFile access(certs.filePath("access"));
    access.open(QIODevice::WriteOnly);
    access.write("bench-host *\n");
    // Closing writes out the buffered line, so the file is complete before a server is started
    // with its path.
    access.close();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Replaces the system's authorities: in this configuration only certificates from the bench's
    // own authority are accepted.
    tls.setCaCertificates(QSslCertificate::fromPath(ca + "/ca.crt"));
    // fromPath returns a list, and value(0) gives a null certificate when it is empty, where
    // indexing would be invalid.
    tls.setLocalCertificate(QSslCertificate::fromPath(ca + "/issued/bench-host.crt").value(0));
    QFile key(ca + "/issued/bench-host.key");
    key.open(QIODevice::ReadOnly);
    // The algorithm is stated, not detected: the key file must hold an elliptic-curve key, or the
    // QSslKey is null.
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));

    try {
        QDir().mkpath(parser.value("dir"));
        const BenchData data = sqliteData(parser.value("dir"), parser.value("lines").toLongLong());
        // Shared by both TLS servers of the run. All TLS clients present the one bench-host
        // certificate, so a single identity holds as many connections as there are clients, 128 by
        // default.
        const QStringList tlsArgs{"--tls-cert",
                                  ca + "/issued/localhost.crt",
                                  "--tls-key",
                                  ca + "/issued/localhost.key",
                                  "--tls-client-ca",
                                  ca + "/ca.crt",
                                  "--access",
                                  certs.filePath("access"),
                                  "--max-connections-per-identity",
                                  "0"};
        // Two processes of the same program on the same database; the TLS options are their only
        // difference, so a gap between the times comes from the transport.
        ServerRun plainRun(server, data.dbArgument);
        ServerRun tlsRun(server, data.dbArgument, tlsArgs);
        std::printf("máquina: %d núcleos; %lld linhas; dois servidores do mesmo programa, "
                    "--workers padrão\n",
                    QThread::idealThreadCount(), data.lines);
        // Output to a pipe or file is buffered in blocks; flushing after each result shows it
        // while the longer steps still run.
        std::fflush(stdout);

        // Side by side: the two sides alternate, so that the machine's load falls on both.
        std::vector<double> plainMs, tlsMs;
        qint64 bytes = 0;
        const int repeat = parser.value("repeat").toInt();
        for (int i = 0; i < repeat; ++i) {
            // Each turn makes a new connection with its own warm-up call and one timed call per
            // side. With the default of 5 that gives five times per side from twenty calls.
            const std::vector<double> p = fetchTimes(plainRun.port(), nullptr, 1, bytes);
            const std::vector<double> t = fetchTimes(tlsRun.port(), &tls, 1, bytes);
            plainMs.insert(plainMs.end(), p.begin(), p.end());
            tlsMs.insert(tlsMs.end(), t.begin(), t.end());
        }
        // The last figure divides the medians: 600 ms against 500 ms prints 1.20, TLS taking a
        // fifth longer.
        std::printf("getArquivo %lld linhas, %.1f MB: texto claro mediana %.0f ms (mín %.0f), "
                    "TLS mediana %.0f ms (mín %.0f): TLS / claro %.2f\n",
                    data.lines, double(bytes) / 1e6, median(plainMs),
                    *std::min_element(plainMs.begin(), plainMs.end()), median(tlsMs),
                    *std::min_element(tlsMs.begin(), tlsMs.end()), median(tlsMs) / median(plainMs));
        std::fflush(stdout);

        // TNetConnection takes file paths instead of a QSslConfiguration, so the same certificate,
        // key and authority are named once more here.
        sdx::TlsClientSettings screenTls;
        screenTls.enabled = true;
        screenTls.caFile = ca + "/ca.crt";
        screenTls.certFile = ca + "/issued/bench-host.crt";
        screenTls.keyFile = ca + "/issued/bench-host.key";
        std::vector<double> plainClient, tlsClient;
        // Half the repetitions, rounded down, but at least one: 5 gives 2, and 1 gives 1 instead
        // of 0.
        for (int i = 0; i < std::max(1, repeat / 2); ++i) {
            // The empty braces pass default settings, which stand for clear text.
            plainClient.push_back(clientMs(plainRun.port(), {}));
            tlsClient.push_back(clientMs(tlsRun.port(), screenTls));
        }
        std::printf("a tela (TNetConnection + os dois TClientDataSet): texto claro mediana %.0f "
                    "ms, TLS mediana %.0f ms: TLS / claro %.2f\n",
                    median(plainClient), median(tlsClient),
                    median(tlsClient) / median(plainClient));
        std::fflush(stdout);

        const int connections = parser.value("connections").toInt();
        // Both sides include the TCP connection and one `open` call, so subtracting them leaves
        // the handshake: 2.90 ms less 0.40 ms prints 2.50.
        const double plainConnect = connectionMs(plainRun.port(), nullptr, connections);
        const double tlsConnect = connectionMs(tlsRun.port(), &tls, connections);
        std::printf("conexão + open, %d seguidas: texto claro %.2f ms, TLS com certificado de "
                    "cliente %.2f ms: handshake %.2f ms por conexão\n",
                    connections, plainConnect, tlsConnect, tlsConnect - plainConnect);
        std::fflush(stdout);

        // The load on the load benchmark's data set (bench/README.md, "Server").
        const BenchData small = sqliteData(parser.value("dir"), 100000);
        // A second pair of servers, on the smaller data set. The first pair keeps running without
        // requests until the try block ends.
        ServerRun plainLoad(server, small.dbArgument);
        ServerRun tlsLoad(server, small.dbArgument, tlsArgs);
        const int clients = parser.value("clients").toInt();
        const int calls = parser.value("calls").toInt();
        // One load after the other, clear text first, so that the two do not compete for the
        // processor.
        for (const bool secure : {false, true}) {
            const Load r = mixedLoad(secure ? tlsLoad.port() : plainLoad.port(),
                                     secure ? &tls : nullptr, clients, calls);
            // The rate counts all calls planned, failed ones included: 128 x 200 = 25600 calls in
            // 3.2 s print 8000 calls/s. Read it together with the error count.
            std::printf("carga %s (100000 linhas): %d clientes x %d chamadas em %.2f s: %.0f "
                        "chamadas/s, mediana "
                        "%.2f ms, p99 %.2f ms, máx %.2f ms, erros %d\n",
                        secure ? "TLS" : "texto claro", clients, calls, r.seconds,
                        clients * calls / r.seconds, r.medianMs, r.p99Ms, r.maxMs, r.errors);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        // By the time this runs, leaving the try block has already destroyed the ServerRun
        // objects.
        std::fprintf(stderr, "sdx-bench-tls: %s\n", e.what());
        return 1;
    }
    return 0;
}
