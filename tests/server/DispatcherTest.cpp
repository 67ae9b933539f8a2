/*
 * Hands JSON-RPC request lines to a Dispatcher and checks the Outcome: refusals and the reply to
 * open come back as answer text, while an accepted data call shows up as a job. The Session passed
 * along keeps whether open has succeeded, so the order of calls on one session matters and several
 * tests open it first. Checks run in layers, each with its own error code: the JSON text, the
 * request, the method name, the open state, then the arguments. The last test stands apart and
 * checks how database failure texts are worded.
 */
#include "server/Dispatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sdx::server;

namespace {

// Text that does not parse gives an empty object, so the readers below then see 0 or an empty
// string instead of failing themselves.
QJsonObject answer(const Outcome& o) { return QJsonDocument::fromJson(o.answer).object(); }

// 0 when the answer has no error, which matches none of the negative codes expected here.
int code(const Outcome& o) { return answer(o)["error"].toObject()["code"].toInt(); }

QString message(const Outcome& o) { return answer(o)["error"].toObject()["message"].toString(); }

// A request line is passed without its closing newline; the answer does carry one.
const QByteArray kOpen =
    R"({"jsonrpc":"2.0","id":1,"method":"open","params":["Sdx16150.rdmArqPadraoRetorno"]})";

} // namespace

TEST(Dispatcher, OpenNamesTheModuleAndItsMethods) {
    Dispatcher dispatcher;
    Session session;
    const Outcome o = dispatcher.handle(kOpen, session);
    EXPECT_TRUE(session.opened);
    EXPECT_FALSE(o.job);
    // Together with the count of one below, this shows that the JSON has no raw line break inside,
    // so a peer that reads line by line gets the whole answer at once.
    EXPECT_TRUE(o.answer.endsWith('\n'));
    EXPECT_EQ(o.answer.count('\n'), 1);
    const QJsonObject result = answer(o)["result"].toObject();
    EXPECT_EQ(result["module"].toString(), QStringLiteral("Sdx16150.rdmArqPadraoRetorno"));
    // A method added to or taken from the module changes this count.
    EXPECT_EQ(result["methods"].toArray().size(), 4);
    EXPECT_EQ(answer(o)["id"].toInt(), 1);
}

TEST(Dispatcher, OtherModulesAndCallsBeforeOpenAreRefused) {
    Dispatcher dispatcher;
    Session session;
    // The id is a string here and must come back as one, not as a number.
    const Outcome wrong = dispatcher.handle(
        R"({"jsonrpc":"2.0","id":"a","method":"open","params":["Sdx16150.rdmOutro"]})", session);
    EXPECT_EQ(code(wrong), -32001);
    EXPECT_TRUE(message(wrong).contains(QStringLiteral("Sdx16150.rdmOutro")));
    EXPECT_EQ(answer(wrong)["id"].toString(), QStringLiteral("a"));
    // The refused open must leave the session as it was: the next call relies on it being still
    // closed.
    EXPECT_FALSE(session.opened);

    const Outcome early = dispatcher.handle(
        R"({"jsonrpc":"2.0","id":2,"method":"getVerbaConsumo","params":[]})", session);
    EXPECT_EQ(code(early), -32002);
    EXPECT_FALSE(early.job);
    EXPECT_TRUE(message(early).contains(QStringLiteral("open")));

    // The outcome is dropped because this call matters for its effect on the session; without it
    // the next request would end in -32002 and have no job.
    dispatcher.handle(kOpen, session);
    EXPECT_TRUE(
        dispatcher.handle(R"({"jsonrpc":"2.0","id":3,"method":"getVerbaConsumo"})", session).job)
        << "an absent params reads as []";
}

// Argument checks happen before any work is queued; the messages name the argument.
TEST(Dispatcher, ArgumentsAreCheckedUpFront) {
    Dispatcher dispatcher;
    Session session;
    dispatcher.handle(kOpen, session);
    // The params are spliced in as raw JSON text, so a case can hold any array, even one with the
    // wrong number of items.
    const auto call = [&](const QByteArray& params) {
        return dispatcher.handle(
            R"({"jsonrpc":"2.0","id":5,"method":"getArquivo","params":)" + params + "}", session);
    };
    // Fifteen arguments: the first text, six pairs of a list and its "T" flag (2 to 13), then the
    // two dates (14 and 15). The cases below each spoil one part of this.
    const QByteArray ok =
        R"(["0001","","T","","T","","T","","T","","T","","T","2024-03-01T00:00:00","2024-03-31T00:00:00"])";
    EXPECT_TRUE(call(ok).job);

    // Month 13 has the right shape but names no day, so a check of the pattern alone would let it
    // through.
    const Outcome badDate = call(
        R"(["0001","","T","","T","","T","","T","","T","","T","2024-13-01T00:00:00","2024-03-31T00:00:00"])");
    EXPECT_EQ(code(badDate), -32602);
    EXPECT_EQ(message(badDate),
              QStringLiteral("getArquivo: o argumento 14 (data inicial) não é uma "
                             "data válida: \"2024-13-01T00:00:00\"."));
    // A list travels as a string that itself holds JSON. Its items are counted from 1: "000001"
    // passes and the number 7, not being a string, is item 2.
    const Outcome badList = call(
        R"(["0001","[\"000001\",7]","","","T","","T","","T","","T","","T","2024-03-01T00:00:00","2024-03-31T00:00:00"])");
    EXPECT_EQ(code(badList), -32602);
    EXPECT_TRUE(message(badList).contains(QStringLiteral("argumento 2 (clientes)")));
    EXPECT_TRUE(message(badList).contains(QStringLiteral("item 2")));
    const Outcome badFlag = call(
        R"(["0001","","X","","T","","T","","T","","T","","T","2024-03-01T00:00:00","2024-03-31T00:00:00"])");
    EXPECT_TRUE(message(badFlag).contains(QStringLiteral("argumento 3 (todos os clientes)")));
    const Outcome arity = call(R"(["0001"])");
    EXPECT_EQ(message(arity), QStringLiteral("getArquivo: esperava 15 argumento(s), recebeu 1."));
    EXPECT_EQ(answer(arity)["id"].toInt(), 5);
}

TEST(Dispatcher, ParseErrorsCarryANullId) {
    Dispatcher dispatcher;
    Session session;
    const Outcome o = dispatcher.handle(R"({"jsonrpc":"2.0","id":4,"method":)", session);
    EXPECT_EQ(code(o), -32700);
    EXPECT_TRUE(answer(o)["id"].isNull());
    EXPECT_TRUE(message(o).startsWith(QStringLiteral("A mensagem não é um JSON válido")));
}

// Ids go back byte for byte, however big; raw control characters inside strings are not
// JSON; a date with anything after it is not a date.
TEST(Dispatcher, IdsEchoedAsSentAndStrictText) {
    Dispatcher dispatcher;
    Session session;
    for (const QByteArray& id : {QByteArray("9007199254740993"), QByteArray("12345678901234567890"),
                                 QByteArray("1e-400"), QByteArray("1.50"), QByteArray("-0"),
                                 QByteArray(R"("a\u00e9\"b")"), QByteArray("null")}) {
        // The session is still closed, yet the code expected is -32601 and not -32002: an unknown
        // method is reported before the missing open. The spaces around the id are not echoed.
        const Outcome o = dispatcher.handle(
            R"({"jsonrpc":"2.0", "id" : )" + id + R"( ,"method":"nada","params":[]})", session);
        // (Qt's own parser cannot read 1e-400 back: compare the text.)
        EXPECT_TRUE(
            o.answer.startsWith(R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32601,)"))
            << o.answer.toStdString();
    }
    // The member's name may be written with escapes; the last of two ids is the one read.
    for (const QByteArray& line :
         {QByteArray(R"({"jsonrpc":"2.0","i\u0064":12345678901234567890,"method":"nada"})"),
          QByteArray(R"({"jsonrpc":"2.0","id":"x","id":12345678901234567890,"method":"nada"})")}) {
        EXPECT_TRUE(dispatcher.handle(line, session)
                        .answer.startsWith(R"({"jsonrpc":"2.0","id":12345678901234567890,)"))
            << line.toStdString();
    }
    // JSON beyond the numbers and the nesting read is refused as text that is not JSON (its
    // id is not read); what simdjson reads but Qt's parser cannot hold is no request.
    const struct {
        QByteArray params;
        int code;
        const char* why;
    } beyond[] = {
        {"[1e400]", -32700, "número mal escrito ou fora do intervalo aceito"},
        {"[123456789012345678901]", -32700, "número mal escrito ou fora do intervalo aceito"},
        {QByteArray(1100, '[') + QByteArray(1100, ']'), -32700, "aninhamento fora do intervalo"},
        {"[1e-400]", -32600, "número fora do intervalo aceito"},
    };
    // 1e400 is above the largest double (about 1.8e308) and the 21-digit integer is above 64 bits,
    // while 1e-400 is merely too small, which is why it gets a different code.
    for (const auto& c : beyond) {
        const Outcome o = dispatcher.handle(
            R"({"jsonrpc":"2.0","id":7,"method":"open","params":)" + c.params + "}", session);
        // The nested case is 2200 bytes long, so a failure prints just its first 40.
        EXPECT_EQ(code(o), c.code) << c.params.left(40).toStdString();
        EXPECT_TRUE(message(o).contains(QString::fromUtf8(c.why))) << message(o).toStdString();
        // With -32700 the 7 in the line was never read; with -32600 the text was parsed and the 7
        // must come back.
        if (c.code == -32700) EXPECT_TRUE(answer(o)["id"].isNull());
        else EXPECT_EQ(answer(o)["id"].toInt(), 7);
    }
    // A lone surrogate escape is no Unicode text: not JSON, whether in a value or a name.
    for (const QByteArray& line :
         {QByteArray(R"({"jsonrpc":"2.0","id":"\ud800","method":"nada"})"),
          QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"nada","params":["a\udc00b"]})"),
          QByteArray(R"({"jsonrpc":"2.0","id":1,"\ud83dx":1,"method":"nada"})")}) {
        const Outcome o = dispatcher.handle(line, session);
        // The method "nada" does not exist either, so -32700 instead of -32601 shows that the
        // whole text is checked before the method is looked up.
        EXPECT_EQ(code(o), -32700) << line.toStdString();
        EXPECT_TRUE(answer(o)["id"].isNull()) << line.toStdString();
    }
    // The control byte is joined on from outside, since a raw literal would keep \x01 as four
    // plain characters.
    const Outcome control = dispatcher.handle(
        QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"open","params":["a)") + '\x01' + R"("]})",
        session);
    EXPECT_EQ(code(control), -32700);
    EXPECT_TRUE(answer(control)["id"].isNull());

    // No earlier line opened this session, and the arguments are checked only once it is open.
    dispatcher.handle(kOpen, session);
    // Here \n is a JSON escape, so the line itself is valid and the newline appears only in the
    // decoded date: the error moves from -32700 to -32602.
    const Outcome newline = dispatcher.handle(
        R"({"jsonrpc":"2.0","id":5,"method":"getArquivo","params":["0001","","T","","T","","T","","T","","T","","T","2024-03-01\n","2024-03-31"]})",
        session);
    EXPECT_EQ(code(newline), -32602);
    EXPECT_TRUE(message(newline).contains(QStringLiteral("argumento 14 (data inicial)")));
}

// A database failure reads as one Portuguese line, with the driver's own text once, in
// parentheses, where there is no sentence of ours around it.
TEST(DatabaseErrorText, DriverTextsInOurWords) {
    struct Case {
        const char* failure;
        const char* expected;
    };
    // Runs of blanks, tabs and line breaks in the driver's text become one space. The second text
    // also contains "Unable to connect", yet the refused connection decides the sentence, so the
    // order of matching counts. A text that fits no known case, such as the disk error, gets just
    // the general opening.
    const Case cases[] = {
        {"FATAL:  sorry, too many clients already",
         "Banco de dados indisponível ou com falha: o banco de dados não aceita mais conexões "
         "(FATAL: sorry, too many clients already)"},
        {"connection to server at \"127.0.0.1\", port 5432 failed: Connection refused\n\tIs the "
         "server running on that host and accepting TCP/IP connections?\nQPSQL: Unable to connect",
         "Banco de dados indisponível ou com falha: o servidor do banco de dados recusou a conexão "
         "(connection to server at \"127.0.0.1\", port 5432 failed: Connection refused Is the "
         "server running on that host and accepting TCP/IP connections? QPSQL: Unable to "
         "connect)"},
        {"QPSQL: Unable to connect",
         "Banco de dados indisponível ou com falha: não foi possível conectar ao servidor do banco "
         "de dados (QPSQL: Unable to connect)"},
        {"Não foi possível abrir o banco de dados (SQLite /x.db): out of memory",
         "Banco de dados indisponível ou com falha: não foi possível abrir o banco de dados "
         "(SQLite /x.db): out of memory"},
        {"disk I/O error", "Banco de dados indisponível ou com falha (disk I/O error)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdx::server::databaseErrorText(QString::fromUtf8(c.failure)).toStdString(),
                  c.expected);
}
