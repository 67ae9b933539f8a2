/*
 * Runs a test deployment through an external script and reads what it leaves in one folder. The
 * constructor runs the script's start step and parses the key=value words it prints into
 * settings_, which the port and ini getters read later. The control steps go through script(),
 * which blocks until the process ends and leaves the text of a failure in error_. Logs, process
 * ids and the balancer's state are read anew at each call, so they follow restarted servers, while
 * the settings stay as they were at start.
 */
#include "TopologyRun.h"

#include "support/Waits.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

namespace sdx::fixture {

TopologyRun::TopologyRun(const QString& folder, int servers, const QStringList& demoOptions,
                         const QStringList& startOptions)
    : folder_(folder), servers_(servers) {
    QString out;
    const QString bin = QFileInfo(QStringLiteral(SDX_SERVER_PROGRAM)).absolutePath();
    // startOptions go before the bare "--" and demoOptions after it, which keeps the two sets
    // apart on one command line.
    const QStringList arguments = QStringList{QStringLiteral("start"),     folder_,
                                              QStringLiteral("--servers"), QString::number(servers),
                                              QStringLiteral("--bin"),     bin} +
                                  startOptions + QStringList{QStringLiteral("--")} + demoOptions;
    if (!script(arguments, &out)) return;
    // simplified() turns line breaks into single spaces, so one split serves output on one line or
    // many; a value must therefore hold no white space. "SDX_TOPO_SERVER_PORTS=5001,5002" is cut
    // at its first "=", and words without a key are skipped.
    for (const QString& pair : out.simplified().split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0) settings_.insert(pair.left(eq), pair.mid(eq + 1));
    }
    // A zero exit code is not enough: without a balancer port and an ini path the tests could not
    // connect.
    started_ = balancerPort() != 0 && !hostIni().isEmpty();
    if (!started_) error_ = QStringLiteral("unexpected output: ") + out;
}

// Runs after a failed start too, so whatever that start left in the folder also gets the stop
// step.
TopologyRun::~TopologyRun() { script({QStringLiteral("stop"), folder_}); }

namespace {

QString fileText(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString TopologyRun::serverLog(int index) const {
    return fileText(QStringLiteral("%1/server-%2.log").arg(folder_).arg(index));
}

QString TopologyRun::primaryServerLog() const {
    return fileText(folder_ + QStringLiteral("/primary-server.log"));
}

namespace {

qint64 firstNumber(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readLine().trimmed().toLongLong();
}

} // namespace

qint64 TopologyRun::serverPid(int index) const {
    return firstNumber(QStringLiteral("%1/server-%2.pid").arg(folder_).arg(index));
}

qint64 TopologyRun::standbyPid() const {
    return firstNumber(folder_ + QStringLiteral("/standby/postmaster.pid"));
}

bool TopologyRun::stopServer(int index, bool kill) {
    QStringList arguments{QStringLiteral("server-stop"), folder_, QString::number(index)};
    if (kill) arguments << QStringLiteral("--kill");
    return script(arguments);
}

bool TopologyRun::startServer(int index) {
    return script({QStringLiteral("server-start"), folder_, QString::number(index)});
}

bool TopologyRun::waitBalancer() { return script({QStringLiteral("wait"), folder_}); }

bool TopologyRun::stopStandby() { return script({QStringLiteral("standby-stop"), folder_}); }
bool TopologyRun::startStandby() { return script({QStringLiteral("standby-start"), folder_}); }
bool TopologyRun::pauseReplay() { return script({QStringLiteral("replay-pause"), folder_}); }
bool TopologyRun::resumeReplay() { return script({QStringLiteral("replay-resume"), folder_}); }

quint16 TopologyRun::healthPort(int index) const {
    const QStringList ports = settings_.value(QStringLiteral("SDX_TOPO_HEALTH_PORTS")).split(u',');
    return index >= 1 && index <= ports.size() ? quint16(ports[index - 1].toUInt()) : 0;
}

QString TopologyRun::balancerState(const QString& server) const {
    QLocalSocket socket;
    socket.connectToServer(folder_ + QStringLiteral("/haproxy.sock"));
    if (!socket.waitForConnected(sdxtest::kCeilingMs)) return {};
    socket.write("show stat\n");
    QByteArray data;
    // The loop ends when no more data comes, normally because HAProxy closes the connection after
    // its answer; bytesAvailable() keeps it going for bytes that are already buffered.
    while (socket.waitForReadyRead(sdxtest::kCeilingMs) || socket.bytesAvailable())
        data += socket.readAll();
    // CSV: proxy, server, ..., status (18th field, "UP", "DOWN (agent)", "UP 1/2"...).
    for (const QByteArray& line : data.split('\n')) {
        const QList<QByteArray> f = line.split(',');
        if (f.size() > 17 && f[0] == "standby" && f[1] == server.toUtf8())
            return QString::fromUtf8(f[17]).section(u' ', 0, 0);
    }
    return {};
}

bool TopologyRun::script(const QStringList& arguments, QString* out) {
    QProcess process;
    process.start(QStringLiteral(SDX_TOPOLOGY_SCRIPT), arguments);
    if (!process.waitForFinished(sdxtest::kLongCeilingMs)) {
        // Waits again after the kill, so that the QProcess is not destroyed while its child still
        // runs.
        process.kill();
        process.waitForFinished();
        error_ = QStringLiteral("pg-topology %1 took too long").arg(arguments.join(u' '));
        return false;
    }
    if (out) *out = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error_ = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

// index counts from 1: with "5001,5002", index 2 gives 5002, while 0 and 3 give 0. A missing
// setting splits into one empty text, which also becomes 0.
quint16 TopologyRun::serverPort(int index) const {
    const QStringList ports = settings_.value(QStringLiteral("SDX_TOPO_SERVER_PORTS")).split(u',');
    return index >= 1 && index <= ports.size() ? quint16(ports[index - 1].toUInt()) : 0;
}

quint16 TopologyRun::port(const char* name) const {
    return quint16(settings_.value(QLatin1String(name)).toUInt());
}

} // namespace sdx::fixture
