/*
 * Checks how a data set stores, orders and reads its rows. Values are appended field by field,
 * finishLoad then closes the load with the row count, and reading goes either through the cursor
 * in index order or by storage row, the order of appending. The index may be set before or after
 * the load, and rows with equal keys keep their storage order.
 */
#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <gtest/gtest.h>

using namespace sdx;

namespace {
// Each field must receive one value per row before finishLoad(4). Storage rows 1 and 3 share both
// code and stamp and differ only in VALUE, which makes the order of ties visible.
void fill(TDataSet& ds) {
    TField& code = ds.AddField("CODE", TFieldType::String, 4);
    TField& value = ds.AddField("VALUE", TFieldType::Number);
    TField& when = ds.AddField("WHEN", TFieldType::DateTime);
    const char* codes[] = {"0003", "0001", "0002", "0001"};
    double values[] = {3.5, 1.25, 2, -1};
    // A stamp is the date and time written as digits, so 20240305123107 is 2024-03-05 12:31:07 and
    // comparing the integers compares the times.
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
    // The two 0001 rows keep their storage order, 1.25 before -1. The lookup by "code" also shows
    // that field names ignore case.
    EXPECT_EQ(seen, (QStringList{"0001/1.25", "0001/-1", "0002/2", "0003/3.5"}));
    EXPECT_TRUE(ds.Eof());
    // Past the end there is no current row, so reading a value raises instead of giving the last
    // one.
    EXPECT_THROW(ds.FieldByName("CODE").AsString(), Error);
}

TEST(DataSet, OrdersByDateTimeAndReadsTypedValues) {
    TDataSet ds;
    fill(ds);
    ds.SetIndexFieldNames("WHEN");
    ds.First();
    EXPECT_EQ(ds.FieldByName("WHEN").AsDateTime(), QDateTime(QDate(2024, 3, 1), QTime(9, 5, 0)));
    EXPECT_DOUBLE_EQ(ds.FieldByName("VALUE").AsFloat(), 1.25);
    // Positions count from zero: by WHEN the storage rows come as 1, 3, 2, 0, so position 3 is row
    // 0 with code 0003.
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
    // parse reports an impossible date through its return value and does not raise. 29 February
    // passes because 2024 is a leap year.
    EXPECT_FALSE(TStamp::parse("2024-02-31T00:00:00", s));
    EXPECT_TRUE(TStamp::parse("2024-02-29T23:59:59", s));
}

// Repeating texts are kept once per distinct value, texts that hardly repeat one per row;
// both read back, sort and swap exactly as the values they were given.
TEST(DataSet, DictionaryAndPlainStringsKeepValuesAndIndexOrder) {
    const std::size_t rows = 20000;
    TDataSet ds;
    ds.SetIndexFieldNames("NAME;RECEIPT");
    TField& name = ds.AddField("NAME", TFieldType::String, 30);
    TField& receipt = ds.AddField("RECEIPT", TFieldType::String, 9);
    std::vector<std::pair<std::string, std::string>> given; // null as "\x01"
    const char* names[] = {"Débora", "", "Ana", "Ana ", "débora", "Zé"};
    for (std::size_t i = 0; i < rows; ++i) {
        std::string n = i % 97 == 0 ? "\x01" : names[(i * 7 + i / 13) % 6];
        // 3 and 20000 share no factor, so i * 3 % rows takes each value below 20000 once and no
        // receipt repeats: row 0 gives 60000, row 1 gives 59997, row 6667 gives 59999. All have
        // five digits, so byte order is also numeric order.
        std::string r = std::to_string(rows * 3 - i * 3 % rows);
        if (n == "\x01") name.appendNull();
        else name.appendString(n);
        receipt.appendString(r);
        given.emplace_back(n, r);
    }
    ds.finishLoad(rows);
    EXPECT_TRUE(name.isDictionary());
    EXPECT_EQ(name.distinctCount(), 6u); // the null reads as the empty text
    EXPECT_FALSE(receipt.isDictionary());

    for (std::size_t i = 0; i < rows; ++i) {
        ASSERT_EQ(name.isNullAt(i), given[i].first == "\x01");
        if (!name.isNullAt(i)) {
            ASSERT_EQ(name.utf8At(i), given[i].first);
        }
        ASSERT_EQ(receipt.utf8At(i), given[i].second);
    }
    // The index order is the byte order of the values, nulls first, stable.
    std::vector<std::size_t> expected(rows);
    for (std::size_t i = 0; i < rows; ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
        const bool na = given[a].first == "\x01", nb = given[b].first == "\x01";
        // Null comes before the empty text, although both read as "". Two nulls are ordered by
        // their receipts.
        if (na != nb) return na;
        if (!na && given[a].first != given[b].first) return given[a].first < given[b].first;
        return given[a].second < given[b].second;
    });
    for (std::size_t p = 0; p < rows; ++p) ASSERT_EQ(ds.storageRow(p), expected[p]) << p;

    ds.First();
    EXPECT_TRUE(ds.FieldByName("name").IsNull());
    EXPECT_EQ(ds.FieldByName("RECEIPT").AsString(),
              QString::fromStdString(given[expected[0]].second));

    // Moved whole into another data set, as a fresh load is.
    TDataSet other;
    other.AddField("NAME", TFieldType::String, 30);
    other.AddField("RECEIPT", TFieldType::String, 9);
    other.markDeclaredFields();
    // The target declares the same fields and types beforehand. The dictionary form and the
    // storage order must survive the move, so utf8At still takes the original row numbers.
    other.takeContent(ds);
    EXPECT_EQ(other.RecordCount(), rows);
    EXPECT_TRUE(other.FieldByName("NAME").isDictionary());
    EXPECT_EQ(other.FieldByName("NAME").utf8At(1), given[1].first);
    EXPECT_EQ(other.FieldByName("RECEIPT").utf8At(rows - 1), given[rows - 1].second);
}
