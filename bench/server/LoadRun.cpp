/*
 * Puts a fixed number of clients on the server at the same moment and gathers their latencies.
 * Each thread opens its own connection first, reports ready and spins until the main thread
 * releases them all, so connecting is left out of the measured time. After the join the latencies
 * are pooled and the percentiles taken over all calls.
 */
#include "LoadRun.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace sdx::bench {

LoadResult runLoad(quint16 port, int clients, int callsPerClient, const QStringList& consumerKeys) {
    // One list per thread, all created beforehand, so threads can append without a lock.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> errors{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    QElapsedTimer wall;

    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            RawClient client(port);
            const bool opened =
                client.ok() && client.call(requestLine(0, "open", {"Sdx16150.rdmArqPadraoRetorno"}))
                                       .find("\"result\"") != std::string::npos;
            // A client that could not open counts all its calls as failed but still reports ready
            // below; otherwise the main thread would wait for it forever.
            if (!opened) errors += callsPerClient;
            // Clients share keys once there are more of them than keys; the list must not be
            // empty.
            const QString key = consumerKeys[c % consumerKeys.size()];
            const QStringList small = {"0001",
                                       "",
                                       "T",
                                       "",
                                       "T",
                                       QStringLiteral("[\"%1\"]").arg(key),
                                       "",
                                       "",
                                       "T",
                                       "",
                                       "T",
                                       "",
                                       "T",
                                       "2024-03-01T00:00:00",
                                       "2024-03-31T00:00:00"};
            ++ready;
            while (!go) std::this_thread::yield();
            if (!opened) return;
            auto& mine = latencies[std::size_t(c)];
            mine.reserve(std::size_t(callsPerClient));
            for (int i = 1; i <= callsPerClient; ++i) {
                std::string line;
                // The client number shifts the cycle, so neighbours make different calls at the
                // same time: client 0 begins with case 1, client 3 with case 0.
                switch ((i + c) % 4) {
                case 0: line = requestLine(i, "getVerbaConsumo", {}); break;
                case 1: line = requestLine(i, "getLocalConsumo", {}); break;
                case 2: line = requestLine(i, "getConsumidor", {"0001", "", "T", "", "T"}); break;
                default: line = requestLine(i, "getArquivo", small); break;
                }
                QElapsedTimer clock;
                clock.start();
                const std::string answer = client.call(line);
                mine.push_back(double(clock.nsecsElapsed()) / 1e6);
                // The prefix includes the id, so an error or the answer to another call counts as
                // a failure.
                const std::string expected =
                    "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"result\":";
                if (answer.compare(0, expected.size(), expected) != 0) ++errors;
            }
        });
    }
    while (ready < clients) std::this_thread::yield();
    wall.start();
    go = true;
    for (std::thread& t : threads) t.join();

    LoadResult r;
    r.clients = clients;
    r.callsPerClient = callsPerClient;
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    r.callsPerSecond = double(all.size()) / r.seconds;
    r.medianMs = percentile(all, 50);
    r.p99Ms = percentile(all, 99);
    r.maxMs = percentile(all, 100);
    r.errors = errors;
    return r;
}

} // namespace sdx::bench
