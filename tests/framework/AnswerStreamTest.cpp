#include "framework/Errors.h"
#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"

#include <gtest/gtest.h>

#include <string>

using namespace sdx;

namespace {

// Two packets whose texts hold every character that could fool a reader looking for the
// rows' ends: brackets, braces, commas and quotes inside strings, escapes, a \u escape, nulls,
// negative and exponent numbers, an empty string.
const std::string kAnswer =
    R"({"jsonrpc":"2.0","id":4,"result":[{"fields":[{"name":"CDVERBA","type":"string","size":6},)"
    R"({"name":"NMVERBA","type":"string","size":40},{"name":"VRTOTAL","type":"number"},)"
    R"({"name":"DTVENDA","type":"datetime"}],"rows":[["002","Café \"da\" [manhã], {1}",-12.5,)"
    R"("2024-03-02T08:00:00"],["001","a\\b\u00e7]",1e2,null] , ["003","",0,)"
    R"("2024-03-01T23:59:59"],[null,"]]}",7,"2024-03-01T00:00:00"]]},)"
    R"({"rows":[["x",1]],"fields":[{"name":"CDVERBA","type":"string"},{"name":"QT","type":"number"}]}]})";

// Every field and every value in index order, as text.
std::string dump(TDataSet& ds) {
    std::string out;
    for (const auto& f : ds.Fields()) out += f->FieldName.toStdString() + "|";
    out += "\n";
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (const auto& f : ds.Fields())
            out += (f->IsNull() ? std::string("<null>") : f->AsString().toStdString()) + "|";
        out += "\n";
    }
    return out;
}

struct Pair {
    TClientDataSet first, second;
    Pair() {
        first.Name = "cdsAnalitico";
        first.SetIndexFieldNames("CDVERBA");
        second.Name = "cdsSintetico";
    }
    std::vector<TDataSet*> both() { return {&first, &second}; }
};

// The data sets as the whole answer decodes them.
std::pair<std::string, std::string> wholeDecoded(const std::string& answer) {
    Pair p;
    TServerPayload result = TServerResult::fromLine(answer).Payload();
    p.first.SetData(result.Element(0));
    p.second.SetData(result.Element(1));
    return {dump(p.first), dump(p.second)};
}

// Feeds `pieces` one after the other, then finishes.
void streamed(Pair& p, const std::vector<std::string>& pieces, std::size_t batchBytes) {
    TAnswerStream stream(p.both(), batchBytes);
    for (const std::string& piece : pieces) stream.feed(piece.data(), piece.size());
    ASSERT_TRUE(stream.ended());
    TServerResult r = stream.result();
    ASSERT_EQ(r.Id(), 4);
    stream.finishPackets("forma");
}

} // namespace

// The answer cut at every byte, and in single bytes, with batches of every row and of the
// whole packet, decodes to what the whole answer gives.
TEST(AnswerStream, ACutAtAnyByteDecodesAsTheWholeAnswer) {
    const auto expected = wholeDecoded(kAnswer);
    ASSERT_NE(expected.first.find("Café \"da\" [manhã], {1}"), std::string::npos);
    const std::string line = kAnswer + "\n";
    for (std::size_t batch : {std::size_t(1), std::size_t(40), std::size_t(1) << 20}) {
        for (std::size_t cut = 0; cut <= line.size(); ++cut) {
            SCOPED_TRACE("batch " + std::to_string(batch) + ", cut " + std::to_string(cut));
            Pair p;
            streamed(p, {line.substr(0, cut), line.substr(cut)}, batch);
            EXPECT_EQ(dump(p.first), expected.first);
            EXPECT_EQ(dump(p.second), expected.second);
        }
        std::vector<std::string> bytes;
        for (char c : line) bytes.emplace_back(1, c);
        Pair p;
        streamed(p, bytes, batch);
        EXPECT_EQ(dump(p.first), expected.first);
        EXPECT_EQ(dump(p.second), expected.second);
    }
}

TEST(AnswerStream, TheLineEndsAtItsLineFeed) {
    Pair p;
    TAnswerStream stream(p.both());
    const std::string two = kAnswer + "\n{}\n";
    EXPECT_EQ(stream.feed(two.data(), two.size()), kAnswer.size() + 1);
    EXPECT_TRUE(stream.ended());
}

// A malformed packet, a malformed answer, a result of the wrong shape and a server error: the
// data sets are left empty and the first failure is raised in the packets' order.
TEST(AnswerStream, FailuresLeaveTheTargetsEmpty) {
    struct Case {
        const char* name;
        std::string line;
        const char* text; // empty: the answer is a server error
    } cases[] = {
        {"bad value mid-stream",
         R"({"id":4,"result":[{"fields":[{"name":"A","type":"number"}],"rows":[[1],["x"],[3]]},)"
         R"({"fields":[],"rows":[]}]})",
         "cdsAnalitico: o valor do campo A não é um número: \"x\"."},
        {"missing comma between rows",
         R"({"id":4,"result":[{"fields":[{"name":"A","type":"number"}],"rows":[[1][2]]},)"
         R"({"fields":[],"rows":[]}]})",
         "Pacote de dados inválido (cdsAnalitico): o texto não é um JSON válido."},
        {"second packet short a value",
         R"({"id":4,"result":[{"fields":[{"name":"A","type":"number"}],"rows":[[1]]},)"
         R"({"fields":[{"name":"B","type":"number"}],"rows":[[]]}]})",
         "Pacote de dados: a linha 1 tem 0 valores para 1 campos."},
        {"one packet", R"({"id":4,"result":[{"fields":[],"rows":[]}]})", "forma"},
        {"a member's name without its colon",
         R"({"id":4,"result":[{"fields" [{"name":"A","type":"number"}],"rows":[[1]]},)"
         R"({"fields":[],"rows":[]}]})",
         "Resposta inválida do servidor de aplicação: o texto não é um JSON válido."},
        {"server error", R"({"id":4,"error":{"code":-32000,"message":"Falhou."}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        TAnswerStream stream(p.both(), 1);
        const std::string line = c.line + "\n";
        stream.feed(line.data(), line.size());
        try {
            TServerResult r = stream.result();
            if (!*c.text) {
                EXPECT_TRUE(r.IsError());
            } else {
                stream.finishPackets("forma");
                ADD_FAILURE() << "no error";
            }
        } catch (const Error& e) {
            EXPECT_EQ(e.message().toStdString(), c.text);
        }
        EXPECT_FALSE(p.first.Active());
        EXPECT_EQ(p.first.RecordCount(), 0u);
        EXPECT_EQ(p.second.RecordCount(), 0u);
    }
}
