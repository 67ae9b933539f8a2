#pragma once
// The host database: the process's default Qt SQL connection, which every query of a module
// uses.

#include <QString>

namespace sdx::host {

struct DatabaseSettings;

// Opens the default connection (QSQLITE, QPSQL or QIBASE for Firebird). A SQLite file must
// exist already; the password of PostgreSQL and Firebird comes from SDX_DB_PASSWORD. Raises Error
// with the driver's text.
void openHostDatabase(const DatabaseSettings& settings);

// The name of the branch `code` in FILIAL; empty when there is no such branch (or no code).
// Raises Error with the driver's text when the query fails.
QString lookUpBranchName(const QString& code);

} // namespace sdx::host
