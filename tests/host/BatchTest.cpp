// sdx-host --batch as a program: a real application server on a small demo database, the
// host run with QProcess, its exit status and its exact output lines.

#include "TestDatabases.h"
#include "db/DemoData.h"
#include "support/QtTestMain.h"
#include "support/Waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the host program as a child process and compares its exit status, stdout and stderr with
// what each test expects. The suite setup builds one SQLite demo database in a temporary folder,
// starts one server on it and keeps the port, a sample client and an ini file in static members
// that the tests share. A test passes options to batch(), or a whole command line to run(), and
// gets an Outcome back. The ini names both the database and the server because the host connects
// to each itself. Tests write to output folders of their own, so their file counts don't disturb
// each other.
struct Outcome {
    // Stays or becomes -1 when the process crashed, a value no test expects, so a crash can't pass
    // for a result.
    int status = -1;
    QStringList out; // stdout lines
    QStringList err; // stderr lines
};

// Output that ends with LF leaves an empty last piece, which is dropped: "a\nb\n" gives two lines,
// and no output at all gives an empty list that compares equal to QStringList{}. Only one such
// piece goes, so an extra blank line at the end still shows up in a comparison.
QStringList lines(const QByteArray& bytes) {
    QStringList l = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

class BatchRun : public ::testing::Test {
protected:
    // Holds the database file, the ini files and all output, so it has to outlive the server.
    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline std::unique_ptr<QProcess> server;
    static inline QString ini;
    static inline QString serverPort;
    static inline QString client; // a client of branch 0001 with sales in March 2024
    static inline QString clientName;

    // The same small data on every engine: the same options always give the same rows.
    static sdx::db::DemoOptions demoOptions() {
        // The sales fall only in March 2024, the period batch() asks for. The test for an empty
        // period depends on no rows outside it, and the PostgreSQL test on the same options for
        // both engines.
        sdx::db::DemoOptions o;
        o.branches = 2;
        o.clients = 4;
        o.costCentresPerClient = 2;
        o.consumers = 40;
        o.products = 12;
        o.saleLines = 400;
        o.from = QDate(2024, 3, 1);
        o.to = QDate(2024, 3, 31);
        return o;
    }

    // Starts the application server on a free loopback port; returns the port, empty on failure.
    static QString startServer(QProcess& process, const QString& dbArgument) {
        // Port 0 lets the system pick a free port, so the real number is known only from the line
        // the server prints.
        process.start(SDX_SERVER_PROGRAM,
                      {"--listen", "127.0.0.1:0", "--db", dbArgument, "--workers", "2"});
        if (!process.waitForStarted(sdxtest::kCeilingMs)) return {};
        QByteArray seen;
        // Each wait ends with the next output or the server's end.
        while (process.waitForReadyRead(sdxtest::kCeilingMs)) {
            // Output is collected across reads because the line may arrive in pieces.
            seen += process.readAllStandardOutput();
            const auto m = QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)")
                               .match(QString::fromUtf8(seen));
            if (m.hasMatch()) return m.captured(1);
        }
        // Reached when the server ends or stays silent for the whole ceiling; the caller then
        // reports its stderr.
        return {};
    }

    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        const QString dbFile = dir->filePath("host.db");
        {
            // The handle and the query live in this block so that both are gone before
            // removeDatabase, which Qt requires: a connection still referenced there is reported
            // as in use.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "demo");
            db.setDatabaseName(dbFile);
            ASSERT_TRUE(db.open());
            sdx::db::buildDemoDatabase(db, demoOptions());
            QSqlQuery q(db);
            // Ascending order with LIMIT 1 picks the client with the fewest sales in branch 0001.
            // Starting from VENDA guarantees it has at least one, so a file filtered by this
            // client is neither empty nor as long as the full one.
            ASSERT_TRUE(q.exec("SELECT CO.CDCLIENTE, CL.NMFANTCLIE FROM VENDA V "
                               "JOIN CONSUMIDOR CO ON CO.CDCONSUMIDOR = V.CDCONSUMIDOR "
                               "JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE "
                               "WHERE V.CDFILIAL = '0001' GROUP BY CO.CDCLIENTE, CL.NMFANTCLIE "
                               "ORDER BY COUNT(*) LIMIT 1"));
            ASSERT_TRUE(q.next());
            client = q.value(0).toString();
            clientName = q.value(1).toString();
        }
        QSqlDatabase::removeDatabase("demo");

        server = std::make_unique<QProcess>();
        serverPort = startServer(*server, dbFile);
        ASSERT_FALSE(serverPort.isEmpty()) << server->readAllStandardError().toStdString();
        // Written last, since it needs the port the server has just reported.
        ini = writeIni("host.ini", serverPort, sqliteSection(dbFile));
    }

    static void TearDownTestSuite() {
        // Null when an assertion ended the setup before the server was created.
        if (server) {
            server->terminate();
            server->waitForFinished(sdxtest::kCeilingMs);
        }
        // The server goes before the folder, so the database file isn't deleted under a running
        // process.
        server.reset();
        dir.reset();
    }

    static QString sqliteSection(const QString& dbFile) {
        return QStringLiteral("engine=sqlite\nfile=%1\n").arg(dbFile);
    }

    // The database argument is the body of its section, each line ended by LF. branchExtra lands
    // right after code=0001, still inside [branch], so "fixed=true\n" becomes a key of that
    // section and needs its own LF.
    static QString writeIni(const QString& name, const QString& port, const QString& database,
                            const QString& branchExtra = {}) {
        const QString path = dir->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QStringLiteral("[database]\n%1[branch]\ncode=0001\n%4"
                               "[server]\nhost=127.0.0.1\nport=%2\n[module]\npath=%3\n")
                    .arg(database, port, SDX_PACKAGE_FILE, branchExtra)
                    .toUtf8());
        // The QFile closes as the function returns, which flushes the text before a host can read
        // it.
        return path;
    }

    static Outcome run(const QStringList& arguments) {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM"); // the host picks the offscreen platform itself
        // With the display variables gone, a run from a desktop session meets the same conditions
        // as one on a machine without a screen.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        host.setProcessEnvironment(env);
        host.start(SDX_HOST_PROGRAM, arguments);
        if (!host.waitForFinished(sdxtest::kLongCeilingMs)) host.kill();
        // exitCode() means something only after a normal exit, hence the test of exitStatus()
        // first.
        return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1,
                lines(host.readAllStandardOutput()), lines(host.readAllStandardError())};
    }

    // A batch run for branch 1 over March 2024 into `folder`, with more options.
    static Outcome batch(const QString& folder, const QStringList& more = {},
                         const QString& config = ini) {
        // The extra options come last, so a case can repeat one given here: {"--filial", "9"}
        // yields "--filial 1 ... --filial 9", and the tests count on the later value winning. The
        // default for config is evaluated at each call, so it sees the ini path the setup stored.
        return run(QStringList{"--batch", "--config", config, "--filial", "1", "--de", "01/03/2024",
                               "--ate", "31/03/2024", "--dir", folder} +
                   more);
    }

    // Only builds the path and creates nothing, which lets tests check whether the host made the
    // folder.
    QString folder(const QString& name) { return dir->filePath("saida/" + name); }

    static QStringList detailedLines(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Windows-1252 agrees with Latin-1 on the letters of Portuguese names.
        QStringList l = QString::fromLatin1(f.readAll()).split("\r\n");
        // The CRLF after the last record leaves an empty piece that is no record.
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
};

TEST_F(BatchRun, WritesBothTextFilesAndListsThem) {
    const QString out = folder("texto/mensal"); // made when missing
    // The folder is passed with a trailing slash, while the patterns below expect exactly one
    // slash before the file name.
    const Outcome r = batch(out + "/");
    EXPECT_EQ(r.status, 0) << r.err.join('\n').toStdString();
    EXPECT_EQ(r.err, QStringList{});
    // The message first, then the path of the detailed file, then that of the summary file.
    ASSERT_EQ(r.out.size(), 3);
    EXPECT_EQ(r.out[0], "Arquivos gerados com sucesso.");
    // The temporary path is escaped because it may hold characters with a meaning in a pattern;
    // the digits are the time stamp in the file name.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(out) +
                                   "/RETORNOPADRAO_\\d{8}_\\d{6}\\.txt$")
                    .match(r.out[1])
                    .hasMatch())
        << r.out[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(out) +
                                   "/RETORNOPADRAOSINTETICO_\\d{8}_\\d{6}\\.txt$")
                    .match(r.out[2])
                    .hasMatch())
        << r.out[2].toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);

    // Keys picked from a list reach the server: only that client's sales are in the file.
    const Outcome one = batch(folder("cliente"), {"--clientes", client});
    ASSERT_EQ(one.status, 0) << one.err.join('\n').toStdString();
    ASSERT_EQ(one.out.size(), 3);
    const QStringList picked = detailedLines(one.out[1]);
    // Without this the loop below would pass on an empty file without checking a thing.
    ASSERT_FALSE(picked.isEmpty());
    // Fewer lines than the unfiltered run shows that the filter took effect.
    EXPECT_LT(picked.size(), detailedLines(r.out[1]).size());
    // Only the first 20 characters of the name are looked for, so a longer name cut in the file
    // still matches.
    for (const QString& line : picked)
        EXPECT_TRUE(line.contains(clientName.left(20))) << line.toStdString();
}

TEST_F(BatchRun, WritesWorkbooks) {
    const QString out = folder("excel");
    const Outcome r = batch(out, {"--tipo", "excel"});
    EXPECT_EQ(r.status, 0) << r.err.join('\n').toStdString();
    ASSERT_EQ(r.out.size(), 3);
    EXPECT_TRUE(r.out[1].endsWith(".xlsx") && r.out[1].contains("/RETORNOPADRAO_"))
        << r.out[1].toStdString();
    EXPECT_TRUE(r.out[2].endsWith(".xlsx") && r.out[2].contains("/RETORNOPADRAOSINTETICO_"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2); // no text file left behind
}

TEST_F(BatchRun, NoDataInThePeriod) {
    const Outcome r = run({"--batch", "--config", ini, "--filial", "0001", "--de", "01/01/2019",
                           "--ate", "31/01/2019", "--dir", folder("vazio")});
    // An empty period has a status of its own, apart from 1 for a failed run and 2 for bad usage,
    // and its message goes to stdout.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, QStringList{"Não há dados a serem listados."});
    EXPECT_EQ(r.err, QStringList{});
    // The list is empty for a missing folder as well, so this holds whether or not the folder was
    // made.
    EXPECT_TRUE(QDir(folder("vazio")).entryList(QDir::Files).isEmpty());
}

TEST_F(BatchRun, ChecksAndListsStopTheRunWithTheScreensMessage) {
    struct Case {
        QStringList options;
        QStringList err;
    };
    // Each case spoils one option of an otherwise valid run. The list with a known key and 999999
    // must name only the unknown one, and 01/04/2024 is a real date but falls after the end date
    // 31/03/2024.
    const Case cases[] = {
        {{"--clientes", ""}, {"Cliente deve ser informado."}},
        {{"--produtos="}, {"Produto deve ser informado."}},
        {{"--clientes", client + ",999999"}, {"Chave \"999999\" não encontrada na lista Cliente."}},
        {{"--verbas", "999"}, {"Chave \"999\" não encontrada na lista Verba de Consumo."}},
        {{"--filial", "9"}, {"Filial não cadastrada."}},
        {{"--de", "31/02/2024"}, {"'31/02/2024' não é uma data válida."}},
        {{"--de", "01/04/2024"}, {"Data inicial deve ser menor ou igual à data final."}},
    };
    for (const Case& c : cases) {
        const Outcome r = batch(folder("falha"), c.options);
        EXPECT_EQ(r.status, 1) << c.options.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.options.join(' ').toStdString();
        EXPECT_EQ(r.out, QStringList{}) << c.options.join(' ').toStdString();
    }
    // The folder is made only when the run is about to write.
    EXPECT_FALSE(QFileInfo::exists(folder("falha")));
}

// Without a display --help and a bad option are answered all the same, in Portuguese.
TEST_F(BatchRun, HelpNeedsNoDisplay) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.out.isEmpty());
    EXPECT_TRUE(help.out.contains("Uso:")) << help.out.join('\n').toStdString();
    EXPECT_EQ(help.err, QStringList{});
    const Outcome wrong = run({"--abrir"});
    EXPECT_EQ(wrong.status, 2);
    // value(0) gives an empty string when stderr has no lines, so the check fails instead of
    // reading past the list.
    EXPECT_EQ(wrong.err.value(0), "sdx-host: Opção desconhecida: --abrir.");
}

TEST_F(BatchRun, BadUsage) {
    // In order: no --dir, a --tipo the host doesn't know, and an unknown option.
    const QStringList cases[] = {
        {"--batch", "--config", ini, "--filial", "1", "--de", "01/03/2024", "--ate", "31/03/2024"},
        {"--batch", "--config", ini, "--filial", "1", "--de", "01/03/2024", "--ate", "31/03/2024",
         "--dir", "x", "--tipo", "pdf"},
        {"--batch", "--config", ini, "--filial", "1", "--de", "01/03/2024", "--ate", "31/03/2024",
         "--dir", "x", "--inexistente"},
    };
    for (const QStringList& args : cases) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        ASSERT_FALSE(r.err.isEmpty());
        EXPECT_TRUE(r.err[0].startsWith("sdx-host: ")) << r.err[0].toStdString();
        // On an error the usage text goes to stderr, whereas --help prints it to stdout.
        EXPECT_TRUE(r.err.contains("Uso:"));
        EXPECT_EQ(r.out, QStringList{});
    }
}

TEST_F(BatchRun, StartFailuresEndWithOneMessage) {
    QTcpServer probe;
    // Listening on port 0 and closing again yields a port number that nobody listens on, so
    // connecting to it is refused.
    probe.listen(QHostAddress::LocalHost, 0);
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();
    const QString dbFile = dir->filePath("host.db");
    const QString missingDb = dir->filePath("nao-existe.db");

    struct Case {
        QString config;
        QString errStart;
    };
    // The cases fail at successive stages: reading the ini, opening the database, reaching the
    // server. The last has a good database, so only the connection can fail.
    const Case cases[] = {
        {dir->filePath("nenhum.ini"),
         "Arquivo de configuração não encontrado: " + dir->filePath("nenhum.ini")},
        {writeIni("semdb.ini", "1", sqliteSection(missingDb)),
         "Não foi possível abrir o banco de dados (SQLite " + missingDb + "): "},
        {writeIni("semservidor.ini", closedPort, sqliteSection(dbFile)),
         "Não foi possível conectar ao servidor de aplicação"},
    };
    for (const Case& c : cases) {
        const Outcome r = batch(folder("inicio"), {}, c.config);
        EXPECT_EQ(r.status, 1) << c.config.toStdString();
        ASSERT_EQ(r.err.size(), 1) << r.err.join('\n').toStdString();
        // Only the start is compared, because the text after it comes from the database driver or
        // the network.
        EXPECT_TRUE(r.err[0].startsWith(c.errStart)) << r.err[0].toStdString();
        EXPECT_EQ(r.out, QStringList{});
        EXPECT_FALSE(QFileInfo::exists(folder("inicio")));
    }
    // SQLite creates a missing file on a plain open, so this would fail if the host opened it that
    // way.
    EXPECT_FALSE(QFile::exists(missingDb)); // a mistyped database path makes no empty database
}

TEST_F(BatchRun, AFolderThatCannotBeMadeIsSaidInPortuguese) {
    const QString file = dir->filePath("um-arquivo");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A regular file stands where a parent folder is needed, so making the folder fails with "Not
    // a directory". Further down the file itself is the destination, and the message speaks of
    // using the folder instead of creating it.
    const Outcome r = batch(file + "/saida");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QStringList{"Não foi possível criar a pasta de destino \"" + file +
                                 "/saida\": uma parte do caminho não é uma pasta (Not a "
                                 "directory)"});
    const Outcome onAFile = batch(file);
    EXPECT_EQ(onAFile.status, 1);
    EXPECT_EQ(onAFile.err, QStringList{"Não foi possível usar a pasta de destino \"" + file +
                                       "\": uma parte do caminho não é uma pasta (Not a "
                                       "directory)"});
}

TEST_F(BatchRun, AFixedBranchIsTheOnlyOneAllowed) {
    const QString fixed =
        writeIni("fixa.ini", serverPort, sqliteSection(dir->filePath("host.db")), "fixed=true\n");
    // batch() already passes --filial 1; the later --filial 2 is the one that must be refused.
    const Outcome other = batch(folder("fixa"), {"--filial", "2"}, fixed);
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err,
              QStringList{
                  "A filial está fixa em 0001 nesta configuração; --filial 2 não pode ser usada."});

    // Naming the fixed branch explicitly is no conflict.
    const Outcome same = batch(folder("fixa"), {"--filial", "0001"}, fixed);
    EXPECT_EQ(same.status, 0) << same.err.join('\n').toStdString();
}

// The host on PostgreSQL: its own connection serves the branch and the lists (the cost
// centres' query has a variant per engine); the files are those of the same run on SQLite.
TEST_F(BatchRun, RunsTheSameOnPostgres) {
    auto pg = sdx::fixture::TestDatabase::create(sdx::db::Engine::Postgres);
    if (!pg)
        SDX_ENGINE_MISSING_GTEST(
            "no PostgreSQL for the tests (SDX_TEST_PG_HOST, _PORT, _USER, _DB)");
    {
        QSqlDatabase db = pg->connection();
        // The same options as in the suite setup, so the client picked from SQLite exists here
        // with the same sales.
        sdx::db::buildDemoDatabase(db, demoOptions());
    }
    // Declared after pg, so an assertion that returns early destroys the server process before the
    // test database.
    QProcess pgServer;
    const QString port = startServer(pgServer, pg->dbArgument());
    ASSERT_FALSE(port.isEmpty()) << pgServer.readAllStandardError().toStdString();
    const sdx::db::DbTarget& t = pg->target();
    const QString pgIni =
        writeIni("pg.ini", port,
                 QStringLiteral(
                     "engine=postgresql\nhost=%1\nport=%2\nname=%3\nuser=%4\nconnect_options=%5\n")
                     .arg(t.host)
                     .arg(t.port)
                     .arg(t.dbname, t.user, t.pgOptions.join(' ')));

    // A cost centre's key is its client's key followed by a number, here 000001.
    const QString costCentre = client + "000001";
    const Outcome onPg = batch(folder("pg"), {"--clientes", client, "--ccusto", costCentre}, pgIni);
    const Outcome onSqlite =
        batch(folder("sqlite"), {"--clientes", client, "--ccusto", costCentre});
    // Stopped before the assertions, so a failed one doesn't skip the orderly shutdown.
    pgServer.terminate();
    pgServer.waitForFinished(sdxtest::kCeilingMs);
    ASSERT_EQ(onPg.status, 0) << onPg.err.join('\n').toStdString();
    ASSERT_EQ(onSqlite.status, 0) << onSqlite.err.join('\n').toStdString();
    ASSERT_EQ(onPg.out.size(), 3);
    ASSERT_EQ(onSqlite.out.size(), 3);
    // Entry 0 is the message, 1 and 2 are the files. Their names differ by folder and time, so the
    // contents are compared byte for byte.
    for (int i : {1, 2}) {
        QFile a(onPg.out[i]), b(onSqlite.out[i]);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll()) << onPg.out[i].toStdString();
    }
}

} // namespace

SDX_GTEST_QT_MAIN
