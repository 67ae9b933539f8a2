/*
 * Answers the three pick lists by running one statement each and streaming its rows into a packet.
 * The statements differ, but all go through writeMarkedList, which pairs columns with fields
 * purely by position, so a SELECT list must keep the order of its field table.
 */
#include "server/Lists.h"

#include "server/Packet.h"

#include <QSqlQuery>

namespace sdx::server {

namespace {

// Writes a packet whose first field is IDMARCADO ("N") followed by the query's columns.
qint64 writeMarkedList(QSqlDatabase& db, const BoundSql& statement,
                       std::span<const FieldDef> fields, AnswerWriter& out) {
    PacketWriter packet(out, fields);
    QSqlQuery query = runQuery(db, statement, Fetch::Whole);
    // IDMARCADO is not in the statement: the six consumer fields take five columns, and column 0
    // belongs to the second field.
    const int columns = int(fields.size()) - 1;
    while (query.next()) {
        packet.beginRow();
        out.raw(std::string_view("\"N\""));
        for (int column = 0; column < columns; ++column) {
            packet.separator();
            writeSqlText(out, query.value(column));
        }
        packet.endRow();
    }
    // next() returns false at the end of the rows and on an error alike. Checking before end()
    // keeps a broken read from being closed as a complete packet.
    checkFetched(query);
    packet.end();
    return packet.rows();
}

} // namespace

BoundSql consumerListSql(db::Engine engine, const ConsumerCriteria& c) {
    const SqlDialect d(engine);
    BoundSql q;
    // The branch test uses IN, not a join, so a client with several CLIENFILIAL rows does not
    // repeat its consumers.
    q.sql =
        QStringLiteral("SELECT CO.CDCONSUMIDOR, CO.NMCONSUMIDOR, CL.NRINSJURCLIE, CL.IDTPIJURCLIE,"
                       " CO.CDCLIENTE || CO.CDCONSUMIDOR AS CHAVE"
                       " FROM CONSUMIDOR CO JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE"
                       " WHERE CO.CDCLIENTE IN (SELECT CF.CDCLIENTE FROM CLIENFILIAL CF"
                       " WHERE CF.CDFILIAL = :branch)");
    q.bind(QStringLiteral(":branch"), c.branch);
    if (!c.clients.all) {
        q.sql += QStringLiteral(" AND CO.CDCLIENTE IN (%1)")
                     .arg(d.keySet(QStringLiteral(":clientKeys")));
        q.bind(QStringLiteral(":clientKeys"), c.clients.keysJson());
    }
    if (!c.costCentres.all) {
        // A cost-centre code is matched together with its client's code, so each key must be the
        // two joined in this order. The keys travel as one bound value, and their number does not
        // change the statement.
        q.sql += QStringLiteral(" AND (CO.CDCLIENTE || CO.CDCCUSCLIE) IN (%1)")
                     .arg(d.keySet(QStringLiteral(":costCentreKeys")));
        q.bind(QStringLiteral(":costCentreKeys"), c.costCentres.keysJson());
    }
    q.sql += QStringLiteral(" ORDER BY CO.NMCONSUMIDOR, CO.CDCONSUMIDOR");
    return q;
}

qint64 writeConsumerList(QSqlDatabase& db, const ConsumerCriteria& criteria, AnswerWriter& out) {
    return writeMarkedList(db, consumerListSql(db::engineOf(db), criteria), consumerFields(), out);
}

qint64 writeBudgetList(QSqlDatabase& db, AnswerWriter& out) {
    BoundSql q;
    q.sql = QStringLiteral("SELECT CDVERBA, NMVERBA FROM VERBACONSUMO ORDER BY CDVERBA");
    return writeMarkedList(db, q, budgetFields(), out);
}

qint64 writePlaceList(QSqlDatabase& db, AnswerWriter& out) {
    BoundSql q;
    q.sql = QStringLiteral("SELECT CDLOCAL, NMLOCAL FROM LOCALCONSUMO ORDER BY CDLOCAL");
    return writeMarkedList(db, q, placeFields(), out);
}

} // namespace sdx::server
