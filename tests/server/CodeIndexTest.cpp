#include "server/Sql.h"

#include <QStringList>
#include <gtest/gtest.h>

using sdx::server::CodeIndex;

// Codes in sequence get a dense table, scattered ones a hash, the rest (letters, other
// widths, long codes) their texts; all must answer alike, and exactly: "012" is not "12".
TEST(CodeIndex, FindsCodesAsTexts) {
    const QStringList sets[] = {
        {"000001", "000002", "000003", "000005", "000008"},
        {"00000007", "99999999", "00123456", "00000000"},
        {"00A1", "0001", "0002", "AB12", "01", "0000000000000000000001", "ção1"},
    };
    for (const QStringList& codes : sets) {
        CodeIndex index;
        for (int i = 0; i < codes.size(); ++i) index.add(codes[i], i);
        index.seal();
        for (int i = 0; i < codes.size(); ++i)
            EXPECT_EQ(index.find(codes[i]), i) << qPrintable(codes[i]);
        for (const char* missing : {"000004", "4", "1", "0000001", "00000001", "000001 ", "00a1",
                                    "", "0000000000000000000002", "-00001"})
            EXPECT_EQ(index.find(QString::fromUtf8(missing)), -1) << missing;
    }
    CodeIndex empty;
    empty.seal();
    EXPECT_EQ(empty.find(u"1"), -1);
}
