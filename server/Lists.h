#pragma once

#include "db/DbTarget.h"
#include "server/AnswerWriter.h"
#include "server/CallParameters.h"
#include "server/Sql.h"

#include <QSqlDatabase>

namespace sdx::server {

// The consumers of the clients linked to a branch (CLIENFILIAL), narrowed by the client
// and cost-centre selections, ordered by name then code.
struct ConsumerCriteria {
    QString branch;
    KeySelection clients;     // CDCLIENTE
    KeySelection costCentres; // CDCLIENTE + CDCCUSCLIE
};

BoundSql consumerListSql(db::Engine engine, const ConsumerCriteria& criteria);

// Each writes one packet (docs/protocol.md) and returns its number of rows. IDMARCADO is
// sent as "N". Throw db::DbError and whatever the writer's sink throws.
qint64 writeConsumerList(QSqlDatabase& db, const ConsumerCriteria& criteria, AnswerWriter& out);
qint64 writeBudgetList(QSqlDatabase& db, AnswerWriter& out); // ordered by CDVERBA
qint64 writePlaceList(QSqlDatabase& db, AnswerWriter& out);  // ordered by CDLOCAL

} // namespace sdx::server
