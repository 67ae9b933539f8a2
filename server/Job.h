#pragma once

#include "server/AnswerSink.h"
#include "server/AnswerWriter.h"
#include "server/RpcError.h"

#include <QByteArray>
#include <QSqlDatabase>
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
// a database failure). With LeaveForRetry a database failure before any output writes
// nothing and sets retry instead. Throws ClientGone when the sink's client has gone.
JobResult runJob(const Job& job, QByteArrayView id, QSqlDatabase& db, AnswerSink& sink,
                 OnDatabaseFailure onFailure = OnDatabaseFailure::Answer);

// The text of an error answer for a database failure.
QString databaseErrorText(const QString& driverText);

} // namespace sdx::server
