// The server under a service manager: what it tells systemd (sd_notify), read from a fake
// NOTIFY_SOCKET that the test binds, and the database password from a file or a credential.

#include "server/DbPasswordFile.h"
#include "server/ServiceNotifier.h"

#include "framework/Errors.h"
#include "framework/Version.h"
#include "support/QtTestMain.h"
#include "support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using sdx::server::ServiceNotifier;

// A datagram socket where sd_notify sends, as systemd's own.
class FakeServiceManager {
public:
    explicit FakeServiceManager(const QString& folder)
        : path_((folder + QStringLiteral("/notify")).toUtf8()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.constData(), sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~FakeServiceManager() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.constData());
    }
    FakeServiceManager(const FakeServiceManager&) = delete;
    FakeServiceManager& operator=(const FakeServiceManager&) = delete;

    bool bound() const { return bound_; }
    QByteArray path() const { return path_; }
    // How many messages so far hold this line.
    int count(const QByteArray& line) {
        receive();
        int n = 0;
        for (const QByteArray& message : messages_)
            if (message.split('\n').contains(line)) ++n;
        return n;
    }
    // Runs the event loop until `times` messages hold the line.
    bool waitFor(const QByteArray& line, int times = 1) {
        return sdxtest::waitUntil([&] {
            QCoreApplication::processEvents();
            return count(line) >= times;
        });
    }
    const QList<QByteArray>& messages() {
        receive();
        return messages_;
    }

private:
    void receive() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) messages_.append({buffer, n});
    }

    QByteArray path_;
    int fd_ = -1;
    bool bound_ = false;
    QList<QByteArray> messages_;
};

// NOTIFY_SOCKET and WATCHDOG_USEC for the test, taken back after it.
class ServiceNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(manager_.bound());
        qputenv("NOTIFY_SOCKET", manager_.path());
        qputenv("WATCHDOG_USEC", "100000"); // a ping every 50 ms
    }
    void TearDown() override {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
    }
    QTemporaryDir folder_;
    FakeServiceManager manager_{folder_.path()};
};

TEST_F(ServiceNotifierTest, ReadyThenAPingForEveryHealthyProbeThenStopping) {
    ServiceNotifier notifier;
    EXPECT_EQ(notifier.watchdogPeriod(), std::chrono::microseconds(100000));
    notifier.ready(QStringLiteral("Escutando em 127.0.0.1:8211"));
    ASSERT_TRUE(manager_.waitFor("READY=1"));
    EXPECT_EQ(manager_.messages().first(), "READY=1\nSTATUS=Escutando em 127.0.0.1:8211");

    int probes = 0;
    notifier.startWatchdog([&](const ServiceNotifier::ProbeDone& done) {
        ++probes;
        done(true, QString());
    });
    ASSERT_TRUE(manager_.waitFor("WATCHDOG=1", 3));
    EXPECT_GE(probes, 3);

    notifier.stopping();
    ASSERT_TRUE(manager_.waitFor("STOPPING=1"));
    // The drain sends no more pings: the service is going away.
    const int pings = manager_.count("WATCHDOG=1");
    notifier.stopping();
    EXPECT_EQ(manager_.count("STOPPING=1"), 1);
    EXPECT_EQ(manager_.count("WATCHDOG=1"), pings);
}

TEST_F(ServiceNotifierTest, AnUnhealthyOrLateProbeFeedsNoPing) {
    ServiceNotifier notifier;
    int probes = 0;
    ServiceNotifier::ProbeDone held;
    notifier.startWatchdog([&](const ServiceNotifier::ProbeDone& done) {
        if (++probes <= 2) {
            done(false, QStringLiteral("as threads de trabalho não respondem há 12 s"));
        } else {
            held = done; // answers only after the next rounds have come and gone
        }
    });
    ASSERT_TRUE(manager_.waitFor("STATUS=Sem resposta: as threads de trabalho não respondem "
                                 "há 12 s",
                                 2));
    ASSERT_TRUE(sdxtest::waitUntil([&] {
        QCoreApplication::processEvents();
        return bool(held);
    }));
    EXPECT_EQ(manager_.count("WATCHDOG=1"), 0);
    EXPECT_EQ(probes, 3); // no second probe beside the one awaited
    held(true, QString());
    ASSERT_TRUE(manager_.waitFor("WATCHDOG=1"));
}

TEST(ServiceNotifier, WithoutAServiceManagerNothingIsProbed) {
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    ServiceNotifier notifier;
    EXPECT_EQ(notifier.watchdogPeriod().count(), 0);
    int probes = 0;
    notifier.startWatchdog([&](const ServiceNotifier::ProbeDone& done) {
        ++probes;
        done(true, QString());
    });
    notifier.ready(QStringLiteral("pronto"));
    notifier.stopping();
    EXPECT_EQ(probes, 0);
}

// The built server, as systemd starts it: ready once it listens (the port in its status), the
// watchdog fed from its probe (whose rounds answer, although the database is not there yet:
// a restart would not bring it), stopping on SIGTERM before it drains and ends.
TEST(ServiceServer, TellsReadinessWatchdogAndStoppingThroughNotifySocket) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FakeServiceManager manager(folder.path());
    ASSERT_TRUE(manager.bound());
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromUtf8(manager.path()));
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(SDX_SERVER_PATH),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                  folder.filePath(QStringLiteral("host.db")), QStringLiteral("--workers"),
                  QStringLiteral("1"), QStringLiteral("--wait-for-db")});
    ASSERT_TRUE(server.waitForStarted(sdxtest::kCeilingMs));

    ASSERT_TRUE(manager.waitFor("READY=1")) << server.readAllStandardError().toStdString();
    // The line came before READY=1; the event loop above may have read it already.
    ASSERT_TRUE(sdxtest::waitUntil([&] {
        QCoreApplication::processEvents();
        return server.canReadLine();
    }));
    const QByteArray listening = server.readLine().trimmed();
    ASSERT_TRUE(listening.startsWith("listening on 127.0.0.1:")) << listening.toStdString();
    EXPECT_TRUE(manager.messages().first().contains(
        "STATUS=Escutando em " + listening.mid(int(std::strlen("listening on ")))))
        << manager.messages().first().toStdString();
    ASSERT_TRUE(manager.waitFor("WATCHDOG=1", 2));

    server.terminate();
    ASSERT_TRUE(manager.waitFor("STOPPING=1"));
    // The event loop of the waits may have seen the end already.
    ASSERT_TRUE(sdxtest::waitUntil([&] {
        QCoreApplication::processEvents();
        return server.state() == QProcess::NotRunning;
    }));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // A server run as root says so, once; one of its own user says nothing of it.
    const QByteArray errors = server.readAllStandardError();
    EXPECT_EQ(errors.count("aviso: rodando como root"), ::geteuid() == 0 ? 1 : 0)
        << errors.toStdString();
}

TEST(ServiceServer, VersionAndAPasswordFileThatCannotBeRead) {
    QProcess server;
    server.start(QStringLiteral(SDX_SERVER_PATH), {QStringLiteral("--version")});
    ASSERT_TRUE(server.waitForFinished(sdxtest::kCeilingMs));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_EQ(server.readAllStandardOutput(),
              QByteArray("sdx16150-server ") + sdx::kVersion + "\n");

    server.start(QStringLiteral(SDX_SERVER_PATH),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                  QStringLiteral("host=127.0.0.1 dbname=sdx user=sdx"),
                  QStringLiteral("--password-file"), QStringLiteral("/nonexistent/db-password")});
    ASSERT_TRUE(server.waitForFinished(sdxtest::kCeilingMs));
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.readAllStandardError().contains(
        "Não foi possível ler a senha do banco em /nonexistent/db-password:"));
}

TEST(DbPasswordFile, FromTheFileGivenElseTheCredentialElseNothing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    struct Case {
        QByteArray bytes;
        QString password;
    };
    const Case cases[] = {
        {"segredo", QStringLiteral("segredo")},
        {"segredo\n", QStringLiteral("segredo")},
        {"segredo\r\n", QStringLiteral("segredo")},
        {"s e g\tredo ção\n\n", QStringLiteral("s e g\tredo ção\n")},
        {"", QString()},
    };
    qunsetenv("CREDENTIALS_DIRECTORY");
    for (const Case& c : cases) {
        const std::optional<QString> password =
            sdx::server::readDbPassword(write(QStringLiteral("password"), c.bytes));
        ASSERT_TRUE(password.has_value());
        EXPECT_EQ(*password, c.password) << c.bytes.toStdString();
    }
    EXPECT_FALSE(sdx::server::readDbPassword(QString()).has_value());

    // The credential systemd hands over; the file given still wins.
    const QString credentials = folder.filePath(QStringLiteral("credentials"));
    ASSERT_TRUE(QDir().mkpath(credentials));
    qputenv("CREDENTIALS_DIRECTORY", credentials.toUtf8());
    EXPECT_FALSE(sdx::server::readDbPassword(QString()).has_value());
    write(QStringLiteral("credentials/db-password"), "da-credencial\n");
    EXPECT_EQ(sdx::server::readDbPassword(QString()), QStringLiteral("da-credencial"));
    EXPECT_EQ(sdx::server::readDbPassword(write(QStringLiteral("other"), "do-arquivo")),
              QStringLiteral("do-arquivo"));
    qunsetenv("CREDENTIALS_DIRECTORY");

    try {
        sdx::server::readDbPassword(folder.filePath(QStringLiteral("missing")));
        ADD_FAILURE() << "a missing file was read";
    } catch (const sdx::Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Não foi possível ler a senha do banco "
                                                          "em ")))
            << e.message().toStdString();
    }
}

} // namespace

SDX_GTEST_QT_MAIN
