#pragma once

#include "db/DbTarget.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace sdx::fixture {

// Creates the QCoreApplication that Qt SQL and sockets need, once per test program.
void ensureQtApp();

// Whether this run leaves the database servers out on purpose (SDX_TEST_NO_ENGINES=1, which
// `./test --no-engines` sets). ./test starts PostgreSQL and Firebird for every other run, so
// there a test whose engine is missing fails instead of skipping: a skip would read as a
// pass.
bool enginesLeftOut();

// The PostgreSQL server of the test run, from SDX_TEST_PG_HOST, _PORT, _USER and _DB;
// nothing when they are not all set.
std::optional<db::DbTarget> testPostgres();

// The Firebird server of the test run, from SDX_TEST_FB_HOST, _PORT, _USER and _DIR (the
// server's folder for test databases), with the user's password from SDX_TEST_FB_PASSWORD
// put into SDX_DB_PASSWORD, where every program reads it; nothing when they are not all set.
// dbname is empty: each test database names its own file.
std::optional<db::DbTarget> testFirebird();

// A host database that exists for one test: a SQLite file in a temporary folder, a
// schema of its own (unique name, dropped at the end) on the test PostgreSQL, reached
// through search_path so that unqualified table names find it, or a database file of its
// own (unique name, dropped at the end) on the test Firebird.
class TestDatabase {
public:
    // Nothing when PostgreSQL or Firebird is asked for and not available.
    static std::unique_ptr<TestDatabase> create(db::Engine engine);
    ~TestDatabase();

    const db::DbTarget& target() const { return target_; }
    // The --db text that reaches this database.
    QString dbArgument() const;
    // A connection of this thread (opened once, then reused).
    QSqlDatabase connection();

private:
    TestDatabase() = default;

    db::Engine engine_ = db::Engine::Sqlite;
    std::unique_ptr<QTemporaryDir> dir_;
    QString schema_;
    bool dropFirebird_ = false;
    db::DbTarget target_;
    QString connectionName_;
};

QString engineName(db::Engine engine);

} // namespace sdx::fixture

// Ends a test whose engine is missing: a skip when the run leaves the engines out, a
// failure otherwise. One form for GoogleTest, one for Qt Test; both return from the caller.
#define SDX_ENGINE_MISSING_GTEST(text)                                                             \
    do {                                                                                           \
        if (::sdx::fixture::enginesLeftOut()) GTEST_SKIP() << text;                                \
        FAIL() << text << "; ./test starts it (SDX_TEST_NO_ENGINES=1 leaves it out)";              \
    } while (0)
#define SDX_ENGINE_MISSING_QTEST(text)                                                             \
    do {                                                                                           \
        if (::sdx::fixture::enginesLeftOut()) QSKIP(text);                                         \
        QFAIL(text "; ./test starts it (SDX_TEST_NO_ENGINES=1 leaves it out)");                    \
    } while (0)
