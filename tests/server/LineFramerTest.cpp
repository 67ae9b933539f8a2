#include "server/Protocol.h"

#include <gtest/gtest.h>

using sdx::server::LineFramer;

namespace {

std::vector<QByteArray> drain(LineFramer& framer) {
    std::vector<QByteArray> lines;
    while (auto line = framer.next()) lines.push_back(*line);
    return lines;
}

} // namespace

// The same lines come out however the stream is cut into two or three pieces.
TEST(LineFramer, StreamCutAtEveryOffset) {
    const QByteArray stream = "{\"a\":1}\n\n{\"b\":\"x\\ny\"}\r\n{\"c\":[]}\n{\"partial\"";
    const std::vector<QByteArray> expected = {"{\"a\":1}", "", "{\"b\":\"x\\ny\"}", "{\"c\":[]}"};
    for (qsizetype i = 0; i <= stream.size(); ++i) {
        for (qsizetype j = i; j <= stream.size(); ++j) {
            LineFramer framer(64);
            ASSERT_TRUE(framer.feed(QByteArrayView(stream).first(i)));
            ASSERT_TRUE(framer.feed(QByteArrayView(stream).sliced(i, j - i)));
            ASSERT_TRUE(framer.feed(QByteArrayView(stream).sliced(j)));
            EXPECT_EQ(drain(framer), expected) << "cut at " << i << " and " << j;
            EXPECT_EQ(framer.linesEnded(), expected.size());
            EXPECT_TRUE(framer.hasPartialLine());
        }
    }
}

TEST(LineFramer, LimitCountsEachLineAndTripsBeforeTheEnd) {
    LineFramer framer(8);
    EXPECT_TRUE(framer.feed("12345678\n"));   // exactly the limit
    EXPECT_TRUE(framer.feed("12345678\r\n")); // the CR is not counted
    EXPECT_EQ(drain(framer), (std::vector<QByteArray>{"12345678", "12345678"}));
    EXPECT_TRUE(framer.feed("1234"));
    EXPECT_TRUE(framer.feed("56789")); // may still end in "\r\n"
    EXPECT_FALSE(framer.feed("0"));    // no LF yet, already too long
    EXPECT_TRUE(framer.overflowed());
    EXPECT_FALSE(framer.feed("\n"));
    EXPECT_FALSE(framer.next());

    LineFramer nine(8);
    EXPECT_FALSE(nine.feed("123456789\n")); // nine bytes and no CR to drop

    LineFramer pieces(8);
    for (char c : QByteArray("1234567890")) {
        const bool ok = pieces.feed(QByteArrayView(&c, 1));
        if (c == '0') EXPECT_FALSE(ok);
        else EXPECT_TRUE(ok);
    }
}
