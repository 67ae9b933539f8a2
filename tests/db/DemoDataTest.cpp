/*
 * Tests the demo database from two sides: buildDemoDatabase called directly, and the sdx-demodata
 * program run as a child process. The direct tests build with the same small options and compare
 * engines through a hash of a dump in common units, with SQLite as the reference; further queries
 * check that the rows are plausible and fit together. The program tests look at the exit status,
 * the texts and the files left behind. The PostgreSQL and Firebird tests need a test server.
 */
#include "TestDatabases.h"

#include "db/DemoData.h"
#include "db/FirebirdFiles.h"
#include "db/Registration.h"
#include "support/Waits.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sdx;
using sdx::db::Engine;

namespace {

// LooksLikeRealBrazilianData expects some unusual rows among these, such as negative quantities
// and names with quotes, so lower counts could leave one of its checks at zero. Its date limits
// also assume this period, January to March 2024.
db::DemoOptions smallOptions() {
    db::DemoOptions o;
    o.branches = 3;
    o.clients = 12;
    o.costCentresPerClient = 3;
    o.consumers = 150;
    o.products = 40;
    o.saleLines = 6000;
    o.from = QDate(2024, 1, 1);
    o.to = QDate(2024, 3, 31);
    return o;
}

// Gives one text per row, its values joined by '|'; a query with one column gives the bare values.
// A failed query is recorded as a test failure and gives an empty list, so callers that take
// front() use COUNT(*), which gives a row even for an empty table.
QStringList column(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    QStringList values;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
        values << row.join(u'|');
    }
    return values;
}

// Every table in key order, with amounts in fixed units and times as text on every engine.
QByteArray dumpHash(QSqlDatabase& db) {
    // SQLite holds the amounts as whole numbers already: quantity and unit value in thousandths,
    // totals in hundredths. The other engines are scaled to match, so a quantity of 2.5 reads 2500
    // and a total of 30.86 reads 3086 everywhere.
    const Engine engine = db::engineOf(db);
    const QString amounts =
        engine != Engine::Sqlite
            ? QStringLiteral("CAST(QTVENDIDA * 1000 AS bigint), CAST(VRUNIT * 1000 "
                             "AS bigint), CAST(VRTOTAL * 100 AS bigint)")
            : QStringLiteral("QTVENDIDA, VRUNIT, VRTOTAL");
    // Firebird's cast adds a fraction to the seconds, so only the first 19 characters are kept,
    // the length of "2024-01-31 12:30:00". SQLite's column is already text in that form.
    const QString time =
        engine == Engine::Postgres   ? QStringLiteral("to_char(DTVENDA, 'YYYY-MM-DD HH24:MI:SS')")
        : engine == Engine::Firebird ? QStringLiteral("SUBSTRING(CAST(DTVENDA AS VARCHAR(24)) "
                                                      "FROM 1 FOR 19)")
                                     : QStringLiteral("DTVENDA");
    // The hash depends on row order, which no engine promises without ORDER BY. SELECT * makes the
    // column order part of the comparison as well; the two sales tables name their columns so that
    // the converted ones can take their place.
    const QStringList queries = {
        "SELECT * FROM FILIAL ORDER BY 1",
        "SELECT * FROM CLIENTE ORDER BY 1",
        "SELECT * FROM CLIENFILIAL ORDER BY 1, 2",
        "SELECT * FROM CCUSCLIE ORDER BY 1, 2",
        "SELECT * FROM PRODUTO ORDER BY 1",
        "SELECT * FROM VERBACONSUMO ORDER BY 1",
        "SELECT * FROM LOCALCONSUMO ORDER BY 1",
        "SELECT * FROM CONSUMIDOR ORDER BY 1",
        "SELECT CDFILIAL, CDCAIXA, NRCUPOM, CDTIPORECE, " + time +
            ", CDCONSUMIDOR, CDVERBA, CDLOCAL FROM VENDA ORDER BY 1, 2, 3",
        "SELECT CDFILIAL, CDCAIXA, NRCUPOM, NRSEQITEM, CDPRODUTO, " + amounts +
            " FROM ITEMVENDA ORDER BY 1, 2, 3, 4",
    };
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& sql : queries) hash.addData(column(db, sql).join(u'\n').toUtf8());
    return hash.result().toHex();
}

class DemoData : public ::testing::Test {
protected:
    // Builds a database, hashes it and keeps it for the test. An engine that gives no database
    // returns an empty hash, so the PostgreSQL and Firebird tests ask for their server before they
    // compare anything.
    QByteArray build(Engine engine, const db::DemoOptions& options) {
        auto database = fixture::TestDatabase::create(engine);
        if (!database) return {};
        QSqlDatabase db = database->connection();
        const db::DemoCounts counts = db::buildDemoDatabase(db, options);
        EXPECT_EQ(counts.saleLines, options.saleLines);
        const QByteArray hash = dumpHash(db);
        // Moving the pointer leaves the TestDatabase itself in place. Without this it would be
        // destroyed on return, and LooksLikeRealBrazilianData could not query it through
        // databases.back().
        databases.push_back(std::move(database));
        return hash;
    }
    std::vector<std::unique_ptr<fixture::TestDatabase>> databases;
};

} // namespace

TEST_F(DemoData, SameOptionsGiveTheSameData) {
    db::DemoOptions options = smallOptions();
    const QByteArray first = build(Engine::Sqlite, options);
    EXPECT_EQ(build(Engine::Sqlite, options), first);
    // One step in the random state must change the data, which also shows that the hash does react
    // to content.
    options.randomState += 1;
    EXPECT_NE(build(Engine::Sqlite, options), first);
}

TEST_F(DemoData, PostgresGetsTheSameDataAsSqlite) {
    if (!fixture::testPostgres())
        SDX_ENGINE_MISSING_GTEST("PostgreSQL not available (SDX_TEST_PG_*)");
    // Each engine is compared with SQLite, so PostgreSQL and Firebird need not both be present to
    // be checked.
    EXPECT_EQ(build(Engine::Postgres, smallOptions()), build(Engine::Sqlite, smallOptions()));
}

TEST_F(DemoData, FirebirdGetsTheSameDataAsSqlite) {
    if (!fixture::testFirebird())
        SDX_ENGINE_MISSING_GTEST("Firebird not available (SDX_TEST_FB_*)");
    EXPECT_EQ(build(Engine::Firebird, smallOptions()), build(Engine::Sqlite, smallOptions()));
}

TEST_F(DemoData, LooksLikeRealBrazilianData) {
    const db::DemoOptions options = smallOptions();
    build(Engine::Sqlite, options);
    QSqlDatabase db = databases.back()->connection();

    // Rows read "number|J" for a company, whose number must pass the CNPJ check; any other type
    // must pass the CPF check.
    for (const QString& row : column(db, "SELECT NRINSJURCLIE, IDTPIJURCLIE FROM CLIENTE")) {
        const QString number = row.section(u'|', 0, 0);
        if (row.endsWith(u"|J")) EXPECT_TRUE(db::isValidCnpj(number)) << number.toStdString();
        else EXPECT_TRUE(db::isValidCpf(number)) << number.toStdString();
    }
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM CLIENTE").front(), QString::number(options.clients));
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM CONSUMIDOR").front(),
              QString::number(options.consumers));
    // Groups and subgroups share this table with the products, so only level 3 is counted against
    // the option.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '3'").front(),
              QString::number(options.products));
    // Each client has its full number of cost centres: 12 clients times 3 gives 36.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM CCUSCLIE").front(),
              QString::number(options.clients * options.costCentresPerClient));

    const auto some = [&](const char* sql) {
        return column(db, QString::fromUtf8(sql)).front().toInt();
    };
    // Returned goods: quantity and total are negative together.
    EXPECT_GT(some("SELECT COUNT(*) FROM ITEMVENDA WHERE QTVENDIDA < 0 AND VRTOTAL < 0"), 0);
    // Unit values are in thousandths, so a remainder by 10 means a price with a fraction of a
    // cent: 12345 is 12.345.
    EXPECT_GT(some("SELECT COUNT(*) FROM ITEMVENDA WHERE VRUNIT % 10 <> 0"), 0);
    // Quantities that are not whole, such as 350 for 0.35.
    EXPECT_GT(some("SELECT COUNT(*) FROM ITEMVENDA WHERE QTVENDIDA % 1000 <> 0"), 0);
    EXPECT_GT(some("SELECT COUNT(*) FROM CLIENTE WHERE NMFANTCLIE LIKE '%\"%'"), 0);
    EXPECT_GT(some("SELECT COUNT(*) FROM CLIENTE WHERE NMFANTCLIE LIKE '%;%'"), 0);
    EXPECT_GT(some("SELECT COUNT(*) FROM CONSUMIDOR WHERE NMCONSUMIDOR GLOB '*[ãçéíóúâêô]*'"), 0);
    EXPECT_GT(some("SELECT COUNT(*) FROM VERBACONSUMO WHERE NMVERBA = 'Almoço'"), 0);
    EXPECT_GT(some("SELECT COUNT(*) FROM LOCALCONSUMO WHERE NMLOCAL = 'Refeitório Central'"), 0);
    // Totals are quantity times unit value, to the cent, rounded half away from zero.
    EXPECT_EQ(some("SELECT COUNT(*) FROM ITEMVENDA WHERE VRTOTAL <> "
                   "CAST(round(QTVENDIDA * VRUNIT / 10000.0) AS INTEGER)"),
              0);
    // The times are text with year first, so comparing them as text follows the calendar. The
    // upper limit is the day after the period, which keeps sales late on 31 March inside.
    EXPECT_EQ(
        some("SELECT COUNT(*) FROM VENDA WHERE DTVENDA < '2024-01-01' OR DTVENDA >= '2024-04-01'"),
        0);
    // A sale's consumer belongs to a client that the sale's branch serves.
    EXPECT_EQ(
        some("SELECT COUNT(*) FROM VENDA V JOIN CONSUMIDOR C ON C.CDCONSUMIDOR = V.CDCONSUMIDOR "
             "WHERE NOT EXISTS (SELECT 1 FROM CLIENFILIAL F WHERE F.CDCLIENTE = C.CDCLIENTE "
             "AND F.CDFILIAL = V.CDFILIAL)"),
        0);
    // Tree codes nest: each product sits under a subgroup, each subgroup under a group.
    EXPECT_EQ(
        some("SELECT COUNT(*) FROM PRODUTO P WHERE CDNVPRODUTO <> '1' AND NOT EXISTS (SELECT 1 "
             "FROM PRODUTO G WHERE G.CDARVPROD = substr(P.CDARVPROD, 1, length(P.CDARVPROD) - "
             "CASE P.CDNVPRODUTO WHEN '3' THEN 3 ELSE 2 END))"),
        0);
}

TEST(DemoDataOptions, OutOfRangeIsRefused) {
    fixture::ensureQtApp();
    auto database = fixture::TestDatabase::create(Engine::Sqlite);
    QSqlDatabase db = database->connection();
    // Starts from options that work and changes one field, so each refusal below has a single
    // cause.
    const auto with = [](auto change) {
        db::DemoOptions o = smallOptions();
        change(o);
        return o;
    };
    // Branches are tried on both sides of their range, which ends at 9999. Setting the end to the
    // day before the start gives a reversed period, and QDate() is an invalid date.
    const db::DemoOptions bad[] = {
        with([](db::DemoOptions& o) { o.branches = 0; }),
        with([](db::DemoOptions& o) { o.branches = 10000; }),
        with([](db::DemoOptions& o) { o.consumers = 0; }),
        with([](db::DemoOptions& o) { o.saleLines = -1; }),
        with([](db::DemoOptions& o) { o.to = o.from.addDays(-1); }),
        with([](db::DemoOptions& o) { o.from = QDate(); }),
    };
    for (const db::DemoOptions& o : bad)
        EXPECT_THROW(db::buildDemoDatabase(db, o), std::invalid_argument);
}

TEST(DemoDataPeriod, DefaultsToSixWholeMonthsAndTheCurrentOne) {
    db::DemoOptions o;
    // From 15 March 2024 the six whole months are September to February, so the start falls in the
    // year before; March is taken to its last day, not to the 15th.
    db::setDefaultPeriod(o, QDate(2024, 3, 15));
    EXPECT_EQ(o.from, QDate(2023, 9, 1));
    EXPECT_EQ(o.to, QDate(2024, 3, 31));
}

TEST(DemoDataProgram, WritesTheFileAndReportsBadOptions) {
    fixture::ensureQtApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.db"));
    QProcess run;
    run.start(QStringLiteral(SDX_DEMODATA_PATH),
              {"--sqlite", file, "--sale-lines", "500", "--consumers", "50", "--from", "2024-01-01",
               "--to", "2024-01-31", "--random-state", "7"});
    ASSERT_TRUE(run.waitForFinished(sdxtest::kCeilingMs));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(run.readAllStandardOutput()).contains(QStringLiteral("500 itens")));

    QProcess bad;
    // February 2024 has 29 days, so the 30th has the right form but is no date.
    bad.start(QStringLiteral(SDX_DEMODATA_PATH), {"--sqlite", file, "--from", "2024-02-30"});
    ASSERT_TRUE(bad.waitForFinished(sdxtest::kCeilingMs));
    EXPECT_EQ(bad.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(bad.readAllStandardError()).contains(QStringLiteral("data")));
}

namespace {

// The status stays -1 when the program did not finish in time or ended by a signal, which no exit
// code of its own can be confused with.
struct DemoRun {
    int status = -1;
    QString err;
};

// sdx-demodata with `args`; with `fileBlocks`, under a file-size limit of that many KiB, which
// makes its writes fail as a full disk does.
DemoRun runDemodata(const QStringList& args, int fileBlocks = 0) {
    QProcess run;
    if (fileBlocks) {
        // An ignored SIGXFSZ stays ignored across exec: the writes then fail with EFBIG.
        QStringList quoted;
        // Single quotes keep spaces and other shell characters as they are, so an argument must
        // not contain a single quote itself.
        for (const QString& a : args) quoted << "'" + a + "'";
        // The trap has to be set before exec, and exec puts the program in the shell's place, so
        // exit status and error text are the program's own. The last arg() fills %2 and %3 in one
        // pass, so a percent sign in the path is not taken for a placeholder.
        run.start(QStringLiteral("bash"),
                  {"-c", QStringLiteral("trap '' XFSZ; ulimit -f %1; exec '%2' %3")
                             .arg(fileBlocks)
                             .arg(QStringLiteral(SDX_DEMODATA_PATH), quoted.join(' '))});
    } else {
        run.start(QStringLiteral(SDX_DEMODATA_PATH), args);
    }
    if (!run.waitForFinished(sdxtest::kCeilingMs)) return {};
    // Trimming drops the final line end, so the tests can compare whole messages.
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromUtf8(run.readAllStandardError()).trimmed()};
}

// Gives an empty array when the file cannot be opened, which is why the test below first asserts
// that the older database is not empty.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The database is filled under a temporary name and takes its name only when complete: a run
// that fails on a full disk leaves the older database as it was, byte for byte, and nothing
// else.
TEST(DemoDataProgram, AFailedFillLeavesTheOlderDatabaseAsItWas) {
    fixture::ensureQtApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("host.db"));
    const QStringList small{"--sqlite", file,     "--sale-lines", "300",  "--consumers",
                            "50",       "--from", "2024-01-01",   "--to", "2024-01-31"};
    ASSERT_EQ(runDemodata(small).status, 0);
    const QByteArray older = bytesOf(file);
    ASSERT_FALSE(older.isEmpty());

    // The limit is the older file's size in KiB plus 16: a file of 200 KiB gives 216. That leaves
    // room to begin, but not for 20000 sale lines where the older file holds 300.
    const DemoRun full =
        runDemodata({"--sqlite", file, "--sale-lines", "20000"}, int(older.size() / 1024) + 16);
    EXPECT_EQ(full.status, 1) << full.err.toStdString();
    // The prefix shows that the program itself reported the failure instead of being stopped by
    // the signal.
    EXPECT_TRUE(full.err.startsWith(QStringLiteral("sdx-demodata: "))) << full.err.toStdString();
    EXPECT_EQ(bytesOf(file), older);
    // Hidden files are listed too, so an unfinished database or a journal under another name would
    // be seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("host.db")});
}

TEST(DemoDataProgram, HelpAndUsageErrorsAreInPortuguese) {
    QProcess help;
    help.start(QStringLiteral(SDX_DEMODATA_PATH), {"--help"});
    ASSERT_TRUE(help.waitForFinished(sdxtest::kCeilingMs));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* word : {"Uso: ", "[opções]", "Opções:", "Mostra esta ajuda."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << "\n" << text.toStdString();
    // These words belong to the English help that Qt's command line parser writes by default; none
    // may remain beside the Portuguese text.
    for (const char* word : {"Usage", "Options", "Displays"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << word;
    const DemoRun unknown = runDemodata({"--filiais", "2"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, QStringLiteral("sdx-demodata: Opção desconhecida: filiais."));
}

// A bad option says what is wrong and touches no database.
TEST(DemoDataProgram, OptionErrorsSayWhatIsWrongAndMakeNoFile) {
    fixture::ensureQtApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("novo.db"));
    struct Case {
        QStringList args;
        QString err;
    };
    // In turn: a value out of range, a reversed period, two destinations at once, and no
    // destination at all.
    const Case cases[] = {
        {{"--sqlite", file, "--branches", "0"},
         "sdx-demodata: O número de filiais deve estar entre 1 e 9999."},
        {{"--sqlite", file, "--from", "2024-03-10", "--to", "2024-03-01"},
         "sdx-demodata: O período está invertido: --from 2024-03-10 é depois de --to "
         "2024-03-01."},
        {{"--sqlite", file, "--pg", "host=x dbname=y user=z"},
         "sdx-demodata: Informe um só destino: --sqlite, --pg e --firebird não podem ser usados "
         "juntos."},
        {{"--branches", "2"},
         "sdx-demodata: Informe um destino: --sqlite ARQUIVO, --pg \"host=... port=... "
         "dbname=... user=...\" ou --firebird BANCO.fdb."},
    };
    for (const Case& c : cases) {
        const DemoRun r = runDemodata(c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err);
        // All cases share one file name and none may create it, so the check holds after each run.
        EXPECT_FALSE(QFileInfo::exists(file)) << c.args.join(' ').toStdString();
    }
}

// --firebird makes the database when it is not there, then fills it; a second run refills it.
TEST(DemoDataProgram, CreatesAndFillsAFirebirdDatabase) {
    fixture::ensureQtApp();
    std::optional<db::DbTarget> target = fixture::testFirebird();
    if (!target) SDX_ENGINE_MISSING_GTEST("Firebird not available (SDX_TEST_FB_*)");
    // The folder comes from the environment, and the process id in the name keeps test runs going
    // on at the same time from using the same database.
    target->dbname = QStringLiteral("%1/demodata-%2.fdb")
                         .arg(qEnvironmentVariable("SDX_TEST_FB_DIR"))
                         .arg(QCoreApplication::applicationPid());
    const QString address = QStringLiteral("%1@%2/%3:%4")
                                .arg(target->user, target->host)
                                .arg(target->port)
                                .arg(target->dbname);
    // The first round finds no database and has to create it; the second finds the one just filled
    // and must still report 300 items.
    for (int round = 0; round < 2; ++round) {
        QProcess run;
        run.start(QStringLiteral(SDX_DEMODATA_PATH),
                  {"--firebird", address, "--sale-lines", "300", "--consumers", "30", "--from",
                   "2024-01-01", "--to", "2024-01-31"});
        ASSERT_TRUE(run.waitForFinished(sdxtest::kLongCeilingMs));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("300 itens"))) << out.toStdString();
        // The program's output must not show the password.
        EXPECT_FALSE(out.contains(qEnvironmentVariable("SDX_DB_PASSWORD")));
    }
    // The database does not lie in a QTemporaryDir that would clear it away, so the test drops it
    // itself.
    db::dropFirebirdDatabase(*target);
}
