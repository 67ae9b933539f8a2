#include "export/FormatF.h"
#include "framework/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

using namespace sdx;

namespace {

struct FormatCase {
    double value;
    const char* expected; // null: the value cannot be written
};

const FormatCase kCases[] = {
    {12.5, "0000012,50"},
    {1, "0000001,00"},
    {0.5, "0000000,50"},
    {0, "0000000,00"},
    {0.125, "0000000,13"}, // the shortest text "0.125" rounds up
    {-3.75, "00000-3,75"},
    {2.675, "0000002,68"}, // the double lies below 2.675; the text the user sees does not
    {1.005, "0000001,01"},
    {-0.5, "000000-,50"},
    {-0.125, "000000-,13"}, // halves away from zero
    {-0.05, "000000-,05"},  // "#.00" keeps both decimals, the sign goes before them
    {-0.001, "0000000,00"}, // rounds to zero: no sign
    {-0.0, "0000000,00"},
    {0.004999, "0000000,00"},
    {1234.5678, "0001234,57"},
    {9999999.99, "9999999,99"},
    {-999999.99, "-999999,99"},
    {9999999.995, nullptr}, // rounds to 10000000.00
    {10000000, nullptr},
    {-1000000, nullptr},
    {-999999.995, nullptr},
    {1e300, nullptr},
    {std::numeric_limits<double>::quiet_NaN(), nullptr},
    {std::numeric_limits<double>::infinity(), nullptr},
};

} // namespace

TEST(FormatF, Cases) {
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        if (c.expected) {
            EXPECT_EQ(FormatF(c.value).toStdString(), c.expected);
            char buf[kFormatFWidth + 1] = {};
            FormatFInto(buf, c.value, QStringLiteral("VRTOTAL"));
            EXPECT_STREQ(buf, c.expected);
        } else {
            EXPECT_THROW(FormatF(c.value), Error);
        }
    }
}

TEST(FormatF, ErrorNamesTheFieldAndTheValue) {
    try {
        FormatF(10000000, QStringLiteral("VRTOTAL"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("VRTOTAL"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("10000000"))) << e.what();
    }
    try {
        FormatF(std::nan(""), QStringLiteral("QTVENDIDA"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("QTVENDIDA"))) << e.what();
    }
}

// The field for a whole number of hundredths, built the long way.
static std::string fieldOf(long hundredths) {
    char digits[16];
    std::snprintf(digits, sizeof digits, hundredths < 0 ? "-%02ld" : "%02ld",
                  std::labs(hundredths));
    char nine[16];
    std::snprintf(nine, sizeof nine, "%9s", digits);
    for (char* p = nine; *p == ' '; ++p) *p = '0';
    return std::string(nine, 7) + "," + std::string(nine + 7, 2);
}

// Every hundredth of a range, and every half-hundredth between them: the shortcut for values
// already on a hundredth and the rounding of the digits must both give the decimal answer.
TEST(FormatF, EveryHundredthAndHalfOfARange) {
    char buf[kFormatFWidth];
    for (long c = -99999; c <= 99999; ++c) {
        FormatFInto(buf, double(c) / 100.0);
        ASSERT_EQ(std::string(buf, kFormatFWidth), fieldOf(c)) << "hundredths " << c;
        // (10c + 5) thousandths: halfway between c and c + 1 hundredths, rounded away from 0.
        const double half = double(10 * c + 5) / 1000.0;
        FormatFInto(buf, half);
        ASSERT_EQ(std::string(buf, kFormatFWidth), fieldOf(c < 0 ? c : c + 1)) << "value " << half;
    }
}
