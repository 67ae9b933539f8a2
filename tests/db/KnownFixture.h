#pragma once

#include <QSqlDatabase>

namespace sdx::fixture {

// A small host data set whose every row is known, built for the filter, period, order and
// sum tests. Creates the schema first. Branch 0001 has, in March 2024 (in time order):
//   till 001 receipt 2  2024-03-01 00:00:00  consumer 00000001  budget 001 place 001  2 lines
//   till 001 receipt 3  2024-03-05 12:31:07  consumer 00000003  budget 002 place 001  3 lines
//   till 002 receipt 1  2024-03-05 12:31:07  consumer 00000002  budget 002 place 002  1 line
//   till 001 receipt 4  2024-03-15 19:00:00  consumer 00000005  budget 003 place 002  1 line
//   till 001 receipt 5  2024-03-31 23:59:59  consumer 00000001  budget 002 place 001  1 line
// and just outside it: till 001 receipt 1 at 2024-02-29 23:59:59 and receipt 6 at
// 2024-04-01 00:00:00 (consumer 00000001). Branch 0002 has two sales on 2024-03-10.
// Clients: 000001 (consumers 1, 2; cost centres 000001, 000002), 000002 (consumer 3),
// 000003 (consumer 4, person, branch 0002 only), 000004 (consumer 5). Client 000002 is
// linked to both branches.
void writeKnownFixture(QSqlDatabase& db);

} // namespace sdx::fixture
