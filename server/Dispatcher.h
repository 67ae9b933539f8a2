#pragma once

#include "server/AnswerWriter.h"
#include "server/Protocol.h"
#include "server/ReplayLag.h"
#include "server/ReturnFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

namespace sdx::server {

// The database work of one call, run on a worker thread with that worker's connection:
// writes the call's result value and returns the number of rows it sent. Throws
// db::DbError, RpcError, and ClientGone from the writer.
using Job = std::function<qint64(QSqlDatabase& db, AnswerWriter& out)>;

struct JobResult {
    qint64 rows = 0;
    std::optional<ErrorCode> error;
    bool databaseFailed = false; // the connection should be opened anew
    bool cut = false;   // failed after part of the answer had gone out: close the connection
    bool retry = false; // nothing was written: run the job again on a new connection
    QString note;       // for the log line, e.g. a standby's replay lag
};

enum class OnDatabaseFailure { Answer, LeaveForRetry };

// Runs a job and writes its whole answer line into sink: the result envelope, or an error
// answer when the job fails before any byte has gone out (-32004 with the driver's text for
// a database failure). With LeaveForRetry a failure on a connection that was lost before any
// output writes nothing and sets retry instead. A statement that fails because the call was
// stopped from outside (interrupted) is explained by whyStopped, which then throws
// ClientGone or the RpcError to answer. Throws ClientGone when the sink's client has gone.
JobResult runJob(const Job& job, QByteArrayView id, QSqlDatabase& db, AnswerSink& sink,
                 OnDatabaseFailure onFailure = OnDatabaseFailure::Answer,
                 const std::function<void()>& whyStopped = {});

// The text of an error answer for a database failure (a driver's text, or a sentence of ours
// that holds one): "Banco de dados indisponível ou com falha: <what happened, in Portuguese>
// (<the driver's text>)", on one line.
QString databaseErrorText(const QString& failure);

// What one connection has done so far.
struct Session {
    bool opened = false; // "open" named this server's remote data module
    QString identity;    // the client certificate's common name; empty without one
};

class AccessRules;

// What to do with one request line.
struct Outcome {
    QByteArray id = "null"; // JSON text of the request's id
    QString method;         // for the log; empty when the line could not be read as a request
    // Either the whole answer line, when no database work is needed (open, every error
    // found in the request itself)...
    QByteArray answer;
    std::optional<ErrorCode> error;
    // ...or the work, to be run by runJob on a worker.
    Job job;
    // A list (budgets, places, a branch's consumers): a small answer that the worker writes
    // whole without waiting for its client, served also by the pool's list thread.
    bool quick = false;
};

// The protocol without the socket: turns a request line into an answer or into database
// work for the remote data module "Sdx16150.rdmArqPadraoRetorno" (docs/protocol.md). The
// arguments are checked here, before any work is queued. Thread-safe; holds no state.
class Dispatcher {
public:
    // maxKeys: the most keys a key list may hold; returnFile: how getArquivo runs a large
    // month; lag: the standby's replay lag, by which a getArquivo over the period not yet
    // replayed is refused as busy (none: never refused).
    explicit Dispatcher(qsizetype maxKeys = kDefaultMaxKeys, ReturnFileOptions returnFile = {},
                        const ReplicaLagGauge* lag = nullptr)
        : maxKeys_(maxKeys), returnFile_(returnFile), lag_(lag) {}
    static constexpr qsizetype kDefaultMaxKeys = 200000;

    static const QString& moduleName();
    Outcome handle(QByteArrayView line, Session& session) const;

    // With rules, getArquivo and getConsumidor read only the branches the session's identity
    // is granted (-32005 otherwise); null: every branch. The rules outlive the dispatcher.
    void setAccess(const AccessRules* access) { access_ = access; }

private:
    qsizetype maxKeys_;
    ReturnFileOptions returnFile_;
    const AccessRules* access_ = nullptr;
    const ReplicaLagGauge* lag_;
};

} // namespace sdx::server
