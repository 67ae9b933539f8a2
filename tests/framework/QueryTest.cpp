/*
 * Runs a TADOIBQuery against a real SQLite database held in a temporary directory. The fixture
 * opens a named Qt connection, fills one table and gives the query its SQL and declared fields.
 * The tests then open that one query with different parameters or a different statement, and check
 * the rows or the Error that comes back.
 */
#include "framework/Errors.h"
#include "framework/TADOIBQuery.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sdx;

namespace {
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "querytest");
        db.setDatabaseName(dir.filePath("host.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))"));
        // The higher code goes in first, so reading "0001" as the first row depends on the ORDER
        // BY.
        ASSERT_TRUE(q.exec(
            "INSERT INTO FILIAL VALUES ('0002','Filial Conceição'),('0001','Filial São Paulo')"));
        qry.Name = "qryFilial";
        qry.ConnectionName = "querytest";
        qry.SQL = QStringList{"SELECT CDFILIAL, NMFILIAL", "  FROM FILIAL",
                              " WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))",
                              "ORDER BY CDFILIAL"};
        // Differs from SQL, so the comparison with StatementForEngine() shows which list this
        // SQLite connection gets.
        qry.SQL_ORACLE = QStringList{"SELECT 1 FROM DUAL"};
        qry.AddField("CDFILIAL", TFieldType::String, 4).DisplayLabel = "Código";
        qry.AddField("NMFILIAL", TFieldType::String, 30).DisplayLabel = "Nome";
        qry.markDeclaredFields();
    }
    void TearDown() override {
        // The query lets go of the connection first: Qt warns and breaks queries still using a
        // connection that is removed.
        qry.Close();
        QSqlDatabase::removeDatabase("querytest");
    }
    QTemporaryDir dir;
    TADOIBQuery qry;
};
} // namespace

TEST_F(QueryTest, BindsParametersAsTextAndReadsAllRows) {
    EXPECT_EQ(qry.StatementForEngine(), qry.SQL.join('\n'));
    qry.ParamByName("P_CDFILIAL").AsString = "";
    // 'T' makes the OR true for every row, so the empty code filters nothing and both rows return.
    qry.ParamByName("P_TCDFILIAL").AsString = "T";
    qry.Open();
    ASSERT_EQ(qry.RecordCount(), 2u);
    EXPECT_EQ(qry.FieldByName("CDFILIAL").AsString(), "0001");

    qry.Close();
    qry.ParamByName("P_CDFILIAL").AsString = "0002";
    qry.ParamByName("P_TCDFILIAL").AsString = "";
    qry.Open();
    ASSERT_EQ(qry.RecordCount(), 1u);
    EXPECT_EQ(qry.FieldByName("NMFILIAL").AsString(), QString::fromUtf8("Filial Conceição"));

    // A quote in a value is data, never SQL.
    qry.ParamByName("P_CDFILIAL").AsString = "' OR '1'='1";
    // Reopened without Close() and with P_TCDFILIAL still empty, so an empty result also shows
    // that the earlier "0002" row is gone.
    qry.Open();
    EXPECT_TRUE(qry.IsEmpty());
}

TEST_F(QueryTest, UnknownParameterAndDatabaseErrorsCarryTheirText) {
    EXPECT_THROW(qry.ParamByName("P_NADA"), Error);
    qry.SQL = QStringList{"SELECT CDFILIAL, NMFILIAL FROM TABELA_QUE_NAO_EXISTE"};
    try {
        qry.Open();
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains("TABELA_QUE_NAO_EXISTE")) << e.message().toStdString();
    }
}
