#pragma once

#include "db/DbTarget.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

namespace sdx::bench {

// A demo data set with every sale line in branch 0001, so that getArquivo of that branch
// over the whole period returns all of them. Made once per size and kept in the folder (or
// PostgreSQL schema) given; a later run reuses it when its line count matches.
struct BenchData {
    db::DbTarget target;
    QString dbArgument; // for the server's --db
    qint64 lines = 0;
    QString schema; // PostgreSQL only
};

BenchData sqliteData(const QString& folder, qint64 lines);
BenchData postgresData(const db::DbTarget& server, qint64 lines);
// A database file server-bench-N.fdb in `folder` on the Firebird server.
BenchData firebirdData(const db::DbTarget& server, const QString& folder, qint64 lines);

// The period that holds every sale of a bench data set.
inline const char* kFrom = "2024-01-01T00:00:00";
inline const char* kTo = "2024-06-30T00:00:00";

// The built sdx16150-server on a free loopback port, its log in a file.
class ServerRun {
public:
    ServerRun(const QString& program, const QString& dbArgument, const QStringList& extra = {});
    ~ServerRun();
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// One blocking JSON-RPC connection; meant to be created and used in one thread.
class RawClient {
public:
    explicit RawClient(quint16 port);
    ~RawClient();
    // Sends one line and returns the whole answer line (without the LF), read into a
    // buffer with room for simdjson's padding.
    // An empty answer when none came within the time given.
    std::string call(const std::string& requestLine, int timeoutMs = 120000);
    bool ok() const;

private:
    struct Impl;
    Impl* d;
};

std::string requestLine(int id, const QString& method, const QStringList& params);

// The resident memory of a process (KiB), from /proc.
qint64 residentKiB(qint64 pid);

// Median and the given percentile of a set of durations (ms).
double percentile(std::vector<double> values, double p);

// Milliseconds that a program takes, its stdout thrown away; stdin from a text.
double timeProgram(const QString& program, const QStringList& args, const QByteArray& input,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace sdx::bench
