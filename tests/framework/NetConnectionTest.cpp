#include "framework/Errors.h"
#include "framework/TClientDataSet.h"
#include "framework/TNetConnection.h"
#include "support/JsonRpcResponder.h"
#include "support/QtTestMain.h"

#include <gtest/gtest.h>

using namespace sdx;
using sdxtest::JsonRpcResponder;

namespace {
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
    TServerResult r = net.Call("getArquivo", {});
    ASSERT_TRUE(r.IsError());
    EXPECT_EQ(r.ErrorMessage(), "Banco de dados indisponível.");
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
        probe.listen(QHostAddress::LocalHost, 0);
        c.Host = "127.0.0.1";
        c.Port = probe.serverPort(); // closed again when the probe goes
    };
    EXPECT_THROW(dead.Open(), Error);
}

TEST(NetConnection, ADroppedCallRaisesAndTheNextConnectsAgain) {
    JsonRpcResponder peer;
    peer.dropOn("getLocalConsumo");
    peer.answer("getVerbaConsumo", R"({"fields":[],"rows":[]})");
    TNetConnection net;
    aim(net, peer);
    net.Open();
    EXPECT_THROW(net.Call("getLocalConsumo", {}), Error);
    TServerResult r = net.Call("getVerbaConsumo", {});
    EXPECT_FALSE(r.IsError());
    EXPECT_GE(peer.connections, 2);
}

SDX_GTEST_QT_MAIN
