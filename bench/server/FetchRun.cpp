/*
 * Measures the same full getArquivo of one data set from several sides: over a raw socket, through
 * a simdjson pass, through the database's own command-line client and, when SDX_BENCH_CLIENT is
 * defined, through the client classes. runFetch drives it: each pass sends one request, parses its
 * answer, then has timeEngine run the join and sales statements. The request comes from
 * arguments() and the statements from everything(), two forms of one selection that must stay
 * equal, or the times would compare different work. The script builders turn a bound statement
 * into text that each engine's client can read.
 */
#include "FetchRun.h"

#include "server/ReturnFile.h"

#include <QElapsedTimer>
#include <simdjson.h>
#include <stdexcept>

#ifdef SDX_BENCH_CLIENT
#include "framework/TClientDataSet.h"
#include "framework/TNetConnection.h"
#endif

namespace sdx::bench {

namespace {

// The selection as a criteria object: branch 0001, all keys of the six kinds, January to June
// 2024. The loop goes over pointers, so that each `all` is set in c itself and not in a copy.
server::ReturnFileCriteria everything() {
    server::ReturnFileCriteria c;
    c.branch = QStringLiteral("0001");
    for (server::KeySelection* s :
         {&c.clients, &c.costCentres, &c.consumers, &c.budgets, &c.places, &c.products})
        s->all = true;
    c.start = QDate(2024, 1, 1);
    c.end = QDate(2024, 6, 30);
    return c;
}

// The same selection as request texts: the branch, six pairs of key text and "T", then the two
// dates, 15 in all. timeClient takes the first 13 by position, so a change of order here reaches
// it too.
QStringList arguments() {
    return {"0001", "", "T", "", "T", "", "T", "", "T", "", "T", "", "T", kFrom, kTo};
}

// Reads every value of both packets, as a client decoding them would.
std::pair<qint64, qint64> parseAnswer(std::string& answer) {
    // simdjson reads past the end of the text, so the view is given the string's capacity as well
    // as its size. The spare room comes from RawClient::call; a copy of the string might not have
    // it, hence the reference parameter.
    simdjson::ondemand::parser parser;
    simdjson::padded_string_view view(answer.data(), answer.size(), answer.capacity());
    simdjson::ondemand::document doc = parser.iterate(view);
    qint64 counts[2] = {0, 0};
    int packet = 0;
    // Gives each value read a use: a row with "0001" and 12.7 adds 4 for the text's length and 12
    // for the number.
    std::size_t checksum = 0;
    for (auto element : doc["result"].get_array()) {
        for (auto row : element.get_object()["rows"].get_array()) {
            for (auto value : row.get_array()) {
                // The on-demand parser decodes a value only when it is asked for, so without these
                // reads the pass would time little more than finding the rows.
                switch (value.type().value()) {
                case simdjson::ondemand::json_type::string:
                    checksum += value.get_string().value().size();
                    break;
                case simdjson::ondemand::json_type::number:
                    checksum += std::size_t(value.get_double().value());
                    break;
                default: break;
                }
            }
            ++counts[packet];
        }
        ++packet;
    }
    // Rows without any content mean that the pass read nothing useful. An answer with no rows at
    // all is let through and counts as 0.
    if (checksum == 0 && counts[0] > 0) throw std::runtime_error("resposta vazia");
    return {counts[0], counts[1]};
}

double median(std::vector<double> v) { return percentile(std::move(v), 50); }

// The sqlite3 shell evaluates a parameter's value as SQL. The inner single quotes keep it text:
// without them 0001 would become the number 1. The double quotes hold the value together as one
// argument of the dot-command.
QByteArray sqliteScript(const server::BoundSql& statement) {
    QByteArray script;
    for (const auto& [name, value] : statement.values)
        script += ".parameter set " + name.toUtf8() + " \"'" + value.toUtf8() + "'\"\n";
    return script + statement.sql.toUtf8() + ";\n";
}

// psql puts each value in as a quoted literal (:'name') from its -v settings.
QByteArray psqlScript(const server::BoundSql& statement, QStringList& args) {
    // Each name loses its first character for psql: a parameter :x with value 5 becomes :'x' in
    // the text and -v x=5 in args. COPY takes no bound parameters, so psql has to fill them in
    // before it sends the statement.
    QString sql = statement.sql;
    for (const auto& [name, value] : statement.values) {
        sql.replace(name, QStringLiteral(":'%1'").arg(name.mid(1)));
        args << "-v" << name.mid(1) + u'=' + value;
    }
    return ("COPY (" + sql + ") TO STDOUT WITH (FORMAT csv);\n").toUtf8();
}

// The statement with each value put in as a quoted literal (the bench's own values).
QString withLiterals(const server::BoundSql& statement) {
    QString sql = statement.sql;
    for (const auto& [name, value] : statement.values) {
        // Quotes inside a value are doubled, so O'Neil is written as 'O''Neil'.
        QString literal = value;
        literal.replace(u'\'', QStringLiteral("''"));
        sql.replace(name, u'\'' + literal + u'\'');
    }
    return sql;
}

// isql takes no parameters.
QByteArray isqlScript(const server::BoundSql& statement) {
    return ("SET HEADING OFF;\n" + withLiterals(statement) + ";\n").toUtf8();
}

// Runs one statement in the engine's own client and returns its milliseconds. Firebird and SQLite
// are picked by name; what remains is treated as PostgreSQL.
double timeEngine(const BenchData& data, const server::BoundSql& statement) {
    if (data.target.engine == db::Engine::Firebird) {
        // The password reaches isql through its environment, not its command line.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), data.target.user);
        env.insert(QStringLiteral("ISC_PASSWORD"), qEnvironmentVariable("SDX_DB_PASSWORD"));
        return timeProgram(QStringLiteral("isql-fb"),
                           {"-q", "-ch", "UTF8",
                            QStringLiteral("%1/%2:%3")
                                .arg(data.target.host)
                                .arg(data.target.port)
                                .arg(data.target.dbname)},
                           isqlScript(statement), env);
    }
    if (data.target.engine == db::Engine::Sqlite)
        return timeProgram(QStringLiteral("sqlite3"), {"-csv", data.target.sqlitePath},
                           sqliteScript(statement));
    // -X keeps a personal psqlrc from changing the run, ON_ERROR_STOP ends psql with an error
    // status at the first failing statement, and -f - reads the script from stdin, where :'name'
    // is filled in, unlike in -c text.
    QStringList args = {"-X", "-q",
                        "-v", "ON_ERROR_STOP=1",
                        "-h", data.target.host,
                        "-p", QString::number(data.target.port),
                        "-U", data.target.user,
                        "-d", data.target.dbname,
                        "-f", "-"};
    // Also appends the -v settings to args, so it must come before args is used.
    const QByteArray script = psqlScript(statement, args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sets the schema for the session from outside, so the script needs no SET statement of its
    // own.
    env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-csearch_path=%1").arg(data.schema));
    return timeProgram(QStringLiteral("psql"), args, script, env);
}

#ifdef SDX_BENCH_CLIENT
// The clock starts after Open, so the time covers the call and the filling of both data sets but
// not the connection. Here the dates go as typed arguments, not as texts.
double timeClient(quint16 port) {
    sdx::TNetConnection net;
    net.ServerName = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
    net.Host = QStringLiteral("127.0.0.1");
    net.Port = port;
    net.Open();
    std::vector<sdx::TNetArg> args;
    const QStringList texts = arguments();
    for (int i = 0; i < 13; ++i) args.push_back(sdx::TNetArg::Text(texts[i]));
    args.push_back(sdx::TNetArg::Date(QDate(2024, 1, 1)));
    args.push_back(sdx::TNetArg::Date(QDate(2024, 6, 30)));
    QElapsedTimer clock;
    clock.start();
    const sdx::TServerPayload payload =
        sdx::CheckResultServ(net.Call(QStringLiteral("getArquivo"), args));
    sdx::TClientDataSet analytic, summary;
    analytic.SetData(payload.Element(0));
    summary.SetData(payload.Element(1));
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (analytic.RecordCount() == 0) throw std::runtime_error("o cliente não recebeu linhas");
    return ms;
}
#endif

} // namespace

QByteArray sqliteJoinScript(const QDate& from, const QDate& to) {
    server::ReturnFileCriteria c = everything();
    c.start = from;
    c.end = to;
    return sqliteScript(server::analyticJoinSql(db::Engine::Sqlite, c));
}

QByteArray psqlJoinScript(const QDate& from, const QDate& to) {
    server::ReturnFileCriteria c = everything();
    c.start = from;
    c.end = to;
    // \copy reads one line: the values go in as literals.
    const QString sql = withLiterals(server::analyticJoinSql(db::Engine::Postgres, c));
    // The line feed ends the meta-command, so no semicolon follows the statement.
    return ("\\copy (" + sql + ") TO STDOUT WITH (FORMAT csv)\n").toUtf8();
}

// Makes repeat + 1 passes: with repeat 5 there are six, and each median is taken over the last
// five.
FetchResult runFetch(const BenchData& data, quint16 port, int repeat) {
    FetchResult r;
    RawClient client(port);
    client.call(requestLine(0, "open", {"Sdx16150.rdmArqPadraoRetorno"}));
    const std::string request = requestLine(1, "getArquivo", arguments());
    const server::BoundSql join = server::analyticJoinSql(data.target.engine, everything());
    const server::BoundSql sales = server::saleLinesSql(data.target.engine, everything());

    std::vector<double> socket, parse, clientTimes, joinTimes, salesTimes;
    for (int run = 0; run <= repeat; ++run) {
        QElapsedTimer clock;
        clock.start();
        std::string answer = client.call(request);
        const double socketMs = double(clock.nsecsElapsed()) / 1e6;
        // An empty answer, which is what a timeout gives, has no "result" either and ends the run
        // here, before the parser sees it.
        if (answer.find("\"result\"") == std::string::npos)
            throw std::runtime_error("getArquivo falhou: " + answer.substr(0, 300));
        clock.restart();
        const auto [rows, summaryRows] = parseAnswer(answer);
        const double parseMs = double(clock.nsecsElapsed()) / 1e6;
        const double joinMs = timeEngine(data, join);
        const double salesMs = timeEngine(data, sales);
#ifdef SDX_BENCH_CLIENT
        const double clientMs = timeClient(port);
#else
        const double clientMs = 0;
#endif
        // Skipping only after all measurements lets the first pass warm the server, the parser and
        // the engine's client alike.
        if (run == 0) continue; // warm-up: caches of the file system and the engines
        r.rows = rows;
        r.summaryRows = summaryRows;
        r.bytes = qint64(answer.size());
        socket.push_back(socketMs);
        parse.push_back(parseMs);
        clientTimes.push_back(clientMs);
        joinTimes.push_back(joinMs);
        salesTimes.push_back(salesMs);
    }
    r.socketMs = median(socket);
    r.parseMs = median(parse);
    r.clientMs = median(clientTimes);
    r.joinMs = median(joinTimes);
    r.salesMs = median(salesTimes);
    return r;
}

} // namespace sdx::bench
