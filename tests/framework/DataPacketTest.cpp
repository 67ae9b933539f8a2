/*
 * Turns JSON answer lines into data sets and checks both the loaded values and the failures.
 * TServerResult::fromLine reads the line, CheckResultServ yields the payload or raises the
 * server's error, and TClientDataSet::SetData decodes the packet into fields and rows. A packet
 * whose contents are wrong passes the first two steps and fails only in SetData, which must leave
 * the data set empty.
 */
#include "framework/Errors.h"
#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sdx;

namespace {
// The rows come in descending code order, so a load that ignored the index would be noticed. The
// second row is null in every field but the code.
const char* kPacket =
    R"({"fields":[{"name":"CDCONSUMIDOR","type":"string","size":21},)"
    R"({"name":"NMCONSUMIDOR","type":"string","size":50},{"name":"VRTOTAL","type":"number"},)"
    R"({"name":"DTVENDA","type":"datetime"}],)"
    R"("rows":[["00000002","Jo\u00e3o \"Z\u00e9\"; Bar",12.50,"2024-03-05T12:31:07"],)"
    R"(["00000001",null,null,null]]})";

// Pastes the text in unchecked, so a case can pass a packet that is not even valid JSON.
TServerResult answer(const std::string& result) {
    return TServerResult::fromLine(R"({"jsonrpc":"2.0","id":3,"result":)" + result + "}");
}
} // namespace

TEST(DataPacket, LoadsFieldsAndRowsOrderedByTheIndex) {
    TClientDataSet cds;
    cds.SetIndexFieldNames("CDCONSUMIDOR");
    // The result is an array of two packets here, and Element(1) takes the second.
    cds.SetData(
        CheckResultServ(answer(std::string("[") + kPacket + "," + kPacket + "]")).Element(1));
    ASSERT_EQ(cds.RecordCount(), 2u);
    cds.First();
    EXPECT_EQ(cds.FieldByName("CDCONSUMIDOR").AsString(), "00000001");
    EXPECT_TRUE(cds.FieldByName("NMCONSUMIDOR").IsNull());
    // A null number reads as 0.0, so only IsNull tells it from a real zero.
    EXPECT_EQ(cds.FieldByName("VRTOTAL").AsFloat(), 0.0);
    cds.Next();
    EXPECT_EQ(cds.FieldByName("NMCONSUMIDOR").AsString(), QString::fromUtf8("João \"Zé\"; Bar"));
    EXPECT_DOUBLE_EQ(cds.FieldByName("VRTOTAL").AsFloat(), 12.5);
    EXPECT_EQ(cds.FieldByName("DTVENDA").AsDateTime(),
              QDateTime(QDate(2024, 3, 5), QTime(12, 31, 7)));
    EXPECT_EQ(cds.FieldByName("NMCONSUMIDOR").Size, 50);
}

TEST(DataPacket, DeclaredFieldsKeepTheirSettingsAndMustArrive) {
    TClientDataSet cds;
    TField& name = cds.AddField("NMCONSUMIDOR", TFieldType::String, 50);
    name.DisplayLabel = "Nome";
    cds.markDeclaredFields();
    cds.SetData(CheckResultServ(answer(kPacket)));
    EXPECT_EQ(cds.FieldByName("NMCONSUMIDOR").DisplayLabel, "Nome");
    // One declared field filled by name plus the three that only the packet names.
    EXPECT_EQ(cds.Fields().size(), 4u);

    TClientDataSet other;
    other.AddField("CHAVE", TFieldType::String, 42);
    other.markDeclaredFields();
    // CHAVE is declared but the packet has no such field, so the load raises.
    EXPECT_THROW(other.SetData(CheckResultServ(answer(kPacket))), Error);
}

TEST(DataPacket, ServerErrorsAndMalformedAnswersRaiseTheirText) {
    auto err = TServerResult::fromLine(
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32004,"message":"Banco fora do ar."}})");
    ASSERT_TRUE(err.IsError());
    try {
        CheckResultServ(err, true, 0);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Banco fora do ar.");
    }
    EXPECT_THROW(TServerResult::fromLine("not json"), Error);
    // An id that is no whole number of 64 bits is no id of ours.
    for (const char* id : {"1.5", "1e30", "-1e30", "9223372036854775808"})
        EXPECT_THROW(TServerResult::fromLine(std::string(R"({"id":)") + id + R"(,"result":[]})"),
                     Error)
            << id;
    // The lowest 64-bit value, -2^63, is still accepted, while 9223372036854775808 in the list
    // above is 2^63, one past the highest.
    EXPECT_EQ(TServerResult::fromLine(R"({"id":-9223372036854775808,"result":[]})").Id(),
              std::numeric_limits<qint64>::min());

    struct Case {
        const char* name;
        std::string result;
    } cases[] = {
        {"row too short",
         R"({"fields":[{"name":"A","type":"string"},{"name":"B","type":"string"}],"rows":[["x"]]})"},
        {"row too long", R"({"fields":[{"name":"A","type":"string"}],"rows":[["x","y"]]})"},
        {"bad date",
         R"({"fields":[{"name":"D","type":"datetime"}],"rows":[["2024-02-30T00:00:00"]]})"},
        {"unknown type", R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})"},
        {"not an object", R"([1,2])"},
        {"no JSON inside the fields", R"({"fields":[{"name":"A",t:y}],"rows":[]})"},
        {"a member without its value and no rows", R"({"fields":[{"":]}]})"},
    };
    for (const Case& c : cases) {
        TClientDataSet cds;
        // Built outside EXPECT_THROW, so an error raised this early would fail the test: the fault
        // has to surface in SetData.
        const TServerPayload packet = CheckResultServ(answer(c.result));
        // Twice: the walk after a failed one reads the answer afresh.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_THROW(cds.SetData(packet), Error) << c.name;
            EXPECT_TRUE(cds.IsEmpty()) << c.name;
        }
    }
}
