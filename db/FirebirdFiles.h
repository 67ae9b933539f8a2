#pragma once

#include "db/DbTarget.h"

namespace sdx::db {

// Firebird makes and removes database files through its client library only (Qt SQL can
// open a database but not create one). The user comes from the target, the password from
// SDX_DB_PASSWORD, as for openDatabase.

// Whether this build can create and drop Firebird databases.
bool canCreateFirebirdDatabases();

// Creates the Firebird database of target (SQL dialect 3, UTF8 as its default character
// set). Throws DbError with the engine's text, also when the database exists already.
void createFirebirdDatabase(const DbTarget& target);

// Drops the Firebird database of target (nobody may be attached to it). Throws DbError.
void dropFirebirdDatabase(const DbTarget& target);

} // namespace sdx::db
