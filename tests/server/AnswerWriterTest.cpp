/*
 * Checks the JSON text that the server sends, byte for byte: strings, exact decimals, and the ids
 * and errors of the envelope. Most cases write through an AnswerWriter into a sink held in memory
 * and compare what arrived there. The writer collects bytes up to its chunk size before it passes
 * them on, so finish() has to be called before the sink is read. The last two writer tests use
 * small chunks to look at that buffering itself.
 */
#include "server/AnswerWriter.h"
#include "server/Protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <gtest/gtest.h>

using namespace sdx::server;

namespace {

// Takes any callable that accepts the writer. finish() pushes out the remainder, without which a
// short text would never reach the sink.
QByteArray written(auto&& write, qsizetype chunk = 4096) {
    BufferSink sink;
    AnswerWriter out(sink, chunk);
    write(out);
    out.finish();
    return sink.data;
}

} // namespace

TEST(AnswerWriter, EscapesStrings) {
    struct Case {
        QString text;
        QByteArray json;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), R"("plain")"},
        {QStringLiteral("Restaurante \"Bom Gosto\""), R"("Restaurante \"Bom Gosto\"")"},
        {QStringLiteral("C:\\dir\\"), R"("C:\\dir\\")"},
        {QStringLiteral("a\nb\rc\td\be\ff"), R"("a\nb\rc\td\be\ff")"},
        {QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F), "\"\\u0001\\u001f\x7f\""},
        {QStringLiteral("São Paulo; Açaí"), "\"S\xc3\xa3o Paulo; A\xc3\xa7\x61\xc3\xad\""},
        {QStringLiteral("€ 😀"), "\"\xe2\x82\xac \xf0\x9f\x98\x80\""},
        {QString(QChar(0xD800)) + u'x', "\"\xef\xbf\xbdx\""}, // a lone surrogate
        {QString(), R"("")"},
    };
    // Each text goes through both entries, UTF-16 and UTF-8, which must give the same bytes. The
    // lone surrogate skips the second half: it is written as U+FFFD and so cannot read back as
    // itself.
    for (const Case& c : cases) {
        const QByteArray fromUtf16 = written([&](AnswerWriter& w) { w.string(c.text); });
        EXPECT_EQ(fromUtf16, c.json) << c.text.toStdString();
        // Whatever goes out must read back as the same text.
        if (c.text.contains(QChar(0xD800))) continue;
        // The brackets are needed because a QJsonDocument holds an array or an object, not a bare
        // string.
        const QJsonDocument back = QJsonDocument::fromJson("[" + fromUtf16 + "]");
        EXPECT_EQ(back.array().at(0).toString(), c.text) << c.text.toStdString();
        EXPECT_EQ(written([&](AnswerWriter& w) { w.utf8String(c.text.toUtf8()); }), c.json);
    }
}

TEST(AnswerWriter, WritesExactDecimals) {
    struct Case {
        qint64 units;
        int scale;
        int minDecimals;
        const char* text;
    };
    // The value is units divided by ten to the scale, with trailing zeros cut down to minDecimals:
    // 12500 at scale 3 is 12.500 and becomes 12.50. With a minimum of 0 the point goes too, so
    // 1000 gives 1. INT64_MIN is included because its positive value does not fit in a qint64.
    const Case cases[] = {
        {1250, 2, 2, "12.50"},
        {5, 2, 2, "0.05"},
        {-5, 2, 2, "-0.05"},
        {0, 2, 2, "0.00"},
        {-375, 2, 2, "-3.75"},
        {125, 3, 2, "0.125"},
        {12500, 3, 2, "12.50"},
        {4125, 3, 2, "4.125"},
        {-1000, 3, 3, "-1.000"},
        {452, 3, 3, "0.452"},
        {7, 0, 0, "7"},
        {120, 3, 0, "0.12"},
        {1000, 3, 0, "1"},
        {INT64_MIN, 2, 2, "-92233720368547758.08"},
        {INT64_MAX, 3, 3, "9223372036854775.807"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written([&](AnswerWriter& w) { w.decimal(c.units, c.scale, c.minDecimals); }),
                  QByteArray(c.text))
            << c.text;
}

TEST(AnswerWriter, ChunksAddUpToTheWholeText) {
    // Keeps the number of chunks and the largest size, which the joined text alone would not show.
    struct CountingSink : AnswerSink {
        void write(QByteArray chunk) override {
            ++chunks;
            largest = std::max(largest, chunk.size());
            data += chunk;
        }
        int chunks = 0;
        qsizetype largest = 0;
        QByteArray data;
    } sink;
    QByteArray expected;
    {
        AnswerWriter out(sink, 64);
        for (int i = 0; i < 500; ++i) {
            out.string(QStringLiteral("Conceição %1").arg(i));
            out.raw(std::string_view(","));
            expected += "\"Concei\xc3\xa7\xc3\xa3o " + QByteArray::number(i) + "\",";
        }
        const QString longText(1000, u'x'); // longer than a chunk
        out.string(longText);
        expected += '"' + longText.toUtf8() + '"';
        out.finish();
    }
    EXPECT_EQ(sink.data, expected);
    // The 500 short strings take 16 to 18 bytes each with their commas, 8890 in all. At about 64
    // bytes a chunk that makes some 139, so 100 leaves room.
    EXPECT_GT(sink.chunks, 100);
    EXPECT_LE(sink.largest, 6 * 1000 + 2);
}

TEST(AnswerWriter, DiscardDropsOnlyUnsentBytes) {
    BufferSink sink;
    // Ten bytes stay below the chunk size of 16, so nothing has been sent and discard() can still
    // take all of it back.
    AnswerWriter out(sink, 16);
    out.raw(std::string_view("0123456789"));
    EXPECT_FALSE(out.flushedAny());
    out.discard();
    out.raw(std::string_view("ab"));
    out.finish();
    EXPECT_EQ(sink.data, QByteArray("ab"));
}

TEST(Envelope, EchoesIdsAndEscapesMessages) {
    EXPECT_EQ(idText(QJsonValue(7)), QByteArray("7"));
    EXPECT_EQ(idText(QJsonValue(-3.5)), QByteArray("-3.5"));
    EXPECT_EQ(idText(QJsonValue(QStringLiteral("a\"b"))), QByteArray(R"("a\"b")"));
    EXPECT_EQ(idText(QJsonValue(QJsonValue::Null)), QByteArray("null"));
    // The id is passed as finished JSON text, so "9" appears without quotes. The message is plain
    // text and gets escaped, and the answer ends with a line feed.
    EXPECT_EQ(errorAnswer("9", ErrorCode::InvalidParams, QStringLiteral("não \"x\"")),
              QByteArray("{\"jsonrpc\":\"2.0\",\"id\":9,\"error\":{\"code\":-32602,\"message\":"
                         "\"n\xc3\xa3o \\\"x\\\"\"}}\n"));
}
