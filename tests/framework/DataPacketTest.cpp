#include "framework/DataPacket.h"
#include "framework/Errors.h"
#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace sdx;

namespace {
const char* kPacket =
    R"({"fields":[{"name":"CDCONSUMIDOR","type":"string","size":21},)"
    R"({"name":"NMCONSUMIDOR","type":"string","size":50},{"name":"VRTOTAL","type":"number"},)"
    R"({"name":"DTVENDA","type":"datetime"}],)"
    R"("rows":[["00000002","Jo\u00e3o \"Z\u00e9\"; Bar",12.50,"2024-03-05T12:31:07"],)"
    R"(["00000001",null,null,null]]})";

TServerResult answer(const std::string& result) {
    return TServerResult::fromLine(R"({"jsonrpc":"2.0","id":3,"result":)" + result + "}");
}
} // namespace

TEST(DataPacket, LoadsFieldsAndRowsOrderedByTheIndex) {
    TClientDataSet cds;
    cds.SetIndexFieldNames("CDCONSUMIDOR");
    cds.SetData(
        CheckResultServ(answer(std::string("[") + kPacket + "," + kPacket + "]")).Element(1));
    ASSERT_EQ(cds.RecordCount(), 2u);
    cds.First();
    EXPECT_EQ(cds.FieldByName("CDCONSUMIDOR").AsString(), "00000001");
    EXPECT_TRUE(cds.FieldByName("NMCONSUMIDOR").IsNull());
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
    EXPECT_EQ(cds.Fields().size(), 4u);

    TClientDataSet other;
    other.AddField("CHAVE", TFieldType::String, 42);
    other.markDeclaredFields();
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
    };
    for (const Case& c : cases) {
        TClientDataSet cds;
        EXPECT_THROW(cds.SetData(CheckResultServ(answer(c.result))), Error) << c.name;
        EXPECT_TRUE(cds.IsEmpty()) << c.name;
    }
}

namespace {

// Every value of every row in storage order, as text.
std::string dumpRows(TDataSet& ds) {
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (const auto& f : ds.Fields())
            out += (f->IsNull() ? std::string("<null>") : f->AsString().toStdString()) + "|";
        out += "\n";
    }
    return out;
}

// Loads rows text into a fresh data set through a loader reading `groups` column groups;
// returns the data or the error text.
std::string load(const std::string& fields, const std::string& rows, std::size_t groups) {
    TClientDataSet ds;
    ds.Name = "cdsAnalitico";
    try {
        PacketLoader loader(ds, groups);
        loader.fields(simdjson::padded_string(fields));
        loader.rows(simdjson::padded_string(rows));
        loader.finish();
    } catch (const Error& e) {
        return "error: " + e.message().toStdString();
    }
    return dumpRows(ds);
}

} // namespace

// A large batch read in column groups at once gives the data, and the first failure in row
// then column order, that reading it row by row gives.
TEST(DataPacket, ColumnGroupsReadAsOneReaderWould) {
    const std::string fields =
        R"([{"name":"A","type":"string"},{"name":"B","type":"number"},)"
        R"({"name":"C","type":"string"},{"name":"D","type":"datetime"},)"
        R"({"name":"E","type":"string"},{"name":"F","type":"number"}])";
    auto rowText = [](int i) {
        return "[\"c" + std::to_string(i % 37) + "\"," + std::to_string(i) + ".5,\"n\\\"" +
               std::to_string(i % 5) + "\",\"2024-03-0" + std::to_string(1 + i % 9) +
               "T10:00:00\"," + (i % 11 ? "\"x" + std::to_string(i) + "\"" : "null") + "," +
               std::to_string(-i) + "]";
    };
    std::string good = "[";
    const int rows = 6000; // well over the size from which groups are used
    for (int i = 0; i < rows; ++i) good += (i ? "," : "") + rowText(i);
    good += "]";
    ASSERT_GE(good.size(), std::size_t(256) << 10);
    const std::string serial = load(fields, good, 1);
    ASSERT_EQ(std::count(serial.begin(), serial.end(), '\n'), rows);
    for (std::size_t groups : {2, 3, 6}) EXPECT_EQ(load(fields, good, groups), serial) << groups;

    // Faults in several columns and rows: the earliest one (row, then column) is reported.
    struct Fault {
        const char* name;
        int row;            // 0-based row changed
        std::string text;   // its new text
        int laterRow;       // a second, later fault
        std::string later;
    } faults[] = {
        {"bad number before a short row", 4000, R"(["a",1,"b","2024-03-01T10:00:00","e","x"])",
         5000, R"(["a",1])"},
        {"short row before a bad date", 3001, R"(["a",1,"b"])", 3002,
         R"(["a",1,"b","nunca","e",2])"},
        {"two faults in one row", 2500, R"(["a","x","b","nunca","e",1])", 2600, R"([1])"},
        {"too many values", 5999, R"(["a",1,"b","2024-03-01T10:00:00","e",2,3])", 5999,
         R"(["a",1,"b","2024-03-01T10:00:00","e",2,3])"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        std::string bad = "[";
        for (int i = 0; i < rows; ++i)
            bad += (i ? "," : "") +
                   (i == f.row ? f.text : i == f.laterRow ? f.later : rowText(i));
        bad += "]";
        const std::string expected = load(fields, bad, 1);
        ASSERT_EQ(expected.rfind("error: ", 0), 0u) << expected.substr(0, 80);
        for (std::size_t groups : {2, 3}) EXPECT_EQ(load(fields, bad, groups), expected);
    }
}
