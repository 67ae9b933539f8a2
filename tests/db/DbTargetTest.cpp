/*
 * Checks how parseDbTarget turns one text into a SQLite, PostgreSQL or Firebird target, and which
 * texts it refuses with DbError. The form of the text picks the engine: a path ending in .fdb or
 * .gdb is Firebird's, key=value pairs are PostgreSQL's, and other paths are SQLite's. Where a
 * password is refused, the message must name the environment variable to use and must not repeat
 * the password. Only the end of the server list test opens a connection, and it needs a PostgreSQL
 * test server.
 */
#include "db/DbTarget.h"
#include "TestDatabases.h"
#include "db/DbError.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace sdx::db;

TEST(DbTarget, SqlitePathsAndConnectionStrings) {
    const DbTarget file = parseDbTarget(QStringLiteral("/tmp/demo host.db"));
    EXPECT_EQ(file.engine, Engine::Sqlite);
    EXPECT_EQ(file.sqlitePath, QStringLiteral("/tmp/demo host.db"));

    // An equals sign alone does not make a connection string; this text is still a path.
    EXPECT_EQ(parseDbTarget(QStringLiteral("./a=b.db")).engine, Engine::Sqlite);

    // Covers blanks around '=', a quoted value with a space inside, and a quoted value that itself
    // holds an '='.
    const DbTarget pg =
        parseDbTarget(QStringLiteral("host=127.0.0.1 port = 5433 dbname=sdx user='ana maria' "
                                     "options='-csearch_path=x' sslmode=disable"));
    EXPECT_EQ(pg.engine, Engine::Postgres);
    EXPECT_EQ(pg.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(pg.port, 5433);
    EXPECT_EQ(pg.dbname, QStringLiteral("sdx"));
    EXPECT_EQ(pg.user, QStringLiteral("ana maria"));
    // Settings without a field of their own are kept in the order given and quoted anew:
    // sslmode=disable becomes sslmode='disable'.
    EXPECT_EQ(pg.pgOptions, QStringList({QStringLiteral("options='-csearch_path=x'"),
                                         QStringLiteral("sslmode='disable'")}));
    EXPECT_FALSE(pg.describe().contains(QStringLiteral("password")));
}

TEST(DbTarget, FirebirdDatabases) {
    // An empty user or host and port 0 mean that the text did not give them.
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"/var/lib/sdx/host.fdb", "", "", 0, "/var/lib/sdx/host.fdb"},
        {"db.local:/var/lib/sdx/host.fdb", "", "db.local", 0, "/var/lib/sdx/host.fdb"},
        {"SDX@127.0.0.1/3051:/data/Host.FDB", "SDX", "127.0.0.1", 3051, "/data/Host.FDB"},
        {"ana@db:/data/old.gdb", "ana", "db", 0, "/data/old.gdb"},
        {"/data/a:b@c.fdb", "", "", 0, "/data/a:b@c.fdb"}, // a path, colon and all
        {"./rel:x.fdb", "", "", 0, "./rel:x.fdb"},
    };
    for (const Case& c : cases) {
        const DbTarget t = parseDbTarget(QString::fromUtf8(c.text));
        EXPECT_EQ(t.engine, Engine::Firebird) << c.text;
        EXPECT_EQ(t.user, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(t.host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(t.port, c.port) << c.text;
        EXPECT_EQ(t.dbname, QString::fromUtf8(c.path)) << c.text;
    }
    // The description puts the address back together and moves the user to the end.
    EXPECT_EQ(parseDbTarget(QStringLiteral("SDX@127.0.0.1/3051:/data/h.fdb")).describe(),
              QStringLiteral("Firebird 127.0.0.1/3051:/data/h.fdb user=SDX"));
    EXPECT_THROW(parseDbTarget(QStringLiteral("db/x:/data/h.fdb")), DbError);     // bad port
    EXPECT_THROW(parseDbTarget(QStringLiteral("db/70000:/data/h.fdb")), DbError); // out of range
    try {
        // A try block rather than EXPECT_THROW, because the message is examined too; ADD_FAILURE
        // catches the case where nothing is thrown.
        parseDbTarget(QStringLiteral("SDX:segredo@db:/data/h.fdb"));
        ADD_FAILURE() << "a password in a Firebird --db was taken";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("segredo")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("SDX_DB_PASSWORD")));
    }
    // Without .fdb or .gdb a path stays SQLite's.
    EXPECT_EQ(parseDbTarget(QStringLiteral("/data/h.db")).engine, Engine::Sqlite);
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

// A list of servers, tried in order by libpq: the first refuses, the second is the test's.
TEST(DbTarget, SeveralPostgresServersAreTriedInOrder) {
    const DbTarget multi =
        parseDbTarget(QStringLiteral("host=10.0.0.1,10.0.0.2 port=5433,5432 dbname=sdx user=u "
                                     "target_session_attrs=prefer-standby"));
    EXPECT_EQ(multi.host, QStringLiteral("10.0.0.1,10.0.0.2"));
    // One int cannot hold two ports, so port stays 0 and the list travels in pgOptions, where
    // describe() finds it.
    EXPECT_EQ(multi.port, 0);
    EXPECT_TRUE(multi.pgOptions.contains(QStringLiteral("port='5433,5432'")));
    EXPECT_TRUE(multi.describe().contains(QStringLiteral("port='5433,5432'")))
        << multi.describe().toStdString();
    // Each port of the list is checked: 5432 is good, but x refuses the whole text.
    EXPECT_THROW(parseDbTarget(QStringLiteral("host=a,b port=5432,x dbname=d")), DbError);

    const std::optional<DbTarget> pg = sdx::fixture::testPostgres();
    if (!pg) SDX_ENGINE_MISSING_GTEST("PostgreSQL not available (SDX_TEST_PG_*)");
    // Port 1 on the local machine stands first, so the connection succeeds only if libpq goes on
    // to the second pair. The value any accepts the server whatever its role.
    const DbTarget fallback = parseDbTarget(
        QStringLiteral("host=127.0.0.1,%1 port=1,%2 dbname=%3 user=%4 target_session_attrs=any")
            .arg(pg->host)
            .arg(pg->port)
            .arg(pg->dbname, pg->user));
    {
        // The inner block destroys the query and the handle before removeDatabase() below, which
        // Qt requires: a connection still in use is not released properly.
        QSqlDatabase db = openDatabase(fallback, QStringLiteral("multi-host"));
        QSqlQuery q(db);
        // The server reports the port it was reached on, which shows that the second entry
        // answered.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT inet_server_port()")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), pg->port);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("multi-host"));
}
