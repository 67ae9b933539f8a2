#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <utility>
#include <vector>

namespace sdx::server {

// A statement with named placeholders and the text values bound to them.
struct BoundSql {
    QString sql;
    std::vector<std::pair<QString, QString>> values;

    void bind(const QString& name, const QString& value) { values.emplace_back(name, value); }
};

enum class Fetch {
    // Rows come one at a time as they are read: for results of any size. (Qt's PostgreSQL
    // driver then gets each row from libpq on its own, which costs per row.)
    Streaming,
    // The driver may take the whole result at once: faster for lists and look-ups.
    Whole,
};

// Runs a query (prepared when it has values). Throws db::DbError with the driver's text.
QSqlQuery runQuery(QSqlDatabase& db, const BoundSql& statement, Fetch fetch = Fetch::Streaming);

// Throws db::DbError when a query's row reading stopped on an error.
void checkFetched(const QSqlQuery& query);

} // namespace sdx::server
