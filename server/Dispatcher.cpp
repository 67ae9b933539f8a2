/*
 * Turns a request line into either a finished answer or a job, and later runs that job and writes
 * its answer. handle parses the line, checks method, session, arguments and branch access in that
 * order, and leaves a closure holding the checked criteria; runJob then calls it with a worker's
 * connection. A refusal found in handle travels as an RpcError to its one catch, so that no job is
 * left for a worker. The session carries state between the calls of a connection: "open" must have
 * succeeded on it before the module's methods are accepted.
 */
#include "server/Dispatcher.h"

#include "db/DbError.h"
#include "server/AccessRules.h"
#include "server/CallParameters.h"
#include "server/Lists.h"
#include "server/Packet.h"
#include "server/ReturnFile.h"
#include "server/Sql.h"

#include <QStringList>
#include <array>

namespace sdx::server {

QString databaseErrorText(const QString& failure) {
    // The drivers' own texts that the users meet most, in their words; the driver's text
    // stays after them, in parentheses, for looking the failure up.
    struct Known {
        const char* driver;
        const char* text;
    };
    // The first match wins, so precise causes stand before general ones: "could not connect to
    // server: Connection refused" holds two of these keys and is explained by "connection
    // refused".
    static const Known kKnown[] = {
        {"too many clients", "o banco de dados não aceita mais conexões"},
        {"remaining connection slots", "o banco de dados não aceita mais conexões"},
        {"connection refused", "o servidor do banco de dados recusou a conexão"},
        {"timeout expired", "o servidor do banco de dados não respondeu a tempo"},
        {"could not connect", "não foi possível conectar ao servidor do banco de dados"},
        {"unable to connect", "não foi possível conectar ao servidor do banco de dados"},
        {"server closed the connection", "o servidor do banco de dados encerrou a conexão"},
        {"terminating connection", "o servidor do banco de dados encerrou a conexão"},
        {"starting up", "o banco de dados está iniciando"},
        {"shutting down", "o banco de dados está sendo encerrado"},
        {"database is locked", "o banco de dados está bloqueado por outro programa"},
        {"unable to open database", "o arquivo do banco de dados não pode ser aberto"},
        {"no such table", "o banco de dados não tem as tabelas do sistema"},
    };
    const QString head = QStringLiteral("Banco de dados indisponível ou com falha");
    // A driver's text can run over several lines (libpq's hints): one line here.
    const QString detail = failure.simplified();
    // A sentence of ours already ("Não foi possível abrir o banco de dados (…): …").
    if (detail.startsWith(QStringLiteral("Não foi possível")))
        return QStringLiteral("%1: %2%3").arg(head, detail.left(1).toLower(), detail.mid(1));
    for (const Known& known : kKnown)
        if (detail.contains(QLatin1String(known.driver), Qt::CaseInsensitive))
            return QStringLiteral("%1: %2 (%3)").arg(head, QString::fromUtf8(known.text), detail);
    return QStringLiteral("%1 (%2)").arg(head, detail);
}

JobResult runJob(const Job& job, QByteArrayView id, QSqlDatabase& db, AnswerSink& sink,
                 OnDatabaseFailure onFailure, const std::function<void()>& whyStopped) {
    AnswerWriter out(sink);
    JobResult result;
    // The std::exception branch sets only the message and keeps this code.
    ErrorCode code = ErrorCode::InternalError;
    QString message;
    try {
        beginResult(out, id);
        result.rows = job(db, out);
        endResult(out);
        out.finish();
        return result;
    } catch (const ClientGone&) {
        // Goes on to the caller before the broader handlers can turn it into an answer that nobody
        // would read.
        throw;
    } catch (const db::DbError& e) {
        // An interrupted statement fails much like a broken database, so whyStopped is asked
        // first. If it throws an RpcError, that becomes the answer and databaseFailed stays false,
        // which also rules out a retry; a ClientGone leaves runJob altogether. Only when it
        // returns is the failure put down to the database.
        try {
            if (whyStopped) whyStopped();
            code = ErrorCode::Database;
            message = databaseErrorText(e.message());
            result.databaseFailed = true;
        } catch (const RpcError& stop) {
            code = stop.code();
            message = stop.message();
        }
    } catch (const RpcError& e) {
        code = e.code();
        message = e.message();
    } catch (const std::exception& e) {
        message = QStringLiteral("Erro interno do servidor: %1").arg(QString::fromUtf8(e.what()));
    }
    result.error = code;
    // Part of the result is already with the sink, and an error answer after it would land inside
    // the same unfinished line. The error goes back to the caller in the result only.
    if (out.flushedAny()) {
        result.cut = true;
        return result;
    }
    // Drops the half-built result still in the writer, so that the error answer or the retry
    // starts on an untouched sink.
    out.discard();
    // A statement that fails on a connection still standing is answered, not retried. On a retry
    // result.error stays set although nothing was written, so the caller has to look at retry as
    // well.
    if (result.databaseFailed && onFailure == OnDatabaseFailure::LeaveForRetry &&
        connectionLost(db)) {
        result.retry = true;
        return result;
    }
    sink.write(errorAnswer(id, code, message));
    return result;
}

namespace {

constexpr std::array<const char*, 1> kOpenArgs = {"módulo remoto"};

constexpr std::array<const char*, 15> kReturnFileArgs = {"filial",
                                                         "clientes",
                                                         "todos os clientes",
                                                         "centros de custo",
                                                         "todos os centros de custo",
                                                         "consumidores",
                                                         "todos os consumidores",
                                                         "verbas",
                                                         "todas as verbas",
                                                         "locais",
                                                         "todos os locais",
                                                         "produtos",
                                                         "todos os produtos",
                                                         "data inicial",
                                                         "data final"};

constexpr std::array<const char*, 5> kConsumerArgs = {
    "filial", "clientes", "todos os clientes", "centros de custo", "todos os centros de custo"};

constexpr std::array<const char*, 0> kNoArgs = {};

// Both the list sent by "open" and the test for a known method in handle. A name added here also
// needs a branch in handle, whose last else takes whatever is left to placeJob.
const QStringList& moduleMethods() {
    static const QStringList methods = {
        QStringLiteral("getArquivo"), QStringLiteral("getConsumidor"),
        QStringLiteral("getVerbaConsumo"), QStringLiteral("getLocalConsumo")};
    return methods;
}

// Built in memory with the same envelope as the database answers, so that handle can return the
// whole line without a worker.
QByteArray openResult(QByteArrayView id) {
    BufferSink sink;
    AnswerWriter out(sink, 512);
    beginResult(out, id);
    out.raw(std::string_view("{\"module\":"));
    out.string(Dispatcher::moduleName());
    out.raw(std::string_view(",\"methods\":["));
    bool first = true;
    for (const QString& m : moduleMethods()) {
        if (!first) out.raw(std::string_view(","));
        first = false;
        out.string(m);
    }
    out.raw(std::string_view("]}"));
    endResult(out);
    out.finish();
    return sink.data;
}

// The longest text of each code and key: no code is longer than its field in the packets.
struct KeyWidths {
    int branch, client, costCentre, consumer, budget, place, product;
};

const KeyWidths& keyWidths() {
    // Worked out once, on first use: the language lets one thread run the initialiser while others
    // wait for it, which matters because one dispatcher may serve several threads.
    static const KeyWidths widths = [] {
        // The client's width is not looked up but derived. Were CHAVE 30 wide and CDCONSUMIDOR 20,
        // a client would have 10; with a CDCCUSCLIE of 15, a cost centre key would then have 25,
        // since it too begins with the client.
        const int consumerKey = fieldSize(consumerFields(), "CHAVE"); // client + consumer
        const int client = consumerKey - fieldSize(consumerFields(), "CDCONSUMIDOR");
        return KeyWidths{fieldSize(analyticFields(), "CDFILIAL"),
                         client,
                         client + fieldSize(analyticFields(), "CDCCUSCLIE"),
                         consumerKey,
                         fieldSize(budgetFields(), "CDVERBA"),
                         fieldSize(placeFields(), "CDLOCAL"),
                         fieldSize(analyticFields(), "CDPRODUTO")};
    }();
    return widths;
}

// Reads and checks every argument before the closure exists, so that a bad one throws while handle
// can still answer it. The closure owns copies of the criteria and options, as the request is gone
// when a worker runs it; lag is only a pointer, and the gauge must outlive the job.
Job returnFileJob(const Request& request, qsizetype maxKeys, const ReturnFileOptions& options,
                  const ReplicaLagGauge* lag) {
    const CallParameters args(request.method, request.params, kReturnFileArgs);
    const KeyWidths& w = keyWidths();
    ReturnFileCriteria c;
    c.branch = args.code(0, w.branch);
    c.clients = args.selection(1, 2, w.client, maxKeys);
    c.costCentres = args.selection(3, 4, w.costCentre, maxKeys);
    c.consumers = args.selection(5, 6, w.consumer, maxKeys);
    c.budgets = args.selection(7, 8, w.budget, maxKeys);
    c.places = args.selection(9, 10, w.place, maxKeys);
    c.products = args.selection(11, 12, w.product, maxKeys);
    c.start = args.date(13);
    c.end = args.date(14);
    return [c, options, lag](QSqlDatabase& db, AnswerWriter& out) {
        // Tested when the job runs, not when it is queued, so that the lag is the one known after
        // any wait. It comes before the first output, which leaves room for a plain error answer.
        if (lag) refuseUnreplayedPeriod(*lag, c.end);
        return writeReturnFile(db, c, out, options);
    };
}

Job consumerJob(const Request& request, qsizetype maxKeys) {
    const CallParameters args(request.method, request.params, kConsumerArgs);
    const KeyWidths& w = keyWidths();
    ConsumerCriteria c;
    c.branch = args.code(0, w.branch);
    c.clients = args.selection(1, 2, w.client, maxKeys);
    c.costCentres = args.selection(3, 4, w.costCentre, maxKeys);
    return [c](QSqlDatabase& db, AnswerWriter& out) { return writeConsumerList(db, c, out); };
}

Job budgetJob(const Request& request) {
    // Nothing is read from args: building it is what holds the request against the empty argument
    // list.
    const CallParameters args(request.method, request.params, kNoArgs);
    return [](QSqlDatabase& db, AnswerWriter& out) { return writeBudgetList(db, out); };
}

Job placeJob(const Request& request) {
    const CallParameters args(request.method, request.params, kNoArgs);
    return [](QSqlDatabase& db, AnswerWriter& out) { return writePlaceList(db, out); };
}

} // namespace

const QString& Dispatcher::moduleName() {
    static const QString name = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
    return name;
}

Outcome Dispatcher::handle(QByteArrayView line, Session& session) const {
    Outcome outcome;
    try {
        // The id is filled in during parsing, apart from the returned request, so that the catch
        // below can use it even when parsing throws; until then it is "null".
        const Request request = parseRequest(line, outcome.id);
        outcome.method = request.method;
        if (request.method == u"open") {
            const CallParameters args(request.method, request.params, kOpenArgs);
            if (args.text(0) != moduleName())
                throw RpcError(ErrorCode::UnknownModule,
                               QStringLiteral("Módulo remoto desconhecido: \"%1\". Este servidor "
                                              "atende somente \"%2\".")
                                   .arg(args.text(0).left(80), moduleName()));
            // Set only once the name has matched. A later "open" with a wrong name is refused but
            // does not close the session again.
            session.opened = true;
            outcome.answer = openResult(outcome.id);
            return outcome;
        }
        // Comes before the test for an opened module, so a misspelt method is reported as unknown
        // even on a connection that has not sent "open".
        if (!moduleMethods().contains(request.method))
            throw RpcError(ErrorCode::MethodNotFound,
                           QStringLiteral("Método desconhecido: \"%1\". Os métodos de %2 são %3.")
                               .arg(request.method.left(80), moduleName(),
                                    moduleMethods().join(QStringLiteral(", "))));
        if (!session.opened)
            throw RpcError(ErrorCode::NotOpened,
                           QStringLiteral("Nenhum módulo remoto foi aberto nesta conexão: envie "
                                          "\"open\" com \"%1\" antes de chamar \"%2\".")
                               .arg(moduleName(), request.method));
        // These two methods have the branch as their first argument; the two lists without
        // arguments are not subject to the access rules.
        const bool readsBranch =
            request.method == u"getArquivo" || request.method == u"getConsumidor";
        outcome.quick = request.method != u"getArquivo";
        if (request.method == u"getArquivo")
            outcome.job = returnFileJob(request, maxKeys_, returnFile_, lag_);
        else if (request.method == u"getConsumidor") outcome.job = consumerJob(request, maxKeys_);
        else if (request.method == u"getVerbaConsumo") outcome.job = budgetJob(request);
        else outcome.job = placeJob(request);
        // The arguments were checked above: the branch is a valid code.
        if (readsBranch && access_) {
            // Reading params at 0 relies on the job having been built first: its argument checks
            // have already refused a call without a branch.
            const QString branch = request.params.at(0).toString();
            if (!access_->mayRead(session.identity, branch)) {
                // The job was built before access was known. It is removed so that the outcome
                // holds the refusal alone, and not work that would still read the branch.
                outcome.job = nullptr;
                throw RpcError(ErrorCode::AccessDenied,
                               QStringLiteral("Acesso negado: %1 não pode ler a filial %2.")
                                   .arg(session.identity.isEmpty()
                                            ? QStringLiteral("um cliente sem certificado")
                                            : session.identity.left(80),
                                        branch));
            }
        }
    } catch (const RpcError& e) {
        // The method set after parsing stays in the outcome, so a refused call can still be logged
        // by name.
        outcome.error = e.code();
        outcome.answer = errorAnswer(outcome.id, e.code(), e.message());
    }
    return outcome;
}

} // namespace sdx::server
