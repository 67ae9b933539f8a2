#pragma once

#include "db/DbTarget.h"

namespace sdx::db {

// Firebird makes and removes database files through its client library only (Qt SQL can
// open a database but not create one). The user comes from the target, the password from
// SDX_DB_PASSWORD, as for openDatabase.

// Whether this build can create and drop Firebird databases.
bool canCreateFirebirdDatabases();

// Whether Firebird waits for each page it writes to reach the disk ("forced writes", its
// default and what a real database wants) or leaves that to the system: four times faster
// to load, for throwaway databases (tests, benchmarks) only.
enum class FirebirdWrites { Forced, Unforced };

// Creates the Firebird database of target (SQL dialect 3, UTF8 as its default character
// set). Throws DbError with the engine's text, also when the database exists already.
void createFirebirdDatabase(const DbTarget& target, FirebirdWrites writes = FirebirdWrites::Forced);

// Drops the Firebird database of target (nobody may be attached to it). Throws DbError.
void dropFirebirdDatabase(const DbTarget& target);

} // namespace sdx::db
