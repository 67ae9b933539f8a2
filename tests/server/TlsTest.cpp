// The server's port over TLS: client certificates, branch rights from the identity, the
// limits per identity, the clear-text default, and the client's side (TNetConnection).

#include "KnownFixture.h"
#include "RpcClient.h"
#include "ServerProcess.h"
#include "TestCertificates.h"
#include "TestDatabases.h"

#include "framework/Errors.h"
#include "framework/TNetConnection.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <csignal>
#include <gtest/gtest.h>

using namespace sdx;
using fixture::errorCode;
using fixture::errorText;
using fixture::logHolding;
using fixture::RpcClient;
using fixture::ServerProcess;

namespace {

// Arguments of getArquivo for branch 0001 in March 2024; the known data answers them with 8 rows.
const QJsonArray kMarch = fixture::allOf(QStringLiteral("0001"), QStringLiteral("2024-03-01"),
                                         QStringLiteral("2024-03-31"));
// The same month for branch 0002, which has 2 rows, so the row count alone tells the two branches
// apart.
const QJsonArray kMarchOf0002 = fixture::allOf(QStringLiteral("0002"), QStringLiteral("2024-03-01"),
                                               QStringLiteral("2024-03-31"));

// Replaces the whole file, and closes it on return, so the text is on disk before a caller signals
// the server to read it. The ASSERT needs a void function and leaves only this helper, not the
// calling test.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The database and the certificates are made once and shared by all tests of the suite, while each
// test starts server processes of its own. A test may therefore change the access file or add
// files, but the issued certificates must stay as they are.
class ServedTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture::ensureQtApp();
        // The suite takes over ownership from the smart pointer here, and TearDownTestSuite
        // deletes the object.
        known = fixture::TestDatabase::create(db::Engine::Sqlite).release();
        QSqlDatabase db = known->connection();
        fixture::writeKnownFixture(db);
        certs = new fixture::TestCertificates;
    }
    static void TearDownTestSuite() {
        delete known;
        delete certs;
    }
    // A failed certificate setup is reported by each test before its body runs, instead of as a
    // puzzling handshake error.
    void SetUp() override { ASSERT_TRUE(certs->ok()); }

    // The known data over TLS with client certificates, host01 granted 0001 and matriz all.
    static QStringList arguments(const QStringList& more = {}) {
        // The file is written anew on each call, so rules that an earlier test left behind do not
        // reach the next server. The comment line and the trailing comment also pass through the
        // server's reader.
        const QString access = certs->path(QStringLiteral("access"));
        writeFile(access, "# who reads what\nhost01 0001\nmatriz *   # the head office\n");
        return QStringList{QStringLiteral("--db"), known->dbArgument(), QStringLiteral("--access"),
                           access} +
               certs->serverArguments() + more;
    }

    // The screen's connection to the server on `port` over TLS, trusting the CA file
    // `trusted` and showing `client` of ca (no certificate when empty).
    static void connectOverTls(TNetConnection& connection, quint16 port, const QString& client,
                               const QString& trusted) {
        // Only fills in the settings; the tests connect later through Call, so they can still
        // change a field such as Tls.name in between.
        connection.ServerName = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
        connection.Host = QStringLiteral("127.0.0.1");
        connection.Port = port;
        connection.Tls.enabled = true;
        connection.Tls.caFile = trusted;
        // Without a client name the certificate and key paths keep their defaults, and the server
        // has no certificate to check.
        if (client.isEmpty()) return;
        connection.Tls.certFile = certs->cert(QStringLiteral("ca"), client);
        connection.Tls.keyFile = certs->key(QStringLiteral("ca"), client);
    }

    static inline fixture::TestDatabase* known = nullptr;
    static inline fixture::TestCertificates* certs = nullptr;
};

// Each refused client: closed during the handshake (or, revoked, told so right after it),
// one log line with the reason, and no request of it ever read.
TEST_F(ServedTls, RefusesClientsWithoutAValidCertificate) {
    // The revocation list is what tells gone from a good client: its certificate comes from the
    // right CA and is within its dates.
    ServerProcess server(arguments({QStringLiteral("--tls-crl"),
                                    certs->file(QStringLiteral("ca"), QStringLiteral("crl.pem"))}));
    ASSERT_TRUE(server.started());
    struct Case {
        const char* client;
        const char* ca;
        const char* reason;
    };
    // Each case has its own reason text, so a reason must occur exactly once even though the log
    // keeps the lines of earlier cases.
    const Case cases[] = {
        {"", "ca", "nenhum certificado foi apresentado"},
        {"stranger", "other", "não é de uma autoridade certificadora confiável"},
        {"old", "ca", "o certificado expirou"},
        {"future", "ca", "o certificado ainda não é válido"},
        {"gone", "ca", "o certificado foi revogado"},
    };
    // Counts the refusals so far. The third case, for example, waits until the log holds three
    // refusal lines, so it cannot be satisfied by those of the first two.
    int refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        // The trusted CA is left at its default, "ca", which signed the server's certificate; the
        // refusal under test is thus the server's, not the client's.
        RpcClient client(server.port(),
                         certs->client(QString::fromUtf8(c.client), QString::fromUtf8(c.ca)));
        // The request is sent even though the client will be refused: an "open rows=" line in the
        // log would show that the server had served it.
        client.sendLine(
            R"({"jsonrpc":"2.0","id":1,"method":"open","params":["Sdx16150.rdmArqPadraoRetorno"]})");
        const QByteArray answer = client.readLine();
        EXPECT_TRUE(client.waitClosed());
        const QString log = logHolding(server, QStringLiteral("conexão TLS recusada"), ++refusals);
        EXPECT_EQ(log.count(QString::fromUtf8(c.reason)), 1) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral(" open rows="))) << log.toStdString();
        // The view compares the characters; a plain == between two const char pointers would
        // compare addresses.
        if (QByteArrayView(c.client) == "gone") {
            // Revoked: checked right after the handshake, and the client hears why.
            EXPECT_EQ(errorCode(RpcClient::parse(answer)), -32005) << answer.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("certificado CN=gone")));
        } else {
            EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
        }
    }
    // A client that speaks no TLS is closed before anything it sends is read.
    RpcClient plain(server.port());
    // This JSON line arrives where the server expects a TLS handshake, so it must bring no answer
    // and no log line of a served call.
    plain.sendLine(
        R"({"jsonrpc":"2.0","id":1,"method":"open","params":["Sdx16150.rdmArqPadraoRetorno"]})");
    EXPECT_TRUE(plain.readLine().isEmpty());
    EXPECT_TRUE(plain.waitClosed());
    EXPECT_FALSE(server.log().contains(QStringLiteral(" open rows=")));
}

// Covers three kinds of identity: host01 with one branch granted, host02 with a valid certificate
// but no line in the access file, and matriz with `*`.
TEST_F(ServedTls, AnIdentityReadsOnlyItsBranches) {
    ServerProcess server(arguments());
    ASSERT_TRUE(server.started());
    RpcClient host01(server.port(), certs->client(QStringLiteral("host01")));
    ASSERT_TRUE(host01.isEncrypted());
    ASSERT_TRUE(host01.open());
    const QJsonObject own = host01.call(QStringLiteral("getArquivo"), kMarch);
    // The result is an array of tables, and the rows counted are those of the first.
    EXPECT_EQ(own["result"].toArray()[0].toObject()["rows"].toArray().size(), 8);
    // Two methods are tried since each passes the branch among its own arguments; both must be
    // refused with the same code and a text that names the identity and the branch.
    for (const QJsonObject& refused :
         {host01.call(QStringLiteral("getArquivo"), kMarchOf0002),
          host01.call(QStringLiteral("getConsumidor"), {"0002", "", "T", "", "T"})}) {
        EXPECT_EQ(errorCode(refused), -32005);
        EXPECT_EQ(errorText(refused),
                  QStringLiteral("Acesso negado: host01 não pode ler a filial 0002."));
        EXPECT_FALSE(refused.contains(QLatin1String("result")));
    }
    // The lists of no branch need only a valid identity; one the file does not name reads
    // no branch.
    RpcClient host02(server.port(), certs->client(QStringLiteral("host02")));
    // Opening succeeds without any grant: the branch is checked on the calls that read one, not on
    // the connection.
    ASSERT_TRUE(host02.open());
    EXPECT_EQ(host02.call(QStringLiteral("getVerbaConsumo"))["result"]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              3);
    EXPECT_EQ(errorCode(host02.call(QStringLiteral("getArquivo"), kMarch)), -32005);
    // `*` reads every branch.
    RpcClient matriz(server.port(), certs->client(QStringLiteral("matriz")));
    ASSERT_TRUE(matriz.open());
    EXPECT_EQ(matriz.call(QStringLiteral("getArquivo"), kMarchOf0002)["result"]
                  .toArray()[0]
                  .toObject()["rows"]
                  .toArray()
                  .size(),
              2);
    // Waits for the line of the last call made, then looks for the earlier calls in the same text.
    const QString log = logHolding(server, QStringLiteral("identity=matriz getArquivo rows=2"), 1);
    // The client's port and the duration differ from run to run, so the pattern leaves both open
    // and fixes the address, identity, method and row count.
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("127\\.0\\.0\\.1:\\d+ identity=host01 getArquivo rows=8 ms=\\d+\n"))))
        << log.toStdString();
    // A refused call is logged too, with no rows and the error code.
    EXPECT_TRUE(log.contains(QStringLiteral("identity=host01 getArquivo rows=0 ms=")));
    EXPECT_TRUE(log.contains(QStringLiteral("error=-32005")));
}

TEST_F(ServedTls, HangupReadsTheAccessFileAgainAndKeepsItWhenBroken) {
    ServerProcess server(arguments());
    ASSERT_TRUE(server.started());
    const QString access = certs->path(QStringLiteral("access"));
    RpcClient host01(server.port(), certs->client(QStringLiteral("host01")));
    ASSERT_TRUE(host01.open());
    // The starting point: under the first rules host01 reads 0001 and not 0002. The new file turns
    // this round, so a reload that did nothing would be noticed.
    EXPECT_EQ(errorCode(host01.call(QStringLiteral("getArquivo"), kMarchOf0002)), -32005);

    // The branch is written without its zeros: 2 must grant 0002. matriz is dropped, hence the one
    // identity in the log line awaited below.
    writeFile(access, "host01 2\n");
    server.signal(SIGHUP);
    // The signal is handled in another process at a time of its own; without this wait the next
    // call could still meet the old rules.
    logHolding(server, QStringLiteral("arquivo de acesso relido: 1 identidade(s)"));
    // The same connection's next request already follows the new rules.
    EXPECT_TRUE(
        host01.call(QStringLiteral("getArquivo"), kMarchOf0002).contains(QLatin1String("result")));
    // The new rules replace the old ones and are not added to them, so 0001 is now refused.
    EXPECT_EQ(errorCode(host01.call(QStringLiteral("getArquivo"), kMarch)), -32005);

    writeFile(access, "host01 0001\nhost02 filial-9\n");
    server.signal(SIGHUP);
    const QString log = logHolding(server, QStringLiteral("arquivo de acesso não relido"));
    EXPECT_TRUE(log.contains(QStringLiteral("linha 2: \"filial-9\" não é uma filial")))
        << log.toStdString();
    EXPECT_TRUE(
        host01.call(QStringLiteral("getArquivo"), kMarchOf0002).contains(QLatin1String("result")));
    EXPECT_EQ(errorCode(host01.call(QStringLiteral("getArquivo"), kMarch)), -32005);
}

TEST_F(ServedTls, OneIdentityCannotTakeEverySlot) {
    ServerProcess server(arguments({QStringLiteral("--max-connections-per-identity"), "2"}));
    ASSERT_TRUE(server.started());
    RpcClient first(server.port(), certs->client(QStringLiteral("host01")));
    RpcClient second(server.port(), certs->client(QStringLiteral("host01")));
    // Both calls must be answered before the third client connects, so that the two places of
    // host01 are surely taken by then.
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    RpcClient third(server.port(), certs->client(QStringLiteral("host01")));
    // The refusal arrives without any request from the third client: the limit is applied to the
    // connection itself.
    const QJsonObject refused = RpcClient::parse(third.readLine());
    EXPECT_EQ(errorCode(refused), -32000);
    EXPECT_TRUE(errorText(refused).contains(QStringLiteral("2 conexões por identidade")));
    EXPECT_TRUE(third.waitClosed());
    // Another identity still gets in while host01 is at its limit, which shows that the count is
    // kept per identity.
    RpcClient other(server.port(), certs->client(QStringLiteral("host02")));
    EXPECT_TRUE(other.open());
    // No method was called, so the log line has a dash in the method's place.
    EXPECT_TRUE(logHolding(server, QStringLiteral("identity=host01 - rows=0 ms=0 error=-32000 "
                                                  "conexão recusada"))
                    .contains(QStringLiteral("conexão recusada")));
}

// The server's start: clear text on a network address needs --allow-plaintext; the key's
// password comes from the environment and is never shown.
TEST_F(ServedTls, StartsOnlyWithSafeSettings) {
    // Runs the server until it reports that it listens, exits or reaches the ceiling, then ends it
    // and returns whether it listened. The output is appended to `out`, so callers clear it
    // between runs; an old "listening on" left there would end the wait at once and count as a
    // start.
    const auto start = [](const QStringList& args, const QProcessEnvironment& env,
                          QByteArray& out) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SDX_SERVER_PATH), QStringList{"--db", known->dbArgument()} + args);
        p.waitForStarted(sdxtest::kCeilingMs);
        QDeadlineTimer deadline(sdxtest::kCeilingMs);
        while (!out.contains("listening on") && p.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            // The wait is short because it watches standard output only; text on standard error is
            // picked up when the 100 ms are over.
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput() + p.readAllStandardError();
        }
        const bool listening = out.contains("listening on");
        p.terminate();
        p.waitForFinished(sdxtest::kCeilingMs);
        // Collects what came after the last read, such as the message of a server that refused its
        // settings and exited at once.
        out += p.readAllStandardOutput() + p.readAllStandardError();
        return listening;
    };
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QByteArray out;
    // Options that make no sense alone.
    const std::pair<QStringList, const char*> alone[] = {
        {{"--tls-cert", "a.crt"}, "--tls-cert precisa de --tls-key."},
        {{"--access", "access"}, "--access precisa de --tls-client-ca."},
        {QStringList{"--tls-crl", "crl.pem"} + certs->serverArguments().mid(0, 4),
         "--tls-crl precisa de --tls-client-ca."},
    };
    for (const auto& [args, message] : alone) {
        EXPECT_FALSE(start(args, env, out));
        EXPECT_TRUE(out.contains(message)) << out.toStdString();
        out.clear();
    }
    EXPECT_FALSE(start({"--listen", "0.0.0.0:0"}, env, out));
    EXPECT_TRUE(out.contains("Recusado escutar sem TLS em 0.0.0.0:0")) << out.toStdString();
    out.clear();
    EXPECT_TRUE(start({"--listen", "0.0.0.0:0", "--allow-plaintext"}, env, out));
    EXPECT_EQ(out.count("servindo em texto claro"), 1) << out.toStdString();
    out.clear();
    QStringList tls = certs->serverArguments();
    // With TLS the same network address needs no --allow-plaintext.
    EXPECT_TRUE(start(QStringList{"--listen", "0.0.0.0:0"} + tls, env, out)) << out.toStdString();

    // A key locked with a password.
    const QString locked = certs->path(QStringLiteral("locked.key"));
    QProcess lock;
    // Writes an encrypted copy of the server's own key. It still belongs to the certificate, so
    // the password is all that can stop the start.
    lock.start(QStringLiteral("openssl"),
               {"pkey", "-in", certs->key(QStringLiteral("ca"), QStringLiteral("localhost")),
                "-aes256", "-passout", "pass:segredo-tls", "-out", locked});
    ASSERT_TRUE(lock.waitForFinished(sdxtest::kCeilingMs) && lock.exitCode() == 0);
    // Item 3 of the server's arguments is the value of --tls-key; the certificate in item 1 stays.
    tls[3] = locked;
    out.clear();
    // Without the password the start must fail, and the message must name the variable that
    // supplies it.
    EXPECT_FALSE(start(QStringList{"--listen", "127.0.0.1:0"} + tls, env, out));
    EXPECT_TRUE(out.contains("SDX_TLS_KEY_PASSWORD")) << out.toStdString();
    QProcessEnvironment withPassword = env;
    withPassword.insert(QStringLiteral("SDX_TLS_KEY_PASSWORD"), QStringLiteral("segredo-tls"));
    out.clear();
    EXPECT_TRUE(start(QStringList{"--listen", "127.0.0.1:0"} + tls, withPassword, out))
        << out.toStdString();
    EXPECT_FALSE(out.contains("segredo-tls"));
    // The counterpart of the next step: with the permissions openssl gave the file there is no
    // warning yet.
    EXPECT_FALSE(out.contains("pode ser lida por qualquer usuário")) << out.toStdString();
    // A key that every user may read is served, with a warning.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    out.clear();
    EXPECT_TRUE(start(QStringList{"--listen", "127.0.0.1:0"} + tls, withPassword, out));
    EXPECT_TRUE(out.contains("pode ser lida por qualquer usuário")) << out.toStdString();
    // A certificate with another's key.
    tls[3] = certs->key(QStringLiteral("other"), QStringLiteral("localhost"));
    out.clear();
    EXPECT_FALSE(start(QStringList{"--listen", "127.0.0.1:0"} + tls, env, out));
    EXPECT_TRUE(out.contains("não é a do certificado do servidor")) << out.toStdString();
}

// The client's side: the screen's connection checks the server and says who refused what.
TEST_F(ServedTls, TheClientChecksTheServer) {
    const QString ca = certs->file(QStringLiteral("ca"), QStringLiteral("ca.crt"));
    const QString otherCa = certs->file(QStringLiteral("other"), QStringLiteral("ca.crt"));
    struct Case {
        const char* what;
        QString serverCa; // whose server certificate
        QString serverName;
        QString trusted;
        QString name;         // TlsClientSettings::name
        QString client;       // the client certificate, of ca
        const char* expected; // empty: the call is served
    };
    const Case cases[] = {
        {"served", "ca", "localhost", ca, "", "host01", ""},
        {"served by name", "ca", "localhost", ca, "localhost", "host01", ""},
        {"another CA", "other", "localhost", ca, "", "host01",
         "não é de uma autoridade certificadora confiável"},
        {"another name", "ca", "elsewhere", ca, "", "host01", "não é do nome ou endereço pedido"},
        {"name= that the certificate lacks", "ca", "localhost", ca, "caixa.example", "host01",
         "não é do nome ou endereço pedido"},
        {"no client certificate", "ca", "localhost", ca, "", "", "não foi aceito"},
        {"a revoked one", "ca", "localhost", ca, "", "gone", "foi revogado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options are spelled out because serverArguments() offers just the "localhost"
        // certificate. There is no access file, and the method called below concerns no branch.
        ServerProcess server(
            {"--db", known->dbArgument(), "--tls-cert", certs->cert(c.serverCa, c.serverName),
             "--tls-key", certs->key(c.serverCa, c.serverName), "--tls-client-ca", ca, "--tls-crl",
             certs->file(QStringLiteral("ca"), QStringLiteral("crl.pem"))});
        ASSERT_TRUE(server.started());
        TNetConnection connection;
        connectOverTls(connection, server.port(), c.client, c.trusted);
        connection.Tls.name = c.name;
        QString failure;
        // A refusal reaches the caller as an Error. Its text is kept and checked after the block,
        // so served and refused cases share one path.
        try {
            const TServerResult r = connection.Call(QStringLiteral("getVerbaConsumo"), {});
            EXPECT_FALSE(r.IsError());
        } catch (const Error& e) {
            failure = e.message();
        }
        if (!*c.expected) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            continue;
        }
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.expected))) << failure.toStdString();
        // The message must also say which server was meant, by address and port.
        EXPECT_TRUE(failure.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())))
            << failure.toStdString();
        // A refusal must not be worded as a connection that broke off, which would hide its cause.
        EXPECT_FALSE(failure.contains(QStringLiteral("interrompida"))) << failure.toStdString();
        // Tried once: a refusal is no server that is down.
        EXPECT_LE(server.log().count(QStringLiteral("conexão TLS recusada")), 1);
    }
}

// A connection the server closed while idle (no TLS farewell: the socket is just closed) is
// opened again for the next call, as in clear text: it is no refusal.
TEST_F(ServedTls, AConnectionClosedWhileIdleIsOpenedAgain) {
    // The short idle limit makes the server close the connection soon after each answer.
    ServerProcess server(arguments({QStringLiteral("--idle-timeout-ms"), QStringLiteral("100")}));
    ASSERT_TRUE(server.started());
    TNetConnection connection;
    connectOverTls(connection, server.port(), QStringLiteral("host01"),
                   certs->file(QStringLiteral("ca"), QStringLiteral("ca.crt")));
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        TServerResult r;
        // The assignment sits inside the check so that a thrown Error fails the test with its call
        // number, while `r` stays usable after it.
        ASSERT_NO_THROW(r = connection.Call(QStringLiteral("getVerbaConsumo"), {}));
        EXPECT_FALSE(r.IsError()) << r.ErrorMessage().toStdString();
        // Waits until the server has closed this call's connection, the first or the second such
        // line in the log. The second call is thus sure to find its connection gone.
        logHolding(server, QStringLiteral("conexão ociosa encerrada"), call);
    }
    // Two opens for two calls: the second was served over a new connection, with the same identity
    // shown again.
    EXPECT_EQ(server.log().count(QStringLiteral("identity=host01 open rows=")), 2);
}

} // namespace
