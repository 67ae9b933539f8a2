/*
 * Builds SQL text fragments, choosing SQLite or PostgreSQL syntax by the engine given at
 * construction, the only state its methods share. Nothing is executed here: arguments go into the
 * text through arg() without quoting, so they must be column expressions or placeholders, never
 * values.
 */
#include "server/SqlDialect.h"

namespace sdx::server {

QString SqlDialect::keySet(const QString& parameter) const {
    if (engine_ == db::Engine::Sqlite)
        return QStringLiteral("SELECT value FROM json_each(%1)").arg(parameter);
    return QStringLiteral("SELECT json_array_elements_text(CAST(%1 AS json))").arg(parameter);
}

QString SqlDialect::thousandths(const QString& column) const {
    if (engine_ == db::Engine::Sqlite) return column;
    // Multiplying before the cast keeps the decimals: 1.234 gives 1234, where casting first would
    // give 1000.
    return QStringLiteral("CAST(%1 * 1000 AS bigint)").arg(column);
}

QString SqlDialect::codeNumber(const QString& column) const {
    if (engine_ == db::Engine::Sqlite) return QStringLiteral("CAST(%1 AS INTEGER)").arg(column);
    return QStringLiteral("CAST(%1 AS bigint)").arg(column);
}

QString SqlDialect::cents(const QString& column) const {
    if (engine_ == db::Engine::Sqlite) return column;
    return QStringLiteral("CAST(%1 * 100 AS bigint)").arg(column);
}

QString SqlDialect::dateTimeText(const QString& column, bool withT) const {
    if (engine_ == db::Engine::Sqlite)
        return withT ? QStringLiteral("replace(%1, ' ', 'T')").arg(column) : column;
    // The inner quotes make to_char copy the T as a literal.
    return withT ? QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS')").arg(column)
                 : QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
}

QString SqlDialect::beginSnapshot() const {
    // SQLite: a read transaction keeps its shared lock, and so its view, to the end.
    if (engine_ == db::Engine::Sqlite) return QStringLiteral("BEGIN");
    // PostgreSQL's default level takes a new snapshot for each statement.
    return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

} // namespace sdx::server
