/*
 * Runs one database job inside a result envelope and decides how a failure is reported. Each
 * handled failure is first reduced to a code and a message; then the bytes already flushed and the
 * caller's choice decide between a cut, a retry and an error line.
 */
#include "server/Job.h"

#include "db/DbError.h"
#include "server/Envelope.h"

namespace sdx::server {

QString databaseErrorText(const QString& driverText) {
    return QStringLiteral("Banco de dados indisponível ou com falha: %1").arg(driverText);
}

JobResult runJob(const Job& job, QByteArrayView id, QSqlDatabase& db, AnswerSink& sink,
                 OnDatabaseFailure onFailure) {
    AnswerWriter out(sink);
    JobResult result;
    ErrorCode code = ErrorCode::InternalError;
    QString message;
    try {
        beginResult(out, id);
        result.rows = job(db, out);
        endResult(out);
        out.finish();
        return result;
    } catch (const ClientGone&) {
        throw;
    } catch (const db::DbError& e) {
        code = ErrorCode::Database;
        message = databaseErrorText(e.message());
        result.databaseFailed = true;
    } catch (const RpcError& e) {
        code = e.code();
        message = e.message();
    } catch (const std::exception& e) {
        message = QStringLiteral("Erro interno do servidor: %1").arg(QString::fromUtf8(e.what()));
    }
    result.error = code;
    if (out.flushedAny()) {
        result.cut = true;
        return result;
    }
    out.discard();
    // Reached only with nothing flushed, so a second run cannot repeat output. result.error is
    // already set here, and only retry tells the caller that no answer was written.
    if (result.databaseFailed && onFailure == OnDatabaseFailure::LeaveForRetry) {
        result.retry = true;
        return result;
    }
    sink.write(errorAnswer(id, code, message));
    return result;
}

} // namespace sdx::server
