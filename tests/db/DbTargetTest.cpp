#include "db/DbTarget.h"
#include "db/DbError.h"

#include <gtest/gtest.h>

using namespace sdx::db;

TEST(DbTarget, SqlitePathsAndConnectionStrings) {
    const DbTarget file = parseDbTarget(QStringLiteral("/tmp/demo host.db"));
    EXPECT_EQ(file.engine, Engine::Sqlite);
    EXPECT_EQ(file.sqlitePath, QStringLiteral("/tmp/demo host.db"));

    EXPECT_EQ(parseDbTarget(QStringLiteral("./a=b.db")).engine, Engine::Sqlite);

    const DbTarget pg =
        parseDbTarget(QStringLiteral("host=127.0.0.1 port = 5433 dbname=sdx user='ana maria' "
                                     "options='-csearch_path=x' sslmode=disable"));
    EXPECT_EQ(pg.engine, Engine::Postgres);
    EXPECT_EQ(pg.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(pg.port, 5433);
    EXPECT_EQ(pg.dbname, QStringLiteral("sdx"));
    EXPECT_EQ(pg.user, QStringLiteral("ana maria"));
    EXPECT_EQ(pg.pgOptions, QStringList({QStringLiteral("options='-csearch_path=x'"),
                                         QStringLiteral("sslmode='disable'")}));
    EXPECT_FALSE(pg.describe().contains(QStringLiteral("password")));
}

TEST(DbTarget, RefusesBadText) {
    const char* bad[] = {
        "",                                // nothing
        "host=x password=secret dbname=y", // a password on the command line
        "host=x port=abc",                 // not a port
        "host=x user='unclosed",           // open quote
        "host=x =y",                       // no key
        "host=x options='a;b'",            // would split Qt's option list
    };
    for (const char* text : bad)
        EXPECT_THROW(parseDbTarget(QString::fromUtf8(text)), DbError) << text;
    try {
        parseDbTarget(QStringLiteral("host=x password=secret"));
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("secret")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("SDX_DB_PASSWORD")));
    }
}
