// sdx-demodata: creates the host schema and fills it with deterministic demo data.

#include "db/DbError.h"
#include "db/DbTarget.h"
#include "db/DemoData.h"
#include "db/FirebirdFiles.h"
#include "framework/CommandLineHelp.h"
#include "framework/PendingSave.h"
#include "framework/Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace sdx::db;

namespace {

// Prints the message to stderr and ends the process with status 1. std::exit runs no destructors
// of locals, so anything that relies on its destructor for cleanup must have left scope before
// this is called. Being noreturn, it lets callers go on as if the check had passed.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "sdx-demodata: %s\n", qPrintable(message));
    std::exit(1);
}

// Gives the fallback when the option is absent. toLongLong refuses empty text, trailing characters
// such as "12x" and values beyond 64 bits, and each of these ends the program. Whether the number
// makes sense for its option is not judged here.
qint64 number(const QCommandLineParser& parser, const QString& name, qint64 fallback) {
    if (!parser.isSet(name)) return fallback;
    bool ok = false;
    const qint64 value = parser.value(name).toLongLong(&ok);
    if (!ok)
        fail(QStringLiteral("--%1 espera um número inteiro, não \"%2\".")
                 .arg(name, parser.value(name)));
    return value;
}

// There is no fallback, so call it only for an option that is set: an absent one reads as empty
// text and fails. The parsed date is null for a wrong shape and also for a day that does not
// exist, such as 2023-02-30, so one check covers both.
QDate date(const QCommandLineParser& parser, const QString& name) {
    const QDate value = QDate::fromString(parser.value(name), QStringLiteral("yyyy-MM-dd"));
    if (!value.isValid())
        fail(QStringLiteral("--%1 espera uma data AAAA-MM-DD válida, não \"%2\".")
                 .arg(name, parser.value(name)));
    return value;
}

} // namespace

// Works in two stages: the command line is read and checked first, and only then is a database
// opened, filled and, for SQLite, moved into place. Exits with 0 after a full run, help or
// version, and with 1 through fail().
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sdx-demodata"));
    QCoreApplication::setApplicationVersion(QLatin1String(sdx::kVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Cria o esquema do banco de dados do host e o preenche com dados de "
                       "demonstração determinísticos."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Only feeds the help texts, so the numbers shown there follow DemoOptions. Its dates are
    // null, which is why --from and --to describe their defaults in words.
    const DemoOptions defaults;
    parser.addOptions({
        {QStringLiteral("sqlite"), QStringLiteral("Arquivo SQLite de destino."),
         QStringLiteral("FILE")},
        {QStringLiteral("pg"),
         QStringLiteral("Conexão PostgreSQL \"host=... port=... dbname=... user=...\" "
                        "(senha só em SDX_DB_PASSWORD)."),
         QStringLiteral("CONNINFO")},
        {QStringLiteral("firebird"),
         QStringLiteral("Banco Firebird \"[usuário@][servidor[/porta]:]caminho.fdb\", criado "
                        "se não existir (senha só em SDX_DB_PASSWORD)."),
         QStringLiteral("DATABASE")},
        {QStringLiteral("random-state"),
         QStringLiteral("Estado inicial do gerador (%1).").arg(defaults.randomState),
         QStringLiteral("N")},
        {QStringLiteral("branches"), QStringLiteral("Filiais (%1).").arg(defaults.branches),
         QStringLiteral("N")},
        {QStringLiteral("clients"), QStringLiteral("Clientes (%1).").arg(defaults.clients),
         QStringLiteral("N")},
        {QStringLiteral("cost-centres"),
         QStringLiteral("Centros de custo por cliente (%1).").arg(defaults.costCentresPerClient),
         QStringLiteral("N")},
        {QStringLiteral("consumers"), QStringLiteral("Consumidores (%1).").arg(defaults.consumers),
         QStringLiteral("N")},
        {QStringLiteral("products"),
         QStringLiteral("Produtos do último nível da árvore (%1).").arg(defaults.products),
         QStringLiteral("N")},
        {QStringLiteral("sale-lines"),
         QStringLiteral("Itens de venda (%1).").arg(defaults.saleLines), QStringLiteral("N")},
        {QStringLiteral("from"),
         QStringLiteral("Primeiro dia das vendas (padrão: seis meses antes do mês atual)."),
         QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("to"), QStringLiteral("Último dia das vendas (padrão: fim do mês atual)."),
         QStringLiteral("YYYY-MM-DD")},
    });
    // Qt's parser would write its own words in English; ours are Portuguese.
    if (!parser.parse(QCoreApplication::arguments())) fail(sdx::PortugueseParseError(parser));
    // parse(), unlike process(), does not act on help and version, so both are answered here,
    // ahead of the destination check that would otherwise refuse a bare --help.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(sdx::PortugueseHelpText(parser)), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("sdx-demodata %s\n", sdx::kVersion);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("Argumento inesperado: \"%1\".")
                 .arg(parser.positionalArguments().first()));

    // Each isSet counts as 0 or 1, so --sqlite together with --pg gives 2. Exactly one may pass,
    // since the branches that build the target below take the last case to be --pg.
    const int targets = int(parser.isSet(QStringLiteral("sqlite"))) +
                        int(parser.isSet(QStringLiteral("pg"))) +
                        int(parser.isSet(QStringLiteral("firebird")));
    if (targets == 0)
        fail(QStringLiteral("Informe um destino: --sqlite ARQUIVO, --pg \"host=... port=... "
                            "dbname=... user=...\" ou --firebird BANCO.fdb."));
    if (targets > 1)
        fail(QStringLiteral("Informe um só destino: --sqlite, --pg e --firebird não podem ser "
                            "usados juntos."));

    DemoOptions options;
    // Must come before --from and --to are read, so that giving just one of them keeps the default
    // for the other. On 2025-03-10 the period is 2024-09-01 to 2025-03-31. As it depends on today,
    // repeating the same data in a later month needs both dates given.
    setDefaultPeriod(options, QDate::currentDate());
    // The text is read as a signed number and then converted, so -1 is accepted and becomes the
    // largest 64-bit state.
    options.randomState =
        quint64(number(parser, QStringLiteral("random-state"), qint64(options.randomState)));
    options.branches = int(number(parser, QStringLiteral("branches"), options.branches));
    options.clients = int(number(parser, QStringLiteral("clients"), options.clients));
    options.costCentresPerClient =
        int(number(parser, QStringLiteral("cost-centres"), options.costCentresPerClient));
    options.consumers = int(number(parser, QStringLiteral("consumers"), options.consumers));
    options.products = int(number(parser, QStringLiteral("products"), options.products));
    options.saleLines = number(parser, QStringLiteral("sale-lines"), options.saleLines);
    if (parser.isSet(QStringLiteral("from"))) options.from = date(parser, QStringLiteral("from"));
    if (parser.isSet(QStringLiteral("to"))) options.to = date(parser, QStringLiteral("to"));
    // A single option can invert the period too, for example a --from later than the end of the
    // current month. Equal dates pass and give a period of one day.
    if (options.from > options.to)
        fail(QStringLiteral("O período está invertido: --from %1 é depois de --to %2.")
                 .arg(options.from.toString(Qt::ISODate), options.to.toString(Qt::ISODate)));
    // Every option is checked before any database is opened, so a bad option leaves none.
    try {
        validateDemoOptions(options);
    } catch (const std::invalid_argument& e) {
        fail(QString::fromUtf8(e.what()));
    }

    try {
        DbTarget target;
        if (parser.isSet(QStringLiteral("sqlite"))) {
            target.engine = Engine::Sqlite;
            // The path is taken as typed, without going through parseDbTarget.
            target.sqlitePath = parser.value(QStringLiteral("sqlite"));
        } else if (parser.isSet(QStringLiteral("firebird"))) {
            target = parseDbTarget(parser.value(QStringLiteral("firebird")));
            // parseDbTarget settles the engine from the text, not from the option used, so a text
            // of another engine's form has to be refused here.
            if (target.engine != Engine::Firebird)
                fail(QStringLiteral("--firebird espera um banco \"[usuário@][servidor[/porta]:]"
                                    "caminho.fdb\"."));
        } else {
            target = parseDbTarget(parser.value(QStringLiteral("pg")));
            if (target.engine != Engine::Postgres)
                fail(QStringLiteral(
                    "--pg espera uma conexão \"host=... port=... dbname=... user=...\"."));
        }
        QElapsedTimer clock;
        clock.start();
        DemoCounts counts;
        // A SQLite file is filled under a temporary name beside it and takes its name only
        // when complete: an existing database is never emptied by a run that fails.
        std::unique_ptr<sdx::PendingSave> pending;
        // fill is the database written to and target the one the user named; they differ only for
        // SQLite.
        DbTarget fill = target;
        if (target.engine == Engine::Sqlite) {
            pending =
                std::make_unique<sdx::PendingSave>(QFileInfo(target.sqlitePath).absoluteFilePath());
            fill.sqlitePath = QFile::decodeName(pending->temporaryPath());
        }
        {
            // This handle lives in a block of its own because removeDatabase needs every
            // QSqlDatabase for the connection gone; otherwise Qt warns that the connection is
            // still in use.
            QSqlDatabase db;
            try {
                db = openDatabase(fill, QStringLiteral("sdx-demodata"));
            } catch (const DbError&) {
                // A Firebird database that is not there yet is made (SQLite makes its file on
                // opening; a PostgreSQL database is the administrator's to make).
                if (target.engine != Engine::Firebird) throw;
                db = QSqlDatabase();
                // Reached after any failed open, whatever its cause. Creation throws when the
                // database already exists, so an existing one is not replaced, and the message
                // printed is then the one from creation.
                createFirebirdDatabase(target);
                db = openDatabase(target, QStringLiteral("sdx-demodata"));
            }
            // For PostgreSQL and Firebird this acts on the named database itself and drops the
            // host tables found there.
            counts = buildDemoDatabase(db, options);
            // Closed before the SQLite file is finished and renamed, so that the connection no
            // longer holds it.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sdx-demodata"));
        // Null except for SQLite. The order matters: the temporary file is finished, then takes
        // the final name, and the folder is synced last because the rename changes the folder's
        // entry.
        if (pending) {
            pending->finish(true);
            pending->commitReplacing();
            sdx::syncFolderOf(target.sqlitePath);
        }
        // Reports target rather than fill, so the user sees the name they gave and not the
        // temporary one.
        std::printf("%s: %lld filiais, %lld clientes, %lld centros de custo, %lld consumidores, "
                    "%lld produtos, %lld vendas, %lld itens de %s a %s em %.1f s\n",
                    qPrintable(target.describe()), counts.branches, counts.clients,
                    counts.costCentres, counts.consumers, counts.products, counts.sales,
                    counts.saleLines, qPrintable(options.from.toString(Qt::ISODate)),
                    qPrintable(options.to.toString(Qt::ISODate)), clock.elapsed() / 1000.0);
        return 0;
    } catch (const sdx::Error& e) {
        // The locals of the try block, pending and the database handle among them, are already
        // destroyed here, which matters because fail() would skip their destructors.
        fail(e.message());
    } catch (const std::invalid_argument& e) {
        fail(QString::fromUtf8(e.what()));
    }
}
