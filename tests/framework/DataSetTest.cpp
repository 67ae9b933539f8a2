#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <gtest/gtest.h>

using namespace sdx;

namespace {
void fill(TDataSet& ds) {
    TField& code = ds.AddField("CODE", TFieldType::String, 4);
    TField& value = ds.AddField("VALUE", TFieldType::Number);
    TField& when = ds.AddField("WHEN", TFieldType::DateTime);
    const char* codes[] = {"0003", "0001", "0002", "0001"};
    double values[] = {3.5, 1.25, 2, -1};
    std::int64_t stamps[] = {20240305123107, 20240301090500, 20240302000000, 20240301090500};
    for (int i = 0; i < 4; ++i) {
        code.appendString(codes[i]);
        value.appendNumber(values[i]);
        when.appendStamp(TStamp{stamps[i]});
    }
    ds.finishLoad(4);
}
} // namespace

TEST(DataSet, WalksRowsInIndexOrderStably) {
    TDataSet ds;
    ds.SetIndexFieldNames("CODE");
    fill(ds);
    QStringList seen;
    for (ds.First(); !ds.Eof(); ds.Next())
        seen << ds.FieldByName("code").AsString() + "/" + ds.FieldByName("VALUE").AsString();
    EXPECT_EQ(seen, (QStringList{"0001/1.25", "0001/-1", "0002/2", "0003/3.5"}));
    EXPECT_TRUE(ds.Eof());
    EXPECT_THROW(ds.FieldByName("CODE").AsString(), Error);
}

TEST(DataSet, OrdersByDateTimeAndReadsTypedValues) {
    TDataSet ds;
    fill(ds);
    ds.SetIndexFieldNames("WHEN");
    ds.First();
    EXPECT_EQ(ds.FieldByName("WHEN").AsDateTime(), QDateTime(QDate(2024, 3, 1), QTime(9, 5, 0)));
    EXPECT_DOUBLE_EQ(ds.FieldByName("VALUE").AsFloat(), 1.25);
    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName("CODE").AsString(), "0003");
}

TEST(DataSet, UnknownFieldAndBadNumbersAreErrors) {
    TDataSet ds;
    ds.Name = "cdsTeste";
    TField& f = ds.AddField("TEXT", TFieldType::String, 10);
    f.appendString("abc");
    ds.finishLoad(1);
    ds.First();
    EXPECT_THROW(ds.FieldByName("NOPE"), Error);
    EXPECT_THROW(f.AsFloat(), Error);
    TStamp s;
    EXPECT_FALSE(TStamp::parse("2024-02-31T00:00:00", s));
    EXPECT_TRUE(TStamp::parse("2024-02-29T23:59:59", s));
}
