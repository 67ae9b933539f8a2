// The screen's four statements run verbatim on each engine of the host database.

#include "TestDatabases.h"
#include "db/DbTarget.h"
#include "db/Schema.h"
#include "screen/TfrmArqPadraoRetorno.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Opens the form's four queries on SQLite, PostgreSQL and Firebird in turn and compares the
// returned columns with fixed lists. Everything goes through Qt's default connection: openEngine
// replaces it, fill creates the schema and rows on it, and only then is the form built. cleanup
// closes the connection after each engine, whether the checks passed or not. The expected lists
// depend on the rows in fill, so the two have to change together.
class QueriesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // QFAIL records the failure and returns from this helper only; the caller carries on with its
    // next statement.
    void exec(const QString& sql) {
        QSqlQuery q;
        if (!q.exec(sql)) QFAIL(qPrintable(q.lastError().text()));
    }
    // Set only while the Firebird row runs, null for the other engines. It must outlive the
    // connection to it.
    std::unique_ptr<sdx::fixture::TestDatabase> firebird;

    // Returns false when the engine cannot be reached or is not configured. Any connection left
    // under the default name is removed first, since the new one takes that name.
    bool openEngine(const QString& engine) {
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        firebird.reset();
        if (engine == "sqlite") {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
            db.setDatabaseName(dir.filePath("host.db"));
            return db.open();
        }
        if (engine == "firebird") {
            // A database file of its own on the test Firebird.
            firebird = sdx::fixture::TestDatabase::create(sdx::db::Engine::Firebird);
            if (!firebird) return false;
            sdx::db::openDatabase(firebird->target(), QSqlDatabase::defaultConnection);
            return true;
        }
        std::optional<sdx::db::DbTarget> pg = sdx::fixture::testPostgres();
        if (!pg) return false;
        QSqlDatabase db = sdx::db::openDatabase(*pg, QSqlDatabase::defaultConnection);
        // A schema of its own: other tests use the same database at the same time.
        QSqlQuery q(db);
        // Dropping first clears what an earlier run left behind. The search path belongs to this
        // session, so the unqualified table names in the statements resolve to the new schema.
        return q.exec("DROP SCHEMA IF EXISTS tst_queries CASCADE") &&
               q.exec("CREATE SCHEMA tst_queries") && q.exec("SET search_path TO tst_queries");
    }
    // The handle from database() is a temporary that is gone by the end of its statement, so none
    // is still held when the connection is removed.
    void closeEngine() {
        // The test database is dropped only once nobody is attached to it.
        QSqlDatabase::database().close();
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        firebird.reset();
    }
    // One INSERT per row: Firebird takes no multi-row VALUES.
    void insert(const QString& head, const QStringList& rows) {
        // Each row brings its own parentheses.
        for (const QString& row : rows) exec(head + " VALUES " + row);
    }
    // Rows are inserted out of order on purpose for the checks: branch 0002 before 0001, product
    // 000004 before 000003. A statement that lost its ordering could then show it.
    void fill() {
        QSqlDatabase db = QSqlDatabase::database();
        sdx::db::createSchema(db);
        insert("INSERT INTO FILIAL (CDFILIAL, NMFILIAL)",
               {"('0002','Filial Conceição')", "('0001','Filial São Paulo')"});
        insert("INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE, "
               "IDTPIJURCLIE)",
               {"('000001','11222333000181','Alfa Refeições Ltda','Alfa','J')",
                "('000002','52998224725','Beto Araújo','Beto','F')",
                "('000010','00000000000191','Dez Serviços S.A.','Dez','J')"});
        // Branch 0001 holds clients 000001 and 000010 here, and 000002 belongs to branch 0002.
        insert("INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL)",
               {"('000001','0001')", "('000010','0001')", "('000002','0002')"});
        insert("INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE)",
               {"('000001','000002','Cozinha')", "('000001','000001','Administração')",
                "('000010','000001','Geral')", "('000002','000001','Casa')"});
        insert("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO)",
               {"('000001','01','Refeições','1')", "('000002','0101','Pratos','2')",
                "('000004','0101002','Prato executivo','3')",
                "('000003','0101001','Prato feito','3')", "('000005','0102','Bebidas','2')",
                "('000006','0102001','Suco natural','3')"});
    }
    // Reads the stored values from the first row to the last, and leaves the data set at Eof.
    static QStringList column(sdx::TDataSet& ds, const QString& field) {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName(field).AsString();
        return out;
    }

private slots:
    // Qt Test runs the test function and cleanup once for each row, so every engine starts from a
    // new connection.
    void statementsRunVerbatim_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
        QTest::newRow("firebird") << "firebird";
    }
    void statementsRunVerbatim() {
        QFETCH(QString, engine);
        if (!openEngine(engine))
            SDX_ENGINE_MISSING_QTEST(
                "PostgreSQL or Firebird not available (SDX_TEST_PG_*, SDX_TEST_FB_* not set)");
        fill();
        TfrmArqPadraoRetorno f;
        // Firebird runs the InterBase variants, with the parameter read through PARAM (...).
        QCOMPARE(f.qryCentroCusto.StatementForEngine().contains("PARAM (:P_CDCLIENTE)"),
                 engine == "firebird");

        // An empty code with "T" selects every branch; below, a code with an empty flag selects
        // just that one.
        f.qryFilial.ParamByName("P_CDFILIAL").AsString = "";
        f.qryFilial.ParamByName("P_TCDFILIAL").AsString = "T";
        f.qryFilial.Open();
        QCOMPARE(column(f.qryFilial, "CDFILIAL"), (QStringList{"0001", "0002"}));
        f.qryFilial.Close();
        f.qryFilial.ParamByName("P_CDFILIAL").AsString = "0002";
        f.qryFilial.ParamByName("P_TCDFILIAL").AsString = "";
        f.qryFilial.Open();
        QCOMPARE(column(f.qryFilial, "NMFILIAL"), QStringList{"Filial Conceição"});

        f.qryCliente.ParamByName("P_CDFILIAL").AsString = "0001";
        f.qryCliente.Open();
        // The order is by stored number, so 00000000000191 of client 000010 precedes
        // 11222333000181 of client 000001.
        QCOMPARE(column(f.qryCliente, "CDCLIENTE"), (QStringList{"000010", "000001"}));

        f.qryCentroCusto.ParamByName("P_CDCLIENTE").AsString = "";
        f.qryCentroCusto.ParamByName("P_TCDCLIENTE").AsString = "T";
        f.qryCentroCusto.Open();
        QCOMPARE(column(f.qryCentroCusto, "CHAVE"),
                 (QStringList{"000010000001", "000001000001", "000001000002", "000002000001"}));
        // Equal-width codes: "000001" matches only the whole key, not inside "000010".
        f.qryCentroCusto.ParamByName("P_CDCLIENTE").AsString = "[\"000010\",\"000002\"]";
        // With the flag empty, the JSON list decides which clients count.
        f.qryCentroCusto.ParamByName("P_TCDCLIENTE").AsString = "";
        f.qryCentroCusto.Open();
        // Each key is the six-digit client code followed by the six-digit cost-centre code. Client
        // 000001 has two cost centres, and neither may appear.
        QCOMPARE(column(f.qryCentroCusto, "CHAVE"), (QStringList{"000010000001", "000002000001"}));
        QCOMPARE(column(f.qryCentroCusto, "NMCCUSCLIE"), (QStringList{"Geral", "Casa"}));

        f.qryProduto.ParamByName("P_CDNVPRODUTO").AsString = "3";
        f.qryProduto.Open();
        // Three of the six products are at level 3; 000006 sits in another branch of the tree and
        // is still included.
        QCOMPARE(column(f.qryProduto, "CDPRODUTO"), (QStringList{"000003", "000004", "000006"}));
        // The queries are closed while their connection still exists, as cleanup removes it right
        // after this function.
        f.qryFilial.Close();
        f.qryCliente.Close();
        f.qryCentroCusto.Close();
        f.qryProduto.Close();
    }
    void cleanup() { closeEngine(); }
};

// As the class is declared in a .cpp, the moc output is included below it.
QTEST_MAIN(QueriesTest)
#include "tst_queries.moc"
