/*
 * Measures how the server treats a well-behaved client while others misbehave. Each of the three
 * cases in runLimits starts its own server, so that memory and busy workers left by one case
 * cannot colour the next. silentClients occupies the server in the first two cases and
 * timeNewClient then plays the newcomer. The third case compares the same small call before and
 * during a stream of heavy requests.
 */
#include "LimitsRun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace sdx::bench {

namespace {

const std::string kOpen = requestLine(0, "open", {"Sdx16150.rdmArqPadraoRetorno"});

// Clients that send their lines and never read.
std::vector<std::unique_ptr<QTcpSocket>> silentClients(quint16 port, int count,
                                                       const std::string& lines) {
    // The caller must keep this vector while it measures: destroying the sockets closes the
    // connections and frees the server from them.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        socket->waitForConnected(10000);
        const std::string all = kOpen + '\n' + lines;
        socket->write(all.data(), qint64(all.size()));
        // write() only fills Qt's own buffer, and no event loop runs here, so this loop pushes the
        // bytes out. It gives up when 10 seconds pass without progress.
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(10000)) {}
        clients.push_back(std::move(socket));
    }
    return clients;
}

// Opening the session is not timed, only the small call after it. An answer without a result gives
// -1.
double timeNewClient(quint16 port, int timeoutMs) {
    RawClient client(port);
    client.call(kOpen, timeoutMs);
    QElapsedTimer clock;
    clock.start();
    const std::string answer = client.call(requestLine(1, "getVerbaConsumo", {}), timeoutMs);
    return answer.find("\"result\"") == std::string::npos ? -1 : double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

LimitsResult runLimits(const QString& program, const BenchData& data, int workers, int timeoutMs) {
    LimitsResult r;
    r.clients = workers;
    const QStringList workersArg{"--workers", QString::number(workers)};
    const QStringList all = {"0001", "", "T", "", "T", "",    "T", "",
                             "T",    "", "T", "", "T", kFrom, kTo};
    {
        ServerRun run(program, data.dbArgument, workersArg);
        const qint64 before = residentKiB(run.pid());
        const std::string big = requestLine(9, "getArquivo", all) + '\n';
        auto clients = silentClients(run.port(), workers, big + big + big);
        // Time for the answers to fill every buffer on their way.
        QThread::msleep(3000);
        // Growth of the whole process shared out over the connections: 80 000 KiB more with 8
        // clients gives 10 000.
        r.stalledKiBPerConnection = double(residentKiB(run.pid()) - before) / workers;
        r.starvedMs = timeNewClient(run.port(), timeoutMs);
    }
    {
        ServerRun run(program, data.dbArgument, workersArg);
        QStringList longKey = all;
        // A JSON list with a single key of 1 000 000 digits. The "T" that follows it is emptied,
        // so the list counts in place of the open selection.
        longKey[11] = QStringLiteral("[\"%1\"]").arg(QString(1000000, u'9'));
        longKey[12] = QString();
        auto clients =
            silentClients(run.port(), workers, requestLine(9, "getArquivo", longKey) + '\n');
        QThread::msleep(500);
        r.longKeyMs = timeNewClient(run.port(), timeoutMs);
    }
    {
        ServerRun run(program, data.dbArgument, workersArg);
        auto median = [&run] {
            RawClient client(run.port());
            client.call(kOpen);
            std::vector<double> ms;
            for (int i = 0; i < 200; ++i) {
                QElapsedTimer clock;
                clock.start();
                client.call(requestLine(i, "getVerbaConsumo", {}));
                ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
            return percentile(ms, 50);
        };
        // Taken before the senders start, as the baseline for the figure below.
        r.quietMedianMs = median();
        QStringList keys;
        // Each key has 14 digits: 42 becomes 00000100000042. As compact JSON the list has 850 001
        // characters.
        for (int i = 0; i < 50000; ++i)
            keys << QStringLiteral("000001%1").arg(i, 8, 10, QChar(u'0'));
        QStringList late = all;
        late[5] = QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
        late[6] = QString();
        // Not a valid date, as June has 30 days. Being the last argument, it comes after the long
        // key list in the request.
        late[14] = QStringLiteral("31/06/2024");
        const std::string heavy = requestLine(1, "getArquivo", late);
        std::atomic<bool> done{false};
        std::vector<std::thread> senders;
        for (int i = 0; i < 8; ++i)
            senders.emplace_back([&] {
                RawClient client(run.port());
                client.call(kOpen);
                while (!done) client.call(heavy);
            });
        QThread::msleep(500);
        r.parsingMedianMs = median();
        // Must be set before the joins, or the senders would loop forever. Each one still finishes
        // the call it is in.
        done = true;
        for (std::thread& s : senders) s.join();
    }
    return r;
}

} // namespace sdx::bench
