/*
 * Turns the command line into a filled ServerOptions, or throws OptionsError with a Portuguese
 * text for the user. One function registers the options for both the help text and the parsing, so
 * the two cannot list different options. Parsing goes from the syntax, through the early returns
 * for help and version, to the values, which two helpers convert and check: one for integers in a
 * range, one for ADDRESS:PORT. The order of the reads matters, because some defaults and checks
 * use values stored just before, such as the worker count and the TLS files.
 */
#include "server/ServerOptions.h"

#include "db/DbError.h"
#include "framework/CommandLineHelp.h"
#include "framework/UsableCores.h"

#include <QCommandLineParser>

namespace sdx::server {

namespace {

// An entry with a third text, the value's name in the help, takes a value; one without it, like
// allow-plaintext, is a flag and can only be tested with isSet. Which of these options need one
// another is not expressed here but checked in readSecurityOptions.
void addSecurityOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("tls-cert"),
         QStringLiteral("Certificado do servidor em PEM (depois dele, a cadeia): a porta fala "
                        "TLS 1.2 ou mais novo."),
         QStringLiteral("FILE")},
        {QStringLiteral("tls-key"),
         QStringLiteral("Chave do certificado em PEM; a senha, se houver, só da variável de "
                        "ambiente SDX_TLS_KEY_PASSWORD."),
         QStringLiteral("FILE")},
        {QStringLiteral("tls-client-ca"),
         QStringLiteral("Exige de cada cliente um certificado assinado por esta autoridade "
                        "(PEM)."),
         QStringLiteral("FILE")},
        {QStringLiteral("tls-crl"),
         QStringLiteral("Lista de certificados de cliente revogados (PEM), lida de novo com "
                        "SIGHUP."),
         QStringLiteral("FILE")},
        {QStringLiteral("access"),
         QStringLiteral("Filiais que cada identidade (nome comum do certificado) pode ler; lido "
                        "de novo com SIGHUP."),
         QStringLiteral("FILE")},
        {QStringLiteral("max-connections-per-identity"),
         QStringLiteral("Conexões simultâneas de uma identidade; 0 sem limite (padrão 32 com "
                        "--tls-client-ca, senão 0)."),
         QStringLiteral("N")},
        {QStringLiteral("allow-plaintext"),
         QStringLiteral("Permite escutar sem TLS num endereço que não seja o local "
                        "(127.0.0.1, ::1).")},
    });
}

// The defaults named in these Portuguese texts are prose: no default value is given to the parser,
// so value() is empty for an absent option. The real defaults are the fallbacks passed to number()
// and the initialisers of ServerOptions, and a changed default has to be changed in the text as
// well.
void addOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Servidor de aplicação do módulo remoto Sdx16150.rdmArqPadraoRetorno (JSON-RPC sobre "
        "TCP). A senha do banco vem de --password-file, da credencial systemd db-password ou da "
        "variável de ambiente SDX_DB_PASSWORD."));
    // Registering help and version only makes the parser recognise them. With parse() nothing is
    // printed and the program does not exit, so parseServerOptions tests both itself.
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("password-file"),
                      QStringLiteral("Arquivo com a senha do banco (só a senha; uma quebra de "
                                     "linha no fim é ignorada). Sem ele, a credencial systemd "
                                     "db-password ($CREDENTIALS_DIRECTORY), depois "
                                     "SDX_DB_PASSWORD."),
                      QStringLiteral("FILE")});
    parser.addOptions({
        {QStringLiteral("listen"),
         QStringLiteral("Endereço e porta de escuta (padrão 127.0.0.1:8211; porta 0 escolhe uma "
                        "livre)."),
         QStringLiteral("ADDRESS:PORT")},
        {QStringLiteral("db"),
         QStringLiteral("Arquivo SQLite, conexão PostgreSQL \"host=... port=... dbname=... "
                        "user=...\" ou banco Firebird \"[usuário@][servidor[/porta]:]"
                        "caminho.fdb\"."),
         QStringLiteral("DB")},
        {QStringLiteral("workers"),
         QStringLiteral("Threads de trabalho, cada uma com sua conexão (padrão: núcleos)."),
         QStringLiteral("N")},
        {QStringLiteral("max-request-bytes"),
         QStringLiteral("Tamanho máximo de uma requisição (padrão 1048576)."), QStringLiteral("N")},
        {QStringLiteral("max-connections"), QStringLiteral("Conexões simultâneas (padrão 256)."),
         QStringLiteral("N")},
        {QStringLiteral("max-connections-per-peer"),
         QStringLiteral("Conexões simultâneas de um mesmo endereço; 0 sem limite (padrão 0)."),
         QStringLiteral("N")},
        {QStringLiteral("max-queue"),
         QStringLiteral("Requisições à espera de uma thread (padrão: o limite de conexões)."),
         QStringLiteral("N")},
        {QStringLiteral("max-keys"), QStringLiteral("Chaves numa lista de chaves (padrão 200000)."),
         QStringLiteral("N")},
        {QStringLiteral("slice-connections"),
         QStringLiteral("Conexões a mais que leem um mês grande em fatias, no mesmo instantâneo "
                        "(padrão: metade dos núcleos, até 6, e nenhuma com menos de 4 núcleos; 0 "
                        "só uma conexão)."),
         QStringLiteral("N")},
        {QStringLiteral("slice-min-sales"),
         QStringLiteral("Vendas que a seleção de uma chamada precisa ter para ser lida em fatias "
                        "(padrão 20000)."),
         QStringLiteral("N")},
        {QStringLiteral("slice-sales"), QStringLiteral("Vendas de cada fatia (padrão 4000)."),
         QStringLiteral("N")},
        {QStringLiteral("slice-cores"),
         QStringLiteral("Núcleos com que as fatias contam; 0: os núcleos usáveis do processo, "
                        "menos os ocupados no momento (padrão 0)."),
         QStringLiteral("N")},
        {QStringLiteral("max-db-connections"),
         QStringLiteral("Conexões ao banco do servidor inteiro: as das threads de trabalho, as "
                        "das reservas, a da thread das listas e as das fatias (padrão: 2 × threads "
                        "+ 2 × conexões de "
                        "fatias + 1)."),
         QStringLiteral("N")},
        {QStringLiteral("statement-deadline-ms"),
         QStringLiteral("Prazo do trabalho no banco de uma chamada; 0 sem prazo (padrão 300000)."),
         QStringLiteral("MS")},
        {QStringLiteral("answer-stall-ms"),
         QStringLiteral("Resposta que o cliente não lê por esse tempo encerra a conexão; 0 "
                        "nunca (padrão 30000)."),
         QStringLiteral("MS")},
        {QStringLiteral("answer-stall-under-load-ms"),
         QStringLiteral("Com requisições à espera e nenhuma thread livre, resposta que o cliente "
                        "não lê por esse tempo encerra a conexão e libera a thread; 0 nunca "
                        "(padrão 500)."),
         QStringLiteral("MS")},
        {QStringLiteral("first-request-ms"),
         QStringLiteral("Prazo para a primeira requisição de uma conexão nova; 0 sem prazo "
                        "(padrão 10000)."),
         QStringLiteral("MS")},
        {QStringLiteral("drain-ms"),
         QStringLiteral("Ao desligar, prazo para as respostas em andamento terminarem (padrão "
                        "20000)."),
         QStringLiteral("MS")},
        {QStringLiteral("request-deadline-ms"),
         QStringLiteral("Prazo para uma requisição chegar inteira (padrão 30000)."),
         QStringLiteral("MS")},
        {QStringLiteral("health-listen"),
         QStringLiteral("Endereço e porta da verificação de saúde do HAProxy (agent-check): "
                        "responde up, drain ou down com o motivo."),
         QStringLiteral("ADDRESS:PORT")},
        {QStringLiteral("metrics-listen"),
         QStringLiteral("Endereço e porta das métricas no formato do Prometheus (/metrics)."),
         QStringLiteral("ADDRESS:PORT")},
        {QStringLiteral("max-replica-lag-s"),
         QStringLiteral("Atraso máximo de uma réplica PostgreSQL; acima dele o servidor sai do "
                        "balanceamento (drain) e recusa um getArquivo que chegue aos últimos "
                        "segundos não replicados (padrão 30)."),
         QStringLiteral("S")},
        {QStringLiteral("wait-for-db"),
         QStringLiteral("Sem banco na partida, continua tentando e informa down à verificação "
                        "de saúde em vez de terminar.")},
        {QStringLiteral("idle-timeout-ms"),
         QStringLiteral("Conexão sem requisições é encerrada depois disso; 0 nunca (padrão "
                        "600000)."),
         QStringLiteral("MS")},
    });
    addSecurityOptions(parser);
}

// The fallback is returned as it is; the range applies to a value the user typed. Most callers
// narrow the result to int, so a maximum passed by them has to fit in an int.
qint64 number(const QCommandLineParser& parser, const QString& name, qint64 fallback,
              qint64 minimum, qint64 maximum) {
    if (!parser.isSet(name)) return fallback;
    bool ok = false;
    // ok turns false for empty text, for anything that is not a whole decimal number and for a
    // number too large for 64 bits, so all of these end in the same error as a value out of range.
    // With --workers 0 the conversion succeeds, but 0 is below the minimum of 1 and is refused.
    const qint64 value = parser.value(name).toLongLong(&ok);
    // The user's text goes in last on purpose of order: chained arg() calls search the whole
    // string, inserted text included, so a "%2" typed by the user would otherwise be taken for a
    // marker.
    if (!ok || value < minimum || value > maximum)
        throw OptionsError(
            QStringLiteral("--%1 espera um número inteiro entre %2 e %3, não \"%4\".")
                .arg(name)
                .arg(minimum)
                .arg(maximum)
                .arg(parser.value(name)));
    return value;
}

// Stores the values first and checks them afterwards, because the checks ask options.tls, not the
// parser, what is present. An absent option is stored as an empty string.
void readSecurityOptions(const QCommandLineParser& parser, ServerOptions& options) {
    options.tls.certFile = parser.value(QStringLiteral("tls-cert"));
    options.tls.keyFile = parser.value(QStringLiteral("tls-key"));
    options.tls.clientCaFile = parser.value(QStringLiteral("tls-client-ca"));
    options.tls.crlFile = parser.value(QStringLiteral("tls-crl"));
    options.accessFile = parser.value(QStringLiteral("access"));
    options.allowPlaintext = parser.isSet(QStringLiteral("allow-plaintext"));
    // Throws when option was given while present is false. The first failing call decides the
    // message, so the user learns of one missing option at a time.
    const auto needs = [&](const char* option, const char* needed, bool present) {
        if (parser.isSet(QLatin1String(option)) && !present)
            throw OptionsError(QStringLiteral("--%1 precisa de --%2.")
                                   .arg(QLatin1String(option), QLatin1String(needed)));
    };
    // Presence is judged by the stored value: --tls-cert a.pem with an empty --tls-key is refused
    // just as if the key had not been given. Together with the next check this lets certificate
    // and key in only as a pair.
    needs("tls-cert", "tls-key", !options.tls.keyFile.isEmpty());
    needs("tls-key", "tls-cert", options.tls.enabled());
    needs("tls-client-ca", "tls-cert", options.tls.enabled());
    // The checks follow the chain from revocation list to client authority to certificate. A
    // client authority without a certificate has already been refused by the check above, so the
    // message names the nearest missing link.
    needs("tls-crl", "tls-client-ca", options.tls.clientCertificates());
    // Identities come only from client certificates.
    needs("access", "tls-client-ca", options.tls.clientCertificates());
    // Giving the option is what counts, not its value: even an explicit 0 is refused without
    // client certificates.
    needs("max-connections-per-identity", "tls-client-ca", options.tls.clientCertificates());
    options.maxConnectionsPerIdentity =
        int(number(parser, QStringLiteral("max-connections-per-identity"),
                   options.tls.clientCertificates() ? 32 : 0, 0, 100000));
}

ListenAddress listenAddress(const QCommandLineParser& parser, const QString& name) {
    ListenAddress result;
    if (!parser.isSet(name)) return result;
    const QString listen = parser.value(name);
    // The last colon separates the port, since an IPv6 address has colons of its own.
    const qsizetype colon = listen.lastIndexOf(u':');
    // Refuses both a missing colon (-1) and an empty host (0), as in ":8211". In the first case
    // left(-1) below yields the whole text, which does no harm because ok is already false.
    bool ok = colon > 0;
    const int port = ok ? listen.mid(colon + 1).toInt(&ok) : 0;
    QString host = listen.left(colon);
    // QHostAddress does not accept the brackets that are usual around an IPv6 address before a
    // port.
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    // QHostAddress parses literal addresses and looks up no names, so "localhost:8211" gives a
    // null address and is refused below.
    result.address = QHostAddress(host);
    // The range has to be checked before the cast to quint16, which would silently turn 70000 into
    // 4464.
    if (!ok || port < 0 || port > 65535 || result.address.isNull())
        throw OptionsError(
            QStringLiteral("--%1 espera ENDEREÇO:PORTA, como 127.0.0.1:8211, não \"%2\".")
                .arg(name, listen));
    result.port = quint16(port);
    result.set = true;
    return result;
}

} // namespace

// Parses no arguments, so the text can be had whatever the command line was, even after an error
// in it.
QString serverUsage() {
    QCommandLineParser parser;
    addOptions(parser);
    return PortugueseHelpText(parser);
}

// Help and version return before any value is read or checked, so both work without --db. On any
// later problem the function throws and no partly filled options reach the caller.
ServerOptions parseServerOptions(const QStringList& arguments, bool& helpRequested) {
    QCommandLineParser parser;
    addOptions(parser);
    ServerOptions options;
    // Set before anything can throw, so a value left in the caller's variable never survives this
    // call.
    helpRequested = false;
    // parse() reports an unknown option or a missing value through its result; process() would
    // print its own message and end the program instead. A syntax error comes before help: --help
    // next to an unknown option throws.
    if (!parser.parse(arguments)) throw OptionsError(PortugueseParseError(parser));
    if (parser.isSet(QStringLiteral("help"))) {
        helpRequested = true;
        return options;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        options.versionRequested = true;
        return options;
    }
    options.passwordFile = parser.value(QStringLiteral("password-file"));
    // The server takes no positional arguments. This catches a connection text left unquoted: in
    // --db host=h port=5432 the option gets "host=h", and "port=5432" is refused here instead of
    // being dropped.
    if (!parser.positionalArguments().isEmpty())
        throw OptionsError(QStringLiteral("Argumento inesperado: \"%1\".")
                               .arg(parser.positionalArguments().first()));

    // Copied only when given: an unset ListenAddress holds a null address and port 0, which would
    // overwrite the default of loopback and 8211.
    if (const ListenAddress listen = listenAddress(parser, QStringLiteral("listen")); listen.set) {
        options.address = listen.address;
        options.port = listen.port;
    }
    if (!parser.isSet(QStringLiteral("db")))
        throw OptionsError(QStringLiteral("Informe o banco de dados em --db: um arquivo SQLite, "
                                          "\"host=... port=... dbname=... user=...\" ou "
                                          "\"[usuário@][servidor[/porta]:]caminho.fdb\"."));
    // A bad --db text becomes an OptionsError with the same message, so callers handle it like any
    // other bad option.
    try {
        options.database = db::parseDbTarget(parser.value(QStringLiteral("db")));
    } catch (const db::DbError& e) {
        throw OptionsError(e.message());
    }
    // Read before --max-db-connections, whose default and lower bound are both computed from the
    // worker count.
    options.workers = int(number(parser, QStringLiteral("workers"), usableCores(), 1, 1024));
    // Has to precede --max-queue, which takes this value as its default: --max-connections 1000
    // alone also gives a queue of 1000, not 256.
    options.maxConnections =
        int(number(parser, QStringLiteral("max-connections"), options.maxConnections, 1, 100000));
    options.maxConnectionsPerPeer = int(number(parser, QStringLiteral("max-connections-per-peer"),
                                               options.maxConnectionsPerPeer, 0, 100000));
    // Every connection may have one request waiting, so an ordinary load is never busy.
    options.maxQueue =
        int(number(parser, QStringLiteral("max-queue"), options.maxConnections, 0, 100000));
    options.maxKeys = number(parser, QStringLiteral("max-keys"), options.maxKeys, 1, 10000000);
    // One slice connection alone only moves the work off the worker: slices start at two.
    const int halfTheCores = usableCores() / 2;
    // Traced for the default: 3 cores halve to 1 and give 0, 4 give 2, 8 give 4, and 16 halve to 8
    // but are capped at 6. The rule binds only the default; an explicit 1, or any number up to 64,
    // is accepted.
    options.returnFile.sliceHelpers =
        int(number(parser, QStringLiteral("slice-connections"),
                   halfTheCores >= 2 ? std::min(halfTheCores, 6) : 0, 0, 64));
    // With the defaults, a call of 20000 sales is the smallest to be cut, into about five slices
    // of 4000.
    options.returnFile.minSalesToSlice = number(parser, QStringLiteral("slice-min-sales"),
                                                options.returnFile.minSalesToSlice, 2, 1000000000);
    options.returnFile.salesPerSlice = number(parser, QStringLiteral("slice-sales"),
                                              options.returnFile.salesPerSlice, 1, 1000000000);
    options.returnFile.sliceCores =
        int(number(parser, QStringLiteral("slice-cores"), options.returnFile.sliceCores, 0, 4096));
    // By the formula in the option's help text, 8 workers and 4 slice connections give a default
    // of 2 × 8 + 2 × 4 + 1 = 25.
    options.maxDbConnections = int(number(
        parser, QStringLiteral("max-db-connections"),
        defaultMaxDbConnections(options.workers, options.returnFile.sliceHelpers), 1, 100000));
    // number() can only apply a fixed minimum of 1; the real floor grows with the workers, 9 for 8
    // of them by the message's count. Slice connections are not part of it, since a slice that
    // gets no connection is not run apart.
    if (options.maxDbConnections < fewestDbConnections(options.workers))
        throw OptionsError(
            QStringLiteral("--max-db-connections (%1) precisa ser pelo menos %2: uma conexão "
                           "para cada thread de trabalho (%3) e uma para a thread das listas.")
                .arg(options.maxDbConnections)
                .arg(fewestDbConnections(options.workers))
                .arg(options.workers));
    // 86400000 milliseconds, well within an int, so the casts below lose nothing.
    constexpr qint64 kDay = 24 * 3600 * 1000;
    options.pool.statementDeadlineMs = int(number(parser, QStringLiteral("statement-deadline-ms"),
                                                  options.pool.statementDeadlineMs, 0, kDay));
    options.limits.answerStallMs = int(
        number(parser, QStringLiteral("answer-stall-ms"), options.limits.answerStallMs, 0, kDay));
    options.pool.stallUnderLoadMs = int(number(parser, QStringLiteral("answer-stall-under-load-ms"),
                                               options.pool.stallUnderLoadMs, 0, kDay));
    options.limits.firstRequestMs = int(
        number(parser, QStringLiteral("first-request-ms"), options.limits.firstRequestMs, 0, kDay));
    options.drainMs = int(number(parser, QStringLiteral("drain-ms"), options.drainMs, 0, kDay));
    // The ceiling is 1 GiB, 1073741824 bytes. The shift is done in int, where one place more would
    // overflow.
    options.limits.maxRequestBytes = number(parser, QStringLiteral("max-request-bytes"),
                                            options.limits.maxRequestBytes, 64, 1 << 30);
    // The minimum is 1, so this deadline cannot be switched off with 0 as --first-request-ms or
    // --idle-timeout-ms can.
    options.limits.requestDeadlineMs =
        int(number(parser, QStringLiteral("request-deadline-ms"), options.limits.requestDeadlineMs,
                   1, 24 * 3600 * 1000));
    options.limits.idleTimeoutMs = int(number(parser, QStringLiteral("idle-timeout-ms"),
                                              options.limits.idleTimeoutMs, 0, 24 * 3600 * 1000));
    readSecurityOptions(parser, options);
    // Unlike --listen, this and the metrics address have no default to fall back on, so the whole
    // ListenAddress is kept and its set flag tells whether the option was given.
    options.healthListen = listenAddress(parser, QStringLiteral("health-listen"));
    options.metricsListen = listenAddress(parser, QStringLiteral("metrics-listen"));
    // In seconds, unlike the limits in milliseconds above; the largest value is one day, 86400.
    options.maxReplicaLagS = int(
        number(parser, QStringLiteral("max-replica-lag-s"), options.maxReplicaLagS, 1, 24 * 3600));
    options.waitForDb = parser.isSet(QStringLiteral("wait-for-db"));
    return options;
}

} // namespace sdx::server
