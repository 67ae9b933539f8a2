/*
 * Prepares demo databases of a chosen size on SQLite, PostgreSQL or Firebird, runs the server
 * program on one of them and measures how it answers. Each data function describes the same
 * database twice, as a target opened from here and as the text for the server's --db, and then has
 * build fill it if needed. ServerRun takes that text and learns the port, to which a RawClient
 * connects to send lines made by requestLine. The remaining helpers measure memory, percentiles
 * and the run time of other programs.
 */
#include "BenchSupport.h"

#include "db/DbError.h"
#include "db/DemoData.h"
#include "db/FirebirdFiles.h"
#include "db/SqlExec.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <simdjson.h>
#include <stdexcept>

namespace sdx::bench {

namespace {

db::DemoOptions benchOptions(qint64 lines) {
    db::DemoOptions o;
    o.branches = 1;
    o.saleLines = lines;
    // These dates must agree with kFrom and kTo in the header. A database is reused on its line
    // count alone, so changing them does not refresh one that already exists.
    o.from = QDate(2024, 1, 1);
    o.to = QDate(2024, 6, 30);
    return o;
}

qint64 lineCount(QSqlDatabase& db) {
    QSqlQuery q(db);
    // A failed query, such as on a new database without the table, gives -1, which matches no real
    // line count and so makes build generate the data.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ITEMVENDA")) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

void build(BenchData& data, const QString& connection) {
    {
        // The inner scope ends the life of db before removeDatabase runs; Qt requires that no
        // handle to a connection is left when it is removed.
        QSqlDatabase db = db::openDatabase(data.target, connection);
        if (lineCount(db) != data.lines) {
            std::fprintf(stderr, "gerando %lld itens em %s...\n", data.lines,
                         qPrintable(data.target.describe()));
            QElapsedTimer clock;
            clock.start();
            db::buildDemoDatabase(db, benchOptions(data.lines));
            std::fprintf(stderr, "  pronto em %.1f s\n", clock.elapsed() / 1000.0);
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

BenchData sqliteData(const QString& folder, qint64 lines) {
    BenchData data;
    data.lines = lines;
    data.target.engine = db::Engine::Sqlite;
    // The line count is part of the name, so each size has its own file: 1000 lines use
    // server-bench-1000.db.
    data.target.sqlitePath = QStringLiteral("%1/server-bench-%2.db").arg(folder).arg(lines);
    data.dbArgument = data.target.sqlitePath;
    build(data, QStringLiteral("bench-sqlite-%1").arg(lines));
    return data;
}

BenchData postgresData(const db::DbTarget& server, qint64 lines) {
    BenchData data;
    data.lines = lines;
    data.schema = QStringLiteral("sdx_bench_%1").arg(lines);
    {
        // A separate connection creates the schema first, because the target set up below finds
        // its tables only through that schema.
        QSqlDatabase admin = db::openDatabase(server, QStringLiteral("bench-pg-admin"));
        db::execStatement(admin, QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(data.schema));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-pg-admin"));
    data.target = server;
    // The search path lets statements without a schema name reach this schema's tables. dbArgument
    // carries the same option, so the server sees the same data.
    data.target.pgOptions.append(QStringLiteral("options='-csearch_path=%1'").arg(data.schema));
    data.dbArgument = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 options='-csearch_path=%5'")
                          .arg(server.host)
                          .arg(server.port)
                          .arg(server.dbname, server.user, data.schema);
    build(data, QStringLiteral("bench-pg-%1").arg(lines));
    return data;
}

BenchData firebirdData(const db::DbTarget& server, const QString& folder, qint64 lines) {
    BenchData data;
    data.lines = lines;
    data.target = server;
    data.target.dbname = QStringLiteral("%1/server-bench-%2.fdb").arg(folder).arg(lines);
    // Builds user@host/port:path, with the path as the database file's name on the Firebird
    // server.
    data.dbArgument = QStringLiteral("%1@%2/%3:%4")
                          .arg(server.user, server.host)
                          .arg(server.port)
                          .arg(data.target.dbname);
    // Opening serves as the test for existence: a DbError is taken to mean that the file has yet
    // to be created. The returned handle is dropped at once, so the probe connection can be
    // removed afterwards.
    try {
        db::openDatabase(data.target, QStringLiteral("bench-fb-probe"));
    } catch (const db::DbError&) {
        db::createFirebirdDatabase(data.target, db::FirebirdWrites::Unforced);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fb-probe"));
    build(data, QStringLiteral("bench-fb-%1").arg(lines));
    return data;
}

ServerRun::ServerRun(const QString& program, const QString& dbArgument, const QStringList& extra) {
    // Sending stderr to a file means nobody has to drain it, so a talkative server can't block on
    // a full pipe.
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("server.log")));
    // Port 0 lets the system choose a free port; the server's "listening on" line then tells which
    // one.
    process_.start(program, QStringList{"--listen", "127.0.0.1:0", "--db", dbArgument} + extra);
    static const QRegularExpression listening(QStringLiteral("listening on [^:]+:(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && process_.waitForReadyRead(200)) {
        // Output is collected across reads because the line may arrive in pieces.
        out += process_.readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            port_ = quint16(m.captured(1).toUInt());
            return;
        }
    }
    // After a throw here ~ServerRun does not run, but the members are still destroyed, and
    // QProcess kills a process that is still running.
    throw std::runtime_error("o servidor não começou a escutar");
}

ServerRun::~ServerRun() {
    // Asks the server to end and gives it 10 seconds; if it is still running, the QProcess
    // destructor kills it. dir_ is declared before process_, so the log folder outlives the
    // process.
    process_.terminate();
    process_.waitForFinished(10000);
}

struct RawClient::Impl {
    QTcpSocket socket;
};

RawClient::RawClient(quint16 port) : d(new Impl) {
    // A failed connection throws nothing, so callers find out through ok().
    d->socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    d->socket.waitForConnected(10000);
}

RawClient::~RawClient() { delete d; }

bool RawClient::ok() const { return d->socket.state() == QAbstractSocket::ConnectedState; }

std::string RawClient::call(const std::string& line, int timeoutMs) {
    d->socket.write(line.data(), qint64(line.size()));
    d->socket.write("\n", 1);
    // The blocking waits push the request out without an event loop.
    while (d->socket.bytesToWrite() > 0 && d->socket.waitForBytesWritten(30000)) {}
    std::string buffer;
    buffer.reserve(1 << 16);
    std::size_t scanned = 0;
    while (true) {
        const qint64 available = d->socket.bytesAvailable();
        if (available <= 0) {
            // The time limit starts again with each wait, so a long answer that keeps arriving is
            // not cut off.
            if (!d->socket.waitForReadyRead(timeoutMs)) return {};
            continue;
        }
        const std::size_t old = buffer.size();
        // Keeps room for the padding behind the data and doubles to avoid frequent copying. With a
        // capacity of 65,536, 60,000 bytes held and 10,000 waiting, it reserves 140,000 plus the
        // padding.
        if (buffer.capacity() < old + std::size_t(available) + simdjson::SIMDJSON_PADDING)
            buffer.reserve((old + std::size_t(available)) * 2 + simdjson::SIMDJSON_PADDING);
        buffer.resize(old + std::size_t(available));
        const qint64 got = d->socket.read(buffer.data() + old, available);
        // Trims to what was really read; a read error, -1, counts as no bytes.
        buffer.resize(old + std::size_t(std::max<qint64>(got, 0)));
        const std::size_t lf = buffer.find('\n', scanned);
        if (lf != std::string::npos) {
            // Shrinking leaves the capacity alone, so the padding remains. Bytes after the line
            // feed are dropped, so each call must finish before the next request is sent.
            buffer.resize(lf);
            return buffer;
        }
        // The next search starts at the new bytes, so a long answer is not scanned again from the
        // beginning.
        scanned = buffer.size();
    }
}

std::string requestLine(int id, const QString& method, const QStringList& params) {
    const QJsonObject request{{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", method},
                              {"params", QJsonArray::fromStringList(params)}};
    // The compact form contains no line breaks, which call needs because a line feed ends the
    // request.
    return QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
}

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto m = rss.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // With 200 values, p = 99 gives index 198, the second largest; p = 100 would give 200 and is
    // held to 199. The vector is a copy, so sorting leaves the caller's order alone.
    const std::size_t index =
        std::min(values.size() - 1, std::size_t(p / 100.0 * double(values.size())));
    return values[index];
}

double timeProgram(const QString& program, const QStringList& args, const QByteArray& input,
                   const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForStarted(10000))
        throw std::runtime_error(("não foi possível executar " + program).toStdString());
    process.write(input);
    // Closing the channel gives the program an end of input; one that reads stdin to its end would
    // otherwise never finish, and the wait below has no limit.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // Read before the exit code is checked, so the time covers starting, feeding and finishing the
    // program but no error handling.
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (process.exitCode() != 0)
        throw std::runtime_error(
            (program + ": " + QString::fromUtf8(process.readAllStandardError())).toStdString());
    return ms;
}

} // namespace sdx::bench
