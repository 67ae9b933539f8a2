#include "server/Sql.h"

#include <gtest/gtest.h>

using sdx::server::CodeIndex;

// Codes in sequence get a dense table, scattered ones a hash; both must answer alike.
TEST(CodeIndex, FindsDenseAndScatteredCodes) {
    for (const std::vector<qint64>& codes :
         {std::vector<qint64>{1, 2, 3, 5, 8}, std::vector<qint64>{7, 99999999, 123456, 0}}) {
        CodeIndex index;
        for (std::size_t i = 0; i < codes.size(); ++i) index.add(codes[i], int(i));
        index.seal();
        for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(index.find(codes[i]), int(i));
        for (qint64 missing :
             {qint64(-1), qint64(4), qint64(6), qint64(100000000), qint64(50000000)})
            EXPECT_EQ(index.find(missing), -1) << missing;
    }
    CodeIndex empty;
    empty.seal();
    EXPECT_EQ(empty.find(1), -1);
}
