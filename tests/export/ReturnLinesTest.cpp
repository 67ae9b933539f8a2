#include "ReturnTestData.h"

#include "export/ReturnLines.h"
#include "framework/Errors.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sdx;
using namespace sdx::test;
using sdx::return_layout::kSummaryFields;

namespace {

const QDate kStart(2024, 3, 1);
const QDate kEnd(2024, 3, 31);

// Consumers given in reverse order, so that the index order differs from storage order.
std::vector<Row> consumers(int count) {
    std::vector<Row> rows;
    for (int i = count; i > 0; --i) {
        Row r = exampleConsumer();
        r["CDCONSUMIDOR"] = QString::number(i).rightJustified(8, '0').toStdString();
        r["NMCONSUMIDOR"] = i % 2 ? "MARIA DA CONCEIÇÃO" : "JOAO";
        r["VRTOTAL"] = i * 0.25;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Rows [first, last), or every row.
QByteArray build(TDataSet& data, std::size_t parts, std::vector<std::size_t>* progress = nullptr,
                 std::size_t first = 0, std::size_t last = std::size_t(-1)) {
    last = std::min(last, data.RecordCount());
    std::vector<ReturnLineFormatter> formatters;
    for (std::size_t p = 0; p < parts; ++p)
        formatters.emplace_back(kSummaryFields, data, kStart, kEnd);
    QByteArray out(qsizetype((last - first) * formatters[0].lineBytes()), '\0');
    buildLines(
        out.data(), data, first, last, formatters,
        [progress](std::size_t done) {
            if (progress) progress->push_back(done);
        },
        QStringLiteral("sintético"));
    return out;
}

} // namespace

TEST(LineBuilder, PartsGiveTheSameFileAsOneThread) {
    TDataSet data;
    load(data, kSummaryFields, consumers(20000), orderedBy("CDCONSUMIDOR"));
    const QByteArray single = build(data, 1);
    std::vector<std::size_t> progress;
    EXPECT_TRUE(sameBytes(build(data, 3, &progress), single));
    EXPECT_EQ(single.left(4 + 1 + 30 + 1 + 20 + 1 + 50 + 1 + 21).right(21),
              QByteArray("00000001             "));
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_LE(progress.back(), 20000u);
}

// Blocks of a file built one after another: their bytes join into the file, and progress
// counts the rows of the blocks before as done.
TEST(LineBuilder, RowRangesAreTheBlocksOfTheFile) {
    TDataSet data;
    load(data, kSummaryFields, consumers(20000), orderedBy("CDCONSUMIDOR"));
    const QByteArray whole = build(data, 1);
    std::vector<std::size_t> progress;
    QByteArray joined = build(data, 3, nullptr, 0, 7000) + build(data, 2, nullptr, 7000, 7001);
    joined += build(data, 3, &progress, 7001, 20000);
    EXPECT_TRUE(sameBytes(joined, whole));
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.front(), 7001u);
    EXPECT_LE(progress.back(), 20000u);
}

TEST(LineBuilder, ReportsTheFirstBadLineOfTheFile) {
    // Three parts of 10000 lines. The last part fails on its first line at once; the second
    // part must still go on to its own bad line near its end, the first of the file.
    std::vector<Row> rows = consumers(30000);
    auto atLine = [&rows](int line) -> Row& { return rows[std::size_t(30000 - line)]; };
    atLine(20001)["VRTOTAL"] = 1e9;
    atLine(19901)["QTVENDIDA"] = -2e6;
    TDataSet data;
    load(data, kSummaryFields, rows, orderedBy("CDCONSUMIDOR"));
    // The whole file in one and in three parts, and a block from line 15001 on.
    for (auto [parts, first] : {std::pair<std::size_t, std::size_t>{1, 0}, {3, 0}, {3, 15000}}) {
        SCOPED_TRACE(testing::Message() << parts << " parts from row " << first);
        try {
            build(data, parts, nullptr, first);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith("Linha 19901 do arquivo sintético: ")) << e.what();
            EXPECT_TRUE(e.message().contains("QTVENDIDA")) << e.what();
        }
    }
}

TEST(LineBuilder, ACancelFromTheProgressCallbackPassesAsItIs) {
    TDataSet data;
    load(data, kSummaryFields, consumers(20000), orderedBy("CDCONSUMIDOR"));
    std::vector<ReturnLineFormatter> formatters;
    for (int p = 0; p < 2; ++p) formatters.emplace_back(kSummaryFields, data, kStart, kEnd);
    QByteArray out(qsizetype(20000 * formatters[0].lineBytes()), '\0');
    EXPECT_THROW(buildLines(
                     out.data(), data, 0, 20000, formatters, [](std::size_t) { throw EAbort(); },
                     QStringLiteral("sintético")),
                 EAbort);
}
