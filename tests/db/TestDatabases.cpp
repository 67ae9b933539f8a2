#include "TestDatabases.h"

#include "db/SqlExec.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <atomic>
#include <unistd.h>

namespace sdx::fixture {

namespace {
std::atomic<int> counter{0};
}

void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "sdx-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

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

QString engineName(db::Engine engine) {
    return engine == db::Engine::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

std::unique_ptr<TestDatabase> TestDatabase::create(db::Engine engine) {
    ensureQtApp();
    std::unique_ptr<TestDatabase> t(new TestDatabase);
    t->engine_ = engine;
    const int n = ++counter;
    t->connectionName_ = QStringLiteral("sdx-test-%1").arg(n);
    if (engine == db::Engine::Sqlite) {
        t->dir_ = std::make_unique<QTemporaryDir>();
        t->target_.engine = db::Engine::Sqlite;
        t->target_.sqlitePath = t->dir_->filePath(QStringLiteral("host.db"));
        return t;
    }
    const std::optional<db::DbTarget> pg = testPostgres();
    if (!pg) return nullptr;
    t->schema_ = QStringLiteral("sdx_t%1_%2").arg(::getpid()).arg(n);
    {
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
    if (schema_.isEmpty()) return;
    {
        db::DbTarget admin = target_;
        admin.pgOptions.clear();
        QSqlDatabase db = db::openDatabase(admin, connectionName_ + QStringLiteral("-drop"));
        QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_));
    }
    QSqlDatabase::removeDatabase(connectionName_ + QStringLiteral("-drop"));
}

QString TestDatabase::dbArgument() const {
    if (engine_ == db::Engine::Sqlite) return target_.sqlitePath;
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 options='-csearch_path=%5'")
        .arg(target_.host)
        .arg(target_.port)
        .arg(target_.dbname, target_.user, schema_);
}

QSqlDatabase TestDatabase::connection() {
    if (QSqlDatabase::contains(connectionName_)) return QSqlDatabase::database(connectionName_);
    return db::openDatabase(target_, connectionName_);
}

} // namespace sdx::fixture
