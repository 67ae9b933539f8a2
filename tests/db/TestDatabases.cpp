/*
 * Creates, connects to and removes the databases that tests run against. The environment says
 * which servers are available, and create() turns that into a target with a name of its own for
 * SQLite, PostgreSQL or Firebird. connection() opens the target on first use under a name unique
 * in the process. The destructor works in the reverse order: it closes the connection first and
 * then drops what create() made.
 */
#include "TestDatabases.h"

#include "db/DbError.h"
#include "db/FirebirdFiles.h"
#include "db/SqlExec.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <atomic>
#include <unistd.h>

namespace sdx::fixture {

namespace {
// Numbers the databases within this process; the process id in the server names keeps test
// programs that run side by side apart.
std::atomic<int> counter{0};
}

void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    // The object is never deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "sdx-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool enginesLeftOut() { return qEnvironmentVariable("SDX_TEST_NO_ENGINES") == QLatin1String("1"); }

std::optional<db::DbTarget> testPostgres() {
    const QByteArray host = qgetenv("SDX_TEST_PG_HOST");
    const QByteArray port = qgetenv("SDX_TEST_PG_PORT");
    const QByteArray user = qgetenv("SDX_TEST_PG_USER");
    const QByteArray name = qgetenv("SDX_TEST_PG_DB");
    if (host.isEmpty() || port.isEmpty() || user.isEmpty() || name.isEmpty()) return std::nullopt;
    db::DbTarget target;
    target.engine = db::Engine::Postgres;
    target.host = QString::fromUtf8(host);
    target.port = port.toInt();
    target.user = QString::fromUtf8(user);
    target.dbname = QString::fromUtf8(name);
    return target;
}

std::optional<db::DbTarget> testFirebird() {
    const QByteArray host = qgetenv("SDX_TEST_FB_HOST");
    const QByteArray port = qgetenv("SDX_TEST_FB_PORT");
    const QByteArray user = qgetenv("SDX_TEST_FB_USER");
    const QByteArray dir = qgetenv("SDX_TEST_FB_DIR");
    if (host.isEmpty() || port.isEmpty() || user.isEmpty() || dir.isEmpty() ||
        !db::canCreateFirebirdDatabases())
        return std::nullopt;
    // Reached only when everything needed is there, so an unavailable Firebird leaves the variable
    // alone. Otherwise it replaces the value for the whole process.
    qputenv("SDX_DB_PASSWORD", qgetenv("SDX_TEST_FB_PASSWORD"));
    db::DbTarget target;
    target.engine = db::Engine::Firebird;
    target.host = QString::fromUtf8(host);
    target.port = port.toInt();
    target.user = QString::fromUtf8(user);
    return target;
}

QString engineName(db::Engine engine) { return db::engineName(engine); }

std::unique_ptr<TestDatabase> TestDatabase::create(db::Engine engine) {
    ensureQtApp();
    // The constructor is private, so std::make_unique cannot be used. Returning nullptr further
    // down destroys this object, whose destructor then finds nothing to close or drop.
    std::unique_ptr<TestDatabase> t(new TestDatabase);
    t->engine_ = engine;
    const int n = ++counter;
    t->connectionName_ = QStringLiteral("sdx-test-%1").arg(n);
    if (engine == db::Engine::Sqlite) {
        t->dir_ = std::make_unique<QTemporaryDir>();
        t->target_.engine = db::Engine::Sqlite;
        // Only the path is set here. The folder is a member, so it is deleted after the destructor
        // body has closed the connection.
        t->target_.sqlitePath = t->dir_->filePath(QStringLiteral("host.db"));
        return t;
    }
    if (engine == db::Engine::Firebird) {
        const std::optional<db::DbTarget> fb = testFirebird();
        if (!fb) return nullptr;
        t->target_ = *fb;
        // For process 4242 and the third database this gives sdx_t4242_3.fdb in the server's
        // folder.
        t->target_.dbname = QStringLiteral("%1/sdx_t%2_%3.fdb")
                                .arg(qEnvironmentVariable("SDX_TEST_FB_DIR"))
                                .arg(::getpid())
                                .arg(n);
        db::createFirebirdDatabase(t->target_, db::FirebirdWrites::Unforced);
        // Set only after the file was created, so a failed creation leads to no drop.
        t->dropFirebird_ = true;
        return t;
    }
    const std::optional<db::DbTarget> pg = testPostgres();
    if (!pg) return nullptr;
    t->schema_ = QStringLiteral("sdx_t%1_%2").arg(::getpid()).arg(n);
    {
        // The block ends the life of the admin handle before removeDatabase, which Qt requires.
        QSqlDatabase admin = db::openDatabase(*pg, t->connectionName_ + QStringLiteral("-admin"));
        db::execStatement(admin, QStringLiteral("CREATE SCHEMA %1").arg(t->schema_));
    }
    QSqlDatabase::removeDatabase(t->connectionName_ + QStringLiteral("-admin"));
    t->target_ = *pg;
    t->target_.pgOptions.append(QStringLiteral("options='-csearch_path=%1'").arg(t->schema_));
    return t;
}

TestDatabase::~TestDatabase() {
    if (QSqlDatabase::contains(connectionName_)) {
        QSqlDatabase::database(connectionName_).close();
        QSqlDatabase::removeDatabase(connectionName_);
    }
    if (dropFirebird_) {
        // An exception must not leave a destructor, so a failed drop becomes a warning.
        try {
            db::dropFirebirdDatabase(target_);
        } catch (const db::DbError& e) {
            qWarning("%s", qPrintable(e.message()));
        }
        return;
    }
    if (schema_.isEmpty()) return;
    {
        db::DbTarget admin = target_;
        // The drop names the schema itself and needs no search path into it.
        admin.pgOptions.clear();
        QSqlDatabase db = db::openDatabase(admin, connectionName_ + QStringLiteral("-drop"));
        QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_));
    }
    QSqlDatabase::removeDatabase(connectionName_ + QStringLiteral("-drop"));
}

QString TestDatabase::dbArgument() const {
    if (engine_ == db::Engine::Sqlite) return target_.sqlitePath;
    if (engine_ == db::Engine::Firebird)
        return QStringLiteral("%1@%2/%3:%4")
            .arg(target_.user, target_.host)
            .arg(target_.port)
            .arg(target_.dbname);
    // Has to give the same search_path as create() does, or a program started with this text would
    // miss the test's tables.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 options='-csearch_path=%5'")
        .arg(target_.host)
        .arg(target_.port)
        .arg(target_.dbname, target_.user, schema_);
}

QSqlDatabase TestDatabase::connection() {
    // Also reopens the connection if a test has closed it, as QSqlDatabase::database does by
    // default.
    if (QSqlDatabase::contains(connectionName_)) return QSqlDatabase::database(connectionName_);
    return db::openDatabase(target_, connectionName_);
}

} // namespace sdx::fixture
