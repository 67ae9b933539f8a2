/*
 * Tests the SQL script splitter and the database schema. The splitter and schema part tests
 * compare text and open no database. The parameterised tests run once each on SQLite, PostgreSQL
 * and Firebird: SetUp makes a fresh database and writes the known fixture into it, then the bodies
 * read through rows() or try writes through inserts(). A missing engine ends the test in SetUp.
 * The JSON procedure test stands apart: it runs on Firebird only and creates just the tables part
 * of the schema.
 */
#include "KnownFixture.h"
#include "TestDatabases.h"

#include "db/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace sdx;
using sdx::db::Engine;

TEST(SqlSplit, SplitsAtTopLevelSemicolonsOnly) {
    const QString script = QStringLiteral(
        "-- a comment; with a semicolon\n"
        "CREATE TABLE A (X TEXT DEFAULT 'a;b');\n"
        "/* block; comment */\n"
        "CREATE FUNCTION F() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql;\n"
        "CREATE FUNCTION G() RETURNS int AS $body$ SELECT ';'; $body$ LANGUAGE sql;\n"
        "INSERT INTO \"we;ird\" VALUES ('it''s; fine');\n"
        "-- only a comment at the end;\n");
    const QStringList statements = db::splitSqlStatements(script);
    // Asserted, not expected, because the lines below index up to statements[3]. The comment that
    // closes the script must not count as a fifth statement.
    ASSERT_EQ(statements.size(), 4);
    // endsWith leaves open what precedes the statement, such as the leading comment, but shows
    // that the terminator is dropped.
    EXPECT_TRUE(statements[0].endsWith(QStringLiteral("DEFAULT 'a;b')")));
    EXPECT_TRUE(statements[1].endsWith(QStringLiteral("$$ SELECT 1; $$ LANGUAGE sql")));
    // A tagged body runs to the next $body$, so neither the quoted semicolon nor the bare one
    // after it may split the statement.
    EXPECT_TRUE(statements[2].contains(QStringLiteral("$body$ SELECT ';'; $body$")));
    EXPECT_TRUE(statements[3].endsWith(QStringLiteral("('it''s; fine')")));
}

// isql's SET TERM: routines hold ";" in their bodies.
TEST(SqlSplit, SetTermChangesTheTerminator) {
    // The SET TERM lines steer the splitter and are not returned as statements. Between them only
    // ^ ends a statement, so P keeps the semicolons of its body. The second SET TERM is itself
    // closed by ^, which is still the terminator at that point.
    const QString script = QStringLiteral("-- routines\n"
                                          "SET TERM ^ ;\n"
                                          "CREATE PROCEDURE P AS BEGIN X = 1; Y = ';'; END^\n"
                                          "EXECUTE BLOCK AS BEGIN END^\n"
                                          "SET TERM ; ^\n"
                                          "CREATE TABLE T (A INTEGER);\n");
    EXPECT_EQ(db::splitSqlStatements(script),
              QStringList({QStringLiteral("CREATE PROCEDURE P AS BEGIN X = 1; Y = ';'; END"),
                           QStringLiteral("EXECUTE BLOCK AS BEGIN END"),
                           QStringLiteral("CREATE TABLE T (A INTEGER)")}));
}

TEST(SqlSplit, PostgresReferencesComeInTheirOwnPart) {
    const QStringList tables = db::schemaStatements(Engine::Postgres, db::SchemaPart::Tables);
    const QStringList references =
        db::schemaStatements(Engine::Postgres, db::SchemaPart::References);
    EXPECT_FALSE(references.isEmpty());
    for (const QString& s : references)
        EXPECT_TRUE(s.contains(QStringLiteral("FOREIGN KEY"))) << s.toStdString();
    // With no REFERENCES among the table statements, the tables do not depend on each other's
    // order; the foreign keys follow once all tables exist.
    for (const QString& s : tables)
        EXPECT_FALSE(s.contains(QStringLiteral("REFERENCES"))) << s.toStdString();
    EXPECT_EQ(db::schemaStatements(Engine::Postgres).size(), tables.size() + references.size());
    // SQLite cannot add a foreign key to a table that already exists, so its references part is
    // empty.
    EXPECT_TRUE(db::schemaStatements(Engine::Sqlite, db::SchemaPart::References).isEmpty());
    const QStringList firebird = db::schemaStatements(Engine::Firebird, db::SchemaPart::References);
    EXPECT_EQ(firebird.size(), references.size());
    for (const QString& s : db::schemaStatements(Engine::Firebird, db::SchemaPart::Tables))
        EXPECT_FALSE(s.contains(QStringLiteral("REFERENCES"))) << s.toStdString();
}

// GoogleTest builds a new fixture object for each test, so each test and engine pair gets its own
// database and no test sees the rows another one inserted.
class SchemaOnEngine : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        database = fixture::TestDatabase::create(GetParam());
        // The macro returns from SetUp with a skip or a fatal failure. GoogleTest runs no test
        // body after either, so the bodies can rely on an open, filled db.
        if (!database)
            SDX_ENGINE_MISSING_GTEST(
                "PostgreSQL or Firebird not available (SDX_TEST_PG_*, SDX_TEST_FB_*)");
        db = database->connection();
        fixture::writeKnownFixture(db);
    }

    // Runs a statement with text parameters bound by name and returns its rows, columns
    // joined by '|'.
    QStringList rows(const QString& sql, const QList<QPair<QString, QString>>& params) {
        // Uses EXPECT because GoogleTest's fatal assertions work only in functions that return
        // void. After a failed statement next() finds no row, so the caller gets an empty list
        // besides the reported error.
        QSqlQuery q(db);
        EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const auto& [name, value] : params) q.bindValue(name, value);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i) columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }

    // Binds by position, for the "?" statements. False means that either prepare or exec failed,
    // without saying which, so a test of refusals also needs a similar row that is accepted.
    bool inserts(const QString& sql, const QVariantList& values) {
        QSqlQuery q(db);
        if (!q.prepare(sql)) return false;
        for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
        return q.exec();
    }

    // The order of these two members matters: db is destroyed first, so no handle is left when the
    // TestDatabase destructor removes the connection. Qt warns that a connection is still in use
    // otherwise.
    std::unique_ptr<fixture::TestDatabase> database;
    QSqlDatabase db;
};

// The screen's own statements, verbatim, with every parameter bound as text.
TEST_P(SchemaOnEngine, ScreenStatementsRunVerbatim) {
    // P_TCDFILIAL is the switch for "all branches": with 'T' the code is ignored and both fixture
    // branches come back; with an empty text only the branch of P_CDFILIAL does.
    const QString branch =
        QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE ((CDFILIAL = :P_CDFILIAL) OR "
                       "(:P_TCDFILIAL = 'T')) ORDER BY CDFILIAL");
    EXPECT_EQ(rows(branch, {{":P_CDFILIAL", "0001"}, {":P_TCDFILIAL", ""}}),
              QStringList({"0001|São Paulo - Paulista"}));
    EXPECT_EQ(rows(branch, {{":P_CDFILIAL", ""}, {":P_TCDFILIAL", "T"}}).size(), 2);

    const QString clients = QStringLiteral(
        "SELECT C.CDCLIENTE, C.NRINSJURCLIE, C.NMRAZSOCCLIE, C.IDTPIJURCLIE FROM CLIENTE C, "
        "CLIENFILIAL F WHERE C.CDCLIENTE = F.CDCLIENTE AND F.CDFILIAL = :P_CDFILIAL ORDER BY "
        "C.NRINSJURCLIE");
    // The statement sorts by registration number, not by code, which is why 000004 comes before
    // 000002.
    QStringList codes;
    for (const QString& r : rows(clients, {{":P_CDFILIAL", "0001"}}))
        codes << r.section(u'|', 0, 0);
    EXPECT_EQ(codes, QStringList({"000001", "000004", "000002"}));

    // The client list arrives as one JSON text, and INSTR looks for each client code inside it.
    // That works because codes have a fixed width of six: a code 00001 would also be found inside
    // "000001". SQLite has INSTR built in; PostgreSQL does not, so the test database has to supply
    // it there.
    const QString costCentres = QStringLiteral(
        "SELECT CC.CDCCUSCLIE, CC.NMCCUSCLIE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, "
        "CC.CDCLIENTE||CC.CDCCUSCLIE AS CHAVE FROM CCUSCLIE CC, CLIENTE CL WHERE (CC.CDCLIENTE = "
        "CL.CDCLIENTE) AND ((INSTR(:P_CDCLIENTE, CL.CDCLIENTE) > 0) OR (:P_TCDCLIENTE = 'T')) "
        "ORDER BY CL.NRINSJURCLIE, CC.CDCCUSCLIE");
    QStringList keys;
    for (const QString& r :
         rows(costCentres, {{":P_CDCLIENTE", "[\"000001\",\"000004\"]"}, {":P_TCDCLIENTE", ""}}))
        keys << r.section(u'|', 4, 4);
    // CHAVE is the client code followed by the cost centre code: client 000001 with cost centre
    // 000002 gives 000001000002.
    EXPECT_EQ(keys, QStringList({"000001000001", "000001000002", "000004000001"}));
    EXPECT_EQ(rows(costCentres, {{":P_CDCLIENTE", ""}, {":P_TCDCLIENTE", "T"}}).size(), 5);

    const QString products = QStringLiteral(
        "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO FROM PRODUTO WHERE CDNVPRODUTO = :P_CDNVPRODUTO "
        "ORDER BY CDARVPROD");
    EXPECT_EQ(rows(products, {{":P_CDNVPRODUTO", "3"}}),
              QStringList({"000003|0101001|Prato Feito", "000004|0101002|Açaí 500ml",
                           "000005|0101003|Refeição por Quilo"}));
}

TEST_P(SchemaOnEngine, RefusesCodesOfTheWrongWidth) {
    struct Case {
        const char* what;
        const char* sql;
        QVariantList values;
    };
    // 31 letters that take two bytes each in UTF-8. Together with the name of 30 accepted below,
    // this shows that the limit counts characters, not bytes.
    const QString longName(31, u'ã');
    // Each row departs from an acceptable one in a single value, so a refusal points at that
    // value. The last two go beyond width: 30 February does not exist, and consumer 00000099 is
    // not in the fixture. SQLite enforces foreign keys only on connections where they are switched
    // on.
    const Case cases[] = {
        {"branch of 3", "INSERT INTO FILIAL VALUES (?, ?)", {"001", "x"}},
        {"branch of 5", "INSERT INTO FILIAL VALUES (?, ?)", {"00001", "x"}},
        {"branch not digits", "INSERT INTO FILIAL VALUES (?, ?)", {"00a1", "x"}},
        {"branch name of 31", "INSERT INTO FILIAL VALUES (?, ?)", {"0009", longName}},
        {"client of 5",
         "INSERT INTO CLIENTE VALUES (?, ?, ?, ?, ?)",
         {"00001", "123", "x", "x", "J"}},
        {"registration with dots",
         "INSERT INTO CLIENTE VALUES (?, ?, ?, ?, ?)",
         {"000009", "11.222.333/0001-81", "x", "x", "J"}},
        {"person type X",
         "INSERT INTO CLIENTE VALUES (?, ?, ?, ?, ?)",
         {"000009", "123", "x", "x", "X"}},
        {"cost centre of 7", "INSERT INTO CCUSCLIE VALUES (?, ?, ?)", {"000001", "0000003", "x"}},
        {"consumer of 7",
         "INSERT INTO CONSUMIDOR VALUES (?, ?, ?, ?, ?, ?)",
         {"0000009", "000001", "000001", "x", "x", "01"}},
        {"consumer type of 1",
         "INSERT INTO CONSUMIDOR VALUES (?, ?, ?, ?, ?, ?)",
         {"00000009", "000001", "000001", "x", "x", "1"}},
        {"product of 5", "INSERT INTO PRODUTO VALUES (?, ?, ?, ?)", {"00009", "0109", "x", "3"}},
        {"product level 4",
         "INSERT INTO PRODUTO VALUES (?, ?, ?, ?)",
         {"000009", "0109", "x", "4"}},
        {"budget of 2", "INSERT INTO VERBACONSUMO VALUES (?, ?)", {"09", "x"}},
        {"place of 4", "INSERT INTO LOCALCONSUMO VALUES (?, ?)", {"0009", "x"}},
        {"till of 2",
         "INSERT INTO VENDA VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {"0001", "01", "000000099", "001", "2024-03-01 10:00:00", "00000001", "001", "001"}},
        {"receipt of 8",
         "INSERT INTO VENDA VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {"0001", "001", "00000099", "001", "2024-03-01 10:00:00", "00000001", "001", "001"}},
        {"receipt type of 2",
         "INSERT INTO VENDA VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {"0001", "001", "000000099", "01", "2024-03-01 10:00:00", "00000001", "001", "001"}},
        {"no such day",
         "INSERT INTO VENDA VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {"0001", "001", "000000099", "001", "2024-02-30 10:00:00", "00000001", "001", "001"}},
        {"unknown consumer",
         "INSERT INTO VENDA VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {"0001", "001", "000000099", "001", "2024-03-01 10:00:00", "00000099", "001", "001"}},
    };
    for (const Case& c : cases) EXPECT_FALSE(inserts(QString::fromUtf8(c.sql), c.values)) << c.what;
    // The same rows with right widths go in.
    EXPECT_TRUE(
        inserts(QStringLiteral("INSERT INTO FILIAL VALUES (?, ?)"), {"0009", QString(30, u'ã')}));
    // Differs from the refused sales only in the value each of them gets wrong. 29 February is
    // accepted because 2024 is a leap year.
    EXPECT_TRUE(inserts(
        QStringLiteral("INSERT INTO VENDA VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {"0001", "001", "000000099", "001", "2024-02-29 10:00:00", "00000001", "001", "001"}));
}

// The procedure that reads the server's JSON key lists on Firebird, which has no JSON.
TEST(FirebirdSchema, JsonStringsReadsEveryStringOfTheArray) {
    auto database = fixture::TestDatabase::create(Engine::Firebird);
    if (!database) SDX_ENGINE_MISSING_GTEST("Firebird not available (SDX_TEST_FB_*)");
    QSqlDatabase db = database->connection();
    // The tables part alone has to bring JSON_STRINGS with it; no fixture rows are needed here.
    db::createSchema(db, db::SchemaPart::Tables);
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("[\"000001\",\"000010\"]"), {"000001", "000010"}},
        {QStringLiteral("[]"), {}},
        {QStringLiteral("[\"\"]"), {""}},
        {QStringLiteral("[\"a\\\"b\",\"c\\\\\",\"São\"]"), {"a\"b", "c\\", "São"}},
        {QStringLiteral("[\"x' OR '1'='1\"]"), {"x' OR '1'='1"}},
        // Longer than any code: left out, as it could match nothing.
        {QStringLiteral("[\"%1\",\"000001\",\"%2\"]")
             .arg(QString(300, u'9'), QStringLiteral("\\\"").repeated(201)),
         {"000001"}},
    };
    for (const auto& [json, expected] : cases) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT ITEM FROM JSON_STRINGS(?)")));
        q.addBindValue(json);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QStringList items;
        while (q.next()) items << q.value(0).toString();
        // Compares the order as well: the items have to come back as they stand in the array.
        EXPECT_EQ(items, expected) << json.toStdString();
    }
    // Closes the connection before the database file is dropped. If an ASSERT leaves the test
    // earlier, the destructor of `database` closes it instead.
    db.close();
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaOnEngine,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Firebird),
                         [](const auto& info) {
                             // Puts the engine's name instead of an index into the test name.
                             // GoogleTest accepts only letters, digits and underscores there.
                             return fixture::engineName(info.param).toStdString();
                         });
