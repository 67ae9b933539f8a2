// sdx-bench-topology: many clients through HAProxy over 1, 2 and 3 application servers on a
// hot standby, and over one server on the primary, all in one deployment started by
// scripts/pg-topology. Prints one table (bench/README.md, section "Deployment").
//
//   sdx-bench-topology [--calls 200] [--clients 32,128] [--workers 4] [--lines 200000]

#include "TopologyRun.h"

#include "db/DbTarget.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct LoadResult {
    double callsPerSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
    int errors = 0;
};

// Takes the value at position p/100 of the sorted list, without interpolation. With 200 values, p
// 50 reads index 100 and p 99 index 198; the min keeps p 100 at 199, inside the list. An empty
// list gives 0. The vector is a copy, so the caller's order stays.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t i =
        std::min(values.size() - 1, std::size_t(p / 100.0 * double(values.size())));
    return values[i];
}

// Each parameter travels as a JSON string. Key lists are JSON themselves, so their quotes must be
// escaped: ["0001"] is sent as "[\"0001\"]". The closing newline marks the end of the request.
QByteArray request(int id, const char* method, const QStringList& params) {
    QByteArray line = "{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(id) + ",\"method\":\"" +
                      method + "\",\"params\":[";
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (i) line += ',';
        line += '"' + params[i].toUtf8().replace("\"", "\\\"") + '"';
    }
    return line + "]}\n";
}

// One call on a blocking socket: the whole answer line, empty on a failure.
QByteArray call(QTcpSocket& socket, const QByteArray& line) {
    socket.write(line);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState) {
        // Looks at the buffer first, because bytes that have already arrived would not trigger
        // another ready signal. The 60 seconds apply to each wait, not to the whole answer, so a
        // long answer may take longer as long as data keeps coming.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(60000)) break;
        answer += socket.readAll();
        // Only one request is under way on a connection, so a newline at the end of the data
        // closes this answer.
        if (answer.endsWith('\n')) return answer;
    }
    return {};
}

// `clients` connections at once, each on its own thread, each making `calls` calls in turn:
// the budgets, the places, the consumers of the branch, and one consumer's month.
LoadResult runLoad(quint16 port, int clients, int calls, const QStringList& consumerKeys) {
    // One list per client, created before the threads start and never resized, so each thread
    // writes to its own without a lock.
    auto latencies = std::vector<std::vector<double>>(std::size_t(clients));
    std::atomic<int> errors{0}, ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Created inside the thread because a Qt socket must be used in the thread it belongs
            // to. The blocking wait calls stand in for an event loop.
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            const bool opened = socket.waitForConnected(10000) &&
                                call(socket, request(0, "open", {"Sdx16150.rdmArqPadraoRetorno"}))
                                    .contains("\"result\"");
            // A JSON list with one key. With more clients than keys the keys are reused in turn,
            // which needs a list that is not empty.
            const QString key =
                QStringLiteral("[\"%1\"]").arg(consumerKeys[c % consumerKeys.size()]);
            const QStringList month = {"0001",
                                       "",
                                       "T",
                                       "",
                                       "T",
                                       key,
                                       "",
                                       "",
                                       "T",
                                       "",
                                       "T",
                                       "",
                                       "T",
                                       "2024-03-01T00:00:00",
                                       "2024-03-31T00:00:00"};
            // Counted even when opening failed, since the main thread waits until all clients have
            // reported.
            ++ready;
            while (!go) std::this_thread::yield();
            if (!opened) {
                // All the calls this client would have made count as errors, and it adds no
                // latencies.
                errors += calls;
                return;
            }
            auto& mine = latencies[std::size_t(c)];
            for (int i = 1; i <= calls; ++i) {
                QByteArray line;
                // Adding the client number spreads the four calls over the clients at any moment:
                // on the first call, client 0 asks for places and client 3 for budgets.
                switch ((i + c) % 4) {
                case 0: line = request(i, "getVerbaConsumo", {}); break;
                case 1: line = request(i, "getLocalConsumo", {}); break;
                case 2: line = request(i, "getConsumidor", {"0001", "", "T", "", "T"}); break;
                default: line = request(i, "getArquivo", month); break;
                }
                QElapsedTimer clock;
                clock.start();
                const QByteArray answer = call(socket, line);
                mine.push_back(double(clock.nsecsElapsed()) / 1e6);
                // Comparing the id as well catches an answer that belongs to another call; the
                // empty answer of a failed call does not match either.
                if (!answer.startsWith("{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(i) +
                                       ",\"result\":"))
                    ++errors;
            }
        });
    }
    while (ready < clients) std::this_thread::yield();
    QElapsedTimer wall;
    // Started just before the release, when every client is connected or has given up, so
    // connecting does not lower the calls per second.
    wall.start();
    go = true;
    for (std::thread& t : threads) t.join();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    // The percentiles are taken over all calls together; averaging those of each client would hide
    // the slow ones.
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    return {double(all.size()) / seconds, percentile(all, 50), percentile(all, 99), errors};
}

// CPU seconds used so far by a process, and by all processes whose parent it is (the
// standby's backends).
double cpuSeconds(qint64 pid, bool withChildren) {
    // Clock ticks per second, the unit of the times in /proc.
    const double tick = double(sysconf(_SC_CLK_TCK));
    auto read = [&](const QString& path, qint64* parent) -> double {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        const QByteArray stat = file.readAll();
        // The process name stands in parentheses and may hold spaces or parentheses of its own, so
        // the split starts after the last one. That makes f[0] the state, f[1] the parent, f[11]
        // the user time and f[12] the system time. With 100 ticks per second, 250 and 50 ticks
        // give 3 seconds.
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13) return 0;
        if (parent) *parent = f[1].toLongLong();
        return double(f[11].toLongLong() + f[12].toLongLong()) / tick;
    };
    double total = read(QStringLiteral("/proc/%1/stat").arg(pid), nullptr);
    if (!withChildren) return total;
    // Finds direct children only, by reading every process and comparing its parent. A process
    // that ends between the listing and the reading yields 0 and leaves parent at 0, so it is not
    // added.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid) continue;
        qint64 parent = 0;
        const double s = read(QStringLiteral("/proc/%1/stat").arg(entry), &parent);
        if (parent == pid) total += s;
    }
    return total;
}

// Busy and total jiffies of the whole machine since boot, from /proc/stat.
std::pair<double, double> machineTicks() {
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly)) return {0, 0};
    // The first line sums all cores: after the word cpu come user, nice, system, idle and iowait,
    // so f[4] and f[5] are the idle part. Waiting for the disk therefore counts as idle.
    const QList<QByteArray> f = file.readLine().simplified().split(' ');
    double total = 0;
    for (qsizetype i = 1; i < f.size(); ++i) total += f[i].toDouble();
    const double idle = f.size() > 5 ? f[4].toDouble() + f[5].toDouble() : 0;
    return {total - idle, total};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"calls", "Calls per client.", "N", "200"},
                       {"clients", "Client counts, comma-separated.", "LIST", "32,128"},
                       {"workers", "Worker threads per application server.", "N", "4"},
                       {"lines", "Sale lines of the demo data.", "N", "200000"}});
    parser.process(app);
    const int calls = parser.value("calls").toInt();
    const int workers = parser.value("workers").toInt();
    std::vector<int> clientCounts;
    for (const QString& n : parser.value("clients").split(',')) clientCounts.push_back(n.toInt());

    std::fprintf(stderr, "starting the deployment (%s sale lines)...\n",
                 qPrintable(parser.value("lines")));
    // Starts three application servers, as many as the largest setup needs; the loop below stops
    // and restarts them as required. The sale period covers the March that the clients ask for.
    sdx::fixture::TopologyRun topology(QStringLiteral(SDX_TOPOLOGY_FOLDER), 3,
                                       {"--branches", "1", "--sale-lines", parser.value("lines"),
                                        "--from", "2024-01-01", "--to", "2024-06-30"},
                                       {"--workers", QString::number(workers)});
    if (!topology.started()) {
        std::fprintf(stderr, "sdx-bench-topology: %s\n", qPrintable(topology.error()));
        return 1;
    }

    QStringList consumerKeys;
    {
        // The block ends the query and the connection object before removeDatabase, which must not
        // run while they are in use.
        QSqlDatabase db = sdx::db::openDatabase(
            sdx::db::parseDbTarget(QStringLiteral("host=127.0.0.1 port=%1 dbname=sdx user=sdx")
                                       .arg(topology.primaryPort())),
            QStringLiteral("keys"));
        QSqlQuery q(db);
        // Only consumers that occur in VENDA, so that no client gets a key without any sale.
        q.exec(QStringLiteral("SELECT CDCLIENTE || CDCONSUMIDOR FROM CONSUMIDOR WHERE "
                              "CDCONSUMIDOR IN (SELECT CDCONSUMIDOR FROM VENDA) ORDER BY 1"));
        while (q.next()) consumerKeys << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("keys"));
    // runLoad divides by the size of this list, so it must hold at least one key.
    if (consumerKeys.isEmpty()) return 1;

    std::printf("%d calls per client, %d workers per server, %d cores\n\n", calls, workers,
                std::max(1, int(std::thread::hardware_concurrency())));
    std::printf("| servers | clients | calls/s | median ms | p99 ms | errors | vs 1 server | "
                "machine busy | servers' cores | database's cores |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");

    struct Setup {
        QString name;
        int standbyServers; // 0: the primary's server
    };
    // The setup with one standby server must stay ahead of those with two and three: it fills
    // oneServer, against which they are compared.
    const std::vector<Setup> setups = {{"1 on the standby", 1},
                                       {"2 on the standby", 2},
                                       {"3 on the standby", 3},
                                       {"1 on the primary", 0}};
    std::vector<double> oneServer(clientCounts.size(), 0);
    for (const Setup& setup : setups) {
        // The servers a setup does not use are stopped, so that the balancer sees only its own.
        for (int i = 1; i <= topology.servers(); ++i) {
            // For "2 on the standby", servers 1 and 2 are wanted and 3 is stopped; for the
            // primary, all of them are stopped. A pid of 0 means that the server is not running,
            // so nothing is started or stopped twice.
            const bool wanted = i <= setup.standbyServers;
            if (wanted && topology.serverPid(i) == 0) topology.startServer(i);
            if (!wanted && topology.serverPid(i) != 0) topology.stopServer(i);
        }
        // Starting and stopping takes effect at the balancer only after a while; measuring earlier
        // would send clients to the servers of the previous setup.
        if (!topology.waitBalancer()) {
            std::fprintf(stderr, "sdx-bench-topology: %s\n", qPrintable(topology.error()));
            return 1;
        }
        const quint16 port =
            setup.standbyServers ? topology.balancerPort() : topology.primaryBalancerPort();
        for (std::size_t k = 0; k < clientCounts.size(); ++k) {
            // CPU counters only grow, so the readings before the load are subtracted and those
            // after it added, leaving what the load used.
            double serverCpu = 0, dbCpu = 0;
            for (int i = 1; i <= setup.standbyServers; ++i)
                serverCpu -= cpuSeconds(topology.serverPid(i), false);
            // Includes the children, because PostgreSQL serves each connection in a process of its
            // own.
            dbCpu -= cpuSeconds(topology.standbyPid(), true);
            const auto [busyBefore, totalBefore] = machineTicks();
            QElapsedTimer wall;
            wall.start();
            const LoadResult r = runLoad(port, clientCounts[k], calls, consumerKeys);
            const double seconds = double(wall.nsecsElapsed()) / 1e9;
            for (int i = 1; i <= setup.standbyServers; ++i)
                serverCpu += cpuSeconds(topology.serverPid(i), false);
            dbCpu += cpuSeconds(topology.standbyPid(), true);
            const auto [busyAfter, totalAfter] = machineTicks();
            // Kept for each number of clients, so a ratio compares loads of equal size: 1800
            // calls/s against 1000 prints 1.80×.
            if (setup.standbyServers == 1) oneServer[k] = r.callsPerSecond;
            const QString ratio =
                setup.standbyServers > 1 && oneServer[k] > 0
                    ? QStringLiteral("%1×").arg(r.callsPerSecond / oneServer[k], 0, 'f', 2)
                    : QStringLiteral("—");
            // The share of all cores, including the clients of this bench, which run on the same
            // machine: 3000 busy ticks out of 4000 print 75 %. The max avoids a division by zero
            // when /proc/stat could not be read.
            const QString busy = QStringLiteral("%1 %").arg(
                100.0 * (busyAfter - busyBefore) / std::max(1.0, totalAfter - totalBefore), 0, 'f',
                0);
            // CPU seconds over elapsed seconds give the average number of busy cores: 12 over 4
            // prints 3.0. The primary's row shows dashes there, because only the standby and its
            // servers are read.
            std::printf(
                "| %s | %d | %.0f | %.2f | %.2f | %d | %s | %s | %s | %s |\n",
                qPrintable(setup.name), clientCounts[k], r.callsPerSecond, r.medianMs, r.p99Ms,
                r.errors, qPrintable(ratio), qPrintable(busy),
                setup.standbyServers ? qPrintable(QString::number(serverCpu / seconds, 'f', 1))
                                     : "—",
                setup.standbyServers ? qPrintable(QString::number(dbCpu / seconds, 'f', 1)) : "—");
            std::fflush(stdout);
        }
    }
    return 0;
}
