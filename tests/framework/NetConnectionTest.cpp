/*
 * Runs TNetConnection against small JSON-RPC servers on the loopback interface and checks what it
 * sends, what it returns or raises, and when it drops a connection or opens another. The simpler
 * tests script JsonRpcResponder with fixed answers. The rest use ScriptedPeer, whose handler
 * writes the bytes itself and so can be late, foreign, malformed or cut in half. In both cases
 * OnBeforeConnect points the connection at the peer's port, and the peer's connection count tells
 * a reused connection from a new one. Most scenarios then check Connected() and the data sets,
 * since a failed call must leave neither a half-read connection nor half-loaded rows.
 */
#include "framework/Errors.h"
#include "framework/TClientDataSet.h"
#include "framework/TNetConnection.h"
#include "support/JsonRpcResponder.h"
#include "support/QtTestMain.h"
#include "support/Waits.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sdx;
using sdxtest::JsonRpcResponder;

namespace {
// The hook keeps references to the peer and the counter and reads the port at each connect, so
// both must outlive the connection attempts of net. A null calls only turns the counting off.
void aim(TNetConnection& net, JsonRpcResponder& peer, int* calls = nullptr) {
    net.ServerName = "Sdx16150.rdmArqPadraoRetorno";
    net.OnBeforeConnect = [&peer, calls](TNetConnection& c) {
        c.Host = "127.0.0.1";
        c.Port = peer.port();
        if (calls) ++*calls;
    };
}
} // namespace

TEST(NetConnection, OpensTheModuleAndSendsPositionalArguments) {
    JsonRpcResponder peer;
    peer.answer(
        "getVerbaConsumo",
        R"({"fields":[{"name":"CDVERBA","type":"string","size":3}],"rows":[["001"],["002"]]})");
    TNetConnection net;
    int beforeConnect = 0;
    aim(net, peer, &beforeConnect);
    net.Open();
    EXPECT_EQ(beforeConnect, 1);
    ASSERT_EQ(peer.callsOf("open").size(), 1u);
    EXPECT_EQ(peer.callsOf("open")[0].params, QJsonArray{"Sdx16150.rdmArqPadraoRetorno"});

    // The by-reference text is itself JSON text. It must travel as one string with its quotes
    // escaped, not as a nested array, which is why the second expected parameter below is a
    // string. A date travels as text with midnight as its time.
    QString byRef = "[\"0001\"]";
    TServerResult r = net.Call("getVerbaConsumo", {TNetArg::Text("0001"), TNetArg::TextRef(byRef),
                                                   TNetArg::Date(QDate(2024, 3, 31))});
    TClientDataSet cds;
    cds.SetData(CheckResultServ(r, true, 0));
    EXPECT_EQ(cds.RecordCount(), 2u);
    ASSERT_EQ(peer.callsOf("getVerbaConsumo").size(), 1u);
    EXPECT_EQ(peer.callsOf("getVerbaConsumo")[0].params,
              (QJsonArray{"0001", "[\"0001\"]", "2024-03-31T00:00:00"}));
}

TEST(NetConnection, ServerErrorsComeBackInTheResult) {
    JsonRpcResponder peer;
    peer.fail("getArquivo", -32004, "Banco de dados indisponível.");
    TNetConnection net;
    aim(net, peer);
    // No Open() comes first: a call on a closed connection opens it by itself.
    TServerResult r = net.Call("getArquivo", {});
    ASSERT_TRUE(r.IsError());
    EXPECT_EQ(r.ErrorMessage(), "Banco de dados indisponível.");
    // The same server error now raises instead of coming back in the result; this flag alone makes
    // the difference.
    net.ThrowException = true;
    EXPECT_THROW(net.Call("getArquivo", {}), Error);
}

TEST(NetConnection, RefusedModuleAndDeadServerRaise) {
    JsonRpcResponder peer;
    peer.refuseOpen("Módulo remoto desconhecido: X.");
    TNetConnection net;
    aim(net, peer);
    try {
        net.Open();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Módulo remoto desconhecido: X.");
    }
    EXPECT_FALSE(net.Connected());

    TNetConnection dead;
    dead.OnBeforeConnect = [](TNetConnection& c) {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe stops listening when the hook
        // returns, before the connect, so the address is well formed but nobody answers there.
        probe.listen(QHostAddress::LocalHost, 0);
        c.Host = "127.0.0.1";
        c.Port = probe.serverPort(); // closed again when the probe goes
    };
    EXPECT_THROW(dead.Open(), Error);
}

TEST(NetConnection, ADroppedCallRaisesAndTheNextConnectsAgain) {
    JsonRpcResponder peer;
    peer.dropOn("getLocalConsumo");
    // No fields and no rows is still a successful answer.
    peer.answer("getVerbaConsumo", R"({"fields":[],"rows":[]})");
    TNetConnection net;
    aim(net, peer);
    net.Open();
    EXPECT_THROW(net.Call("getLocalConsumo", {}), Error);
    TServerResult r = net.Call("getVerbaConsumo", {});
    EXPECT_FALSE(r.IsError());
    // A lower bound: the drop cost the first connection, so the next call needs at least one more,
    // and further attempts would not fail the test.
    EXPECT_GE(peer.connections, 2);
}

SDX_GTEST_QT_MAIN

namespace {

// A peer that hands every request to the test, which answers (or not) as it likes.
class ScriptedPeer : public QObject {
public:
    using Handler = std::function<void(QTcpSocket& socket, const QJsonObject& request)>;
    // The peer lives in the test's own thread, so its handlers run only while that thread
    // processes events, in practice while a call of the client waits. Nothing here needs a lock,
    // and the handlers may touch the test's locals directly.
    explicit ScriptedPeer(Handler handler) : handler_(std::move(handler)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Takes every connection already queued, not just one per signal.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                sockets.push_back(s);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    // TCP keeps no message borders: a request may come in pieces, or several at
                    // once. An incomplete line stays in the socket's buffer until a later
                    // readyRead completes it.
                    while (s->canReadLine())
                        handler_(*s, QJsonDocument::fromJson(s->readLine()).object());
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // The body is the bare text of a member, such as "result":{}, without outer braces; it is
    // pasted in unchecked, so a test can also send an error member.
    static void reply(QTcpSocket& s, const QJsonValue& id, const std::string& body) {
        // QJsonDocument takes only an array or an object, so the id is wrapped in an array and the
        // brackets are cut off again: 7 becomes [7], then 7], then 7. A text id keeps its quotes
        // this way. The final newline ends the answer.
        const std::string line = "{\"jsonrpc\":\"2.0\",\"id\":" +
                                 QJsonDocument(QJsonArray{id})
                                     .toJson(QJsonDocument::Compact)
                                     .mid(1)
                                     .chopped(1)
                                     .toStdString() +
                                 "," + body + "}\n";
        s.write(line.data(), qint64(line.size()));
    }
    // Connections accepted so far, the one that carried open included; a call sent again on a new
    // connection shows up here.
    int connections = 0;
    // In order of acceptance. The server owns the sockets; a QPointer turns null if one is
    // deleted, so a test can look at it after the close.
    std::vector<QPointer<QTcpSocket>> sockets;

private:
    QTcpServer server_;
    Handler handler_;
};

const std::string kOpened = "\"result\":{}";
// A packet of one row and one column. The code is pasted in unescaped, so it must hold no quotes
// or backslashes.
std::string packetOf(const char* code) {
    return std::string("\"result\":{\"fields\":[{\"name\":\"CDVERBA\",\"type\":\"string\"}],"
                       "\"rows\":[[\"") +
           code + "\"]]}";
}

// The counterpart of aim for a ScriptedPeer. The peer is held by reference and must live as long
// as net may connect.
void aimAt(TNetConnection& net, const ScriptedPeer& peer) {
    net.ServerName = "Sdx16150.rdmArqPadraoRetorno";
    net.OnBeforeConnect = [&peer](TNetConnection& c) {
        c.Host = "127.0.0.1";
        c.Port = peer.port();
    };
}

// Reads the record the data set stands on right after loading, the first row. The text is returned
// by value, so it outlives the local data set.
QString firstCode(const TServerResult& r) {
    TClientDataSet cds;
    cds.SetData(CheckResultServ(r, true, 0));
    return cds.FieldByName("CDVERBA").AsString();
}

} // namespace

// A slow first call times out; its late answer arrives on the old connection, which is
// closed, so the next call gets its own answer on a new one. The slow call is never answered
// in time: only its own wait is short; the module is opened before, with the ceiling.
TEST(NetConnection, ALateAnswerIsNeverTakenForTheNextCall) {
    QJsonValue lateId;
    QPointer<QTcpSocket> lateSocket;
    ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
        const QString method = req.value("method").toString();
        if (method == "open") return ScriptedPeer::reply(s, req.value("id"), kOpened);
        if (method == "slow") {
            lateId = req.value("id");
            lateSocket = &s;
            return; // answered only when the next call comes
        }
        // The old answer is written before the new one, so a client still listening on the first
        // connection would be offered OLD. The QPointer skips the write if that socket is already
        // gone.
        if (lateSocket) ScriptedPeer::reply(*lateSocket, lateId, packetOf("OLD"));
        ScriptedPeer::reply(s, req.value("id"), packetOf("NEW"));
    });
    TNetConnection net;
    aimAt(net, peer);
    net.TimeoutMs = sdxtest::kCeilingMs;
    net.Open();
    net.TimeoutMs = 300;
    try {
        net.Call("slow", {});
        FAIL() << "no timeout";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "O servidor de aplicação não respondeu a tempo; a conexão foi "
                               "encerrada.");
    }
    EXPECT_FALSE(net.Connected());
    // Without this the fast call, which must also connect and open again, would have just 300 ms.
    net.TimeoutMs = sdxtest::kCeilingMs;
    EXPECT_EQ(firstCode(net.Call("fast", {})), "NEW");
    EXPECT_EQ(peer.connections, 2);
}

TEST(NetConnection, AnAnswerForAnotherRequestClosesTheConnection) {
    // Counts calls other than open, across both connections, so the second call is answered
    // correctly although it arrives on a new one.
    int calls = 0;
    ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
        const QString method = req.value("method").toString();
        if (method == "open") return ScriptedPeer::reply(s, req.value("id"), kOpened);
        // The first call is answered with a stale id, the second correctly.
        const double id = req.value("id").toDouble();
        // Any other number would do as a foreign id; for id 2 this sends -5.
        ScriptedPeer::reply(s, ++calls == 1 ? QJsonValue(id - 7) : QJsonValue(id), packetOf("OK"));
    });
    TNetConnection net;
    aimAt(net, peer);
    try {
        net.Call("getVerbaConsumo", {});
        FAIL() << "a foreign answer was taken";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("O servidor de aplicação respondeu a outra chamada"))
            << e.what();
    }
    EXPECT_FALSE(net.Connected());
    EXPECT_EQ(firstCode(net.Call("getVerbaConsumo", {})), "OK");
    EXPECT_EQ(peer.connections, 2);
}

TEST(NetConnection, ProtocolErrorsCloseTheConnectionWithAPortugueseText) {
    // Each case holds a name for the trace, the raw bytes sent as the answer and the exact text of
    // the error. The literal id 2 counts on the call after open having that id; with another
    // numbering the case of two answers would be refused as belonging to another call. An error
    // with a null id names no request, so it raises with the server's own text instead of coming
    // back in a result.
    struct Case {
        const char* name;
        std::string line;
        const char* text;
    } cases[] = {
        {"not json", "isto não é JSON\n",
         "Resposta inválida do servidor de aplicação: o texto não é um objeto JSON. A conexão "
         "foi encerrada."},
        {"neither result nor error", "{\"jsonrpc\":\"2.0\",\"id\":2}\n",
         "Resposta inválida do servidor de aplicação: sem resultado nem erro. A conexão foi "
         "encerrada."},
        {"null id",
         "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":"
         "\"Pedido ilegível.\"}}\n",
         "Pedido ilegível."},
        {"two answers",
         "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n{\"jsonrpc\":\"2.0\","
         "\"id\":2,\"result\":{}}\n",
         "Resposta inválida do servidor de aplicação: dados além da resposta; a conexão foi "
         "encerrada."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
            if (req.value("method").toString() == "open")
                return ScriptedPeer::reply(s, req.value("id"), kOpened);
            // Written raw, because reply would wrap the line in a valid envelope.
            s.write(c.line.data(), qint64(c.line.size()));
        });
        TNetConnection net;
        aimAt(net, peer);
        net.Open();
        try {
            net.Call("getVerbaConsumo", {});
            // FAIL would return from the whole test and skip the remaining cases.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.message().toStdString(), c.text);
        }
        EXPECT_FALSE(net.Connected());
    }
}

TEST(NetConnection, CancelDuringTheWaitClosesTheConnection) {
    // Declared before the peer because the handler captures it; the peer is then also destroyed
    // first, so no handler can run on a dead connection.
    TNetConnection net;
    ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
        if (req.value("method").toString() == "open")
            return ScriptedPeer::reply(s, req.value("id"), kOpened);
        net.Cancel(); // as the wait indicator's cancel would, while the call waits
    });
    aimAt(net, peer);
    EXPECT_THROW(net.Call("getArquivo", {}), ECancelled);
    EXPECT_FALSE(net.Connected());
    // A single connection: a cancelled call is not sent again.
    ASSERT_EQ(peer.sockets.size(), 1u);
    // The peer learns of the close only when its events run, so the check waits for it instead of
    // looking once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !peer.sockets[0] || peer.sockets[0]->state() != QAbstractSocket::ConnectedState;
        },
        sdxtest::kCeilingMs))
        << "the server still holds the connection";
    net.Cancel(); // no call waits: nothing happens
}

// Packets decoded while they arrive: the data sets change only when the whole answer came
// and both packets decoded; a connection dropped in the middle of the rows leaves them as
// they were and closes the connection.
TEST(NetConnection, PacketsStreamedIntoDataSetsReplaceThemOnlyWhenWhole) {
    // Builds a result of two packets, one per data set: packets("A", 2) gives the rows A0 and A1
    // in the first and the single number 1 in the second.
    auto packets = [](const char* code, int rows) {
        std::string analytic =
            "{\"fields\":[{\"name\":\"CDVERBA\",\"type\":\"string\"}],\"rows\":[";
        for (int i = 0; i < rows; ++i)
            analytic += std::string(i ? "," : "") + "[\"" + code + std::to_string(i) + "\"]";
        return "\"result\":[" + analytic +
               "]},{\"fields\":[{\"name\":\"QT\",\"type\":\"number\"}],\"rows\":[[1]]}]";
    };
    // Captured by reference, so changing it between calls changes how the same peer answers.
    std::string mode = "whole";
    ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
        if (req.value("method").toString() == "open")
            return ScriptedPeer::reply(s, req.value("id"), kOpened);
        if (mode == "whole") return ScriptedPeer::reply(s, req.value("id"), packets("A", 50000));
        // Half of a large answer, then the connection drops.
        const std::string line =
            "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(req.value("id").toInteger()) + "," +
            packets("B", 200000);
        // The half ends a little past row 100,000 of the first packet, well after rows have begun
        // to stream and long before the second packet.
        s.write(line.data(), qint64(line.size() / 2));
        s.flush();
        // Qt closes the socket only after the pending bytes are written, so the client receives
        // the half and then the end of the connection.
        s.disconnectFromHost();
    });
    TNetConnection net;
    aimAt(net, peer);
    TClientDataSet first, second;
    first.SetIndexFieldNames("CDVERBA");
    // Packets go to the data sets by position, so the order here must match the order in the
    // answer.
    const std::vector<TClientDataSet*> both{&first, &second};
    TServerResult r = net.CallInto("getArquivo", {}, both, "forma");
    EXPECT_FALSE(r.IsError());
    ASSERT_EQ(first.RecordCount(), 50000u);
    EXPECT_EQ(first.FieldByName("CDVERBA").AsString(), "A0");
    EXPECT_EQ(second.RecordCount(), 1u);
    EXPECT_TRUE(net.Connected());

    // Cut on both tries: one message names both causes.
    mode = "drop";
    try {
        net.CallInto("getArquivo", {}, both, "forma");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("Na primeira tentativa: A conexão com o servidor de "
                                           "aplicação foi interrompida"))
            << e.what();
        EXPECT_TRUE(e.message().contains(
            "; na segunda, em nova conexão: A conexão com o servidor de aplicação foi "
            "interrompida"))
            << e.what();
    }
    EXPECT_FALSE(net.Connected());
    // Still the rows of the first call: the B rows that arrived twice in part have replaced
    // nothing, in either data set.
    EXPECT_EQ(first.RecordCount(), 50000u);
    EXPECT_EQ(first.FieldByName("CDVERBA").AsString(), "A0");
    EXPECT_EQ(second.RecordCount(), 1u);
}

namespace {

// A getArquivo answer of two packets whose first holds `rows` rows "<code>0", "<code>1"...
std::string twoPackets(const char* code, int rows) {
    std::string analytic = "{\"fields\":[{\"name\":\"CDVERBA\",\"type\":\"string\"}],\"rows\":[";
    for (int i = 0; i < rows; ++i)
        analytic += std::string(i ? "," : "") + "[\"" + code + std::to_string(i) + "\"]";
    return "\"result\":[" + analytic +
           "]},{\"fields\":[{\"name\":\"QT\",\"type\":\"number\"}],\"rows\":[[1]]}]";
}

// Returns the whole line instead of writing it, so a test can send half of it or feed it in
// pieces.
std::string answerLine(const QJsonObject& req, const std::string& body) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(req.value("id").toInteger()) + "," +
           body + "}\n";
}

} // namespace

// A call cut after part of its answer, or whose answer stops coming, is sent once more on a
// new connection; what the first try streamed is thrown away, the data sets hold the second
// try's answer alone.
TEST(NetConnection, ACallCutOrSilentMidAnswerIsSentAgainOnANewConnection) {
    for (const std::string fault : {"cut", "silent"}) {
        // Counts the getArquivo requests alone, since open returns before the increment.
        int tries = 0;
        ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
            if (req.value("method").toString() == "open")
                return ScriptedPeer::reply(s, req.value("id"), kOpened);
            if (++tries > 1) return ScriptedPeer::reply(s, req.value("id"), twoPackets("A", 3));
            const std::string line = answerLine(req, twoPackets("B", 200000));
            s.write(line.data(), qint64(line.size() / 2));
            s.flush();
            // When silent, the socket stays open with half an answer sent, and only the progress
            // timeout can end the wait.
            if (fault == "cut") s.disconnectFromHost();
        });
        TNetConnection net;
        aimAt(net, peer);
        net.ProgressTimeoutMs = 300;
        TClientDataSet first, second;
        first.SetIndexFieldNames("CDVERBA");
        TServerResult r = net.CallInto("getArquivo", {}, {&first, &second}, "forma");
        EXPECT_FALSE(r.IsError()) << fault;
        EXPECT_EQ(tries, 2) << fault;
        EXPECT_EQ(peer.connections, 2) << fault;
        // Three rows and A0 in front: a leftover from the first try would show as extra rows with
        // B codes.
        ASSERT_EQ(first.RecordCount(), 3u) << fault;
        EXPECT_EQ(first.FieldByName("CDVERBA").AsString(), "A0") << fault;
        EXPECT_EQ(second.RecordCount(), 1u) << fault;
    }
}

// The progress timeout counts from the last byte: an answer that keeps coming, however
// slowly, is never cut for it.
TEST(NetConnection, AnAnswerThatKeepsComingIsNotCut) {
    std::string pending;
    QPointer<QTcpSocket> target;
    QTimer trickle;
    ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
        if (req.value("method").toString() == "open")
            return ScriptedPeer::reply(s, req.value("id"), kOpened);
        pending = answerLine(req, twoPackets("A", 1000));
        target = &s;
        // The handler returns at once; the timer sends the answer from the event loop while the
        // call waits.
        trickle.start(50);
    });
    // The answer is about 9,000 bytes, so 256 at a time makes some 36 pieces, one every 50 ms:
    // about 1.8 s in all, longer than the progress timeout set below, while each gap stays far
    // under it.
    const std::size_t piece = 256;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        if (!target || pending.empty()) return trickle.stop();
        const std::size_t n = std::min(piece, pending.size());
        target->write(pending.data(), qint64(n));
        // The socket has its own copy of the bytes written, so they can be removed here; once none
        // are left the next tick stops the timer.
        pending.erase(0, n);
    });
    TNetConnection net;
    aimAt(net, peer);
    // The whole answer takes many times the timeout; no gap between pieces comes near it.
    net.ProgressTimeoutMs = 1500;
    TClientDataSet first, second;
    TServerResult r = net.CallInto("getArquivo", {}, {&first, &second}, "forma");
    EXPECT_FALSE(r.IsError());
    EXPECT_EQ(first.RecordCount(), 1000u);
    // A progress timeout would have sent the call again and made this 2.
    EXPECT_EQ(peer.connections, 1);
}

// A server that turns the call away as busy (its standby too far behind, its queue full):
// the call goes once more on a new connection, which a balancer gives to another server.
TEST(NetConnection, ABusyAnswerIsSentOnceMoreOnANewConnection) {
    int busy = 1;
    ScriptedPeer peer([&](QTcpSocket& s, const QJsonObject& req) {
        if (req.value("method").toString() == "open")
            return ScriptedPeer::reply(s, req.value("id"), kOpened);
        // Tests the value before the decrement: with 1, the first try is turned away and the
        // second answered; with 2, both are turned away.
        if (busy-- > 0)
            return ScriptedPeer::reply(
                s, req.value("id"), "\"error\":{\"code\":-32000,\"message\":\"Servidor ocupado\"}");
        ScriptedPeer::reply(s, req.value("id"), packetOf("OK"));
    });
    TNetConnection net;
    aimAt(net, peer);
    EXPECT_EQ(firstCode(net.Call("getVerbaConsumo", {})), "OK");
    EXPECT_EQ(peer.connections, 2);
    // Busy twice: the second answer is the call's result.
    busy = 2;
    const TServerResult r = net.Call("getVerbaConsumo", {});
    EXPECT_TRUE(r.IsError());
    EXPECT_EQ(r.ErrorCode(), -32000);
    // The first try reused the second connection and only the retry opened another. There is no
    // third try, and the error comes back in the result instead of raising.
    EXPECT_EQ(peer.connections, 3);
}
