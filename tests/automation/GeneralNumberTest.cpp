// The number form of general columns.

#include "automation/GeneralNumber.h"

#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace sdx::automation::test {
namespace {

TEST(GeneralNumber, ReadsTheWritersForm) {
    // The form is digits, a comma and exactly two decimals. The whole part may be missing, as in
    // ",50", and the minus may stand before the zero padding or after it: "-0000,50" and
    // "00000-3,75" are both read.
    const std::pair<std::string_view, double> cases[] = {
        {"0000012,50", 12.5},
        {"0000000,50", 0.5},
        {",50", 0.5},
        {"00000-3,75", -3.75},
        {"-0000,50", -0.5},
        {"0001234,56", 1234.56},
        {"0000000,01", 0.01},
        {"0000000,00", 0.0},
        {"99999999999999999,99", 99999999999999999.99},
        {"0000000,10", 0.1},
        {"-123456789012,34", -123456789012.34},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(std::string(text));
        const auto parsed = parseGeneralNumber(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, value); // exact: the nearest double to the decimal
    }
    // Minus zero compares equal to zero, so EXPECT_EQ could not tell them apart; the sign bit
    // shows that a negative zero amount comes out as plain 0.
    EXPECT_FALSE(std::signbit(*parseGeneralNumber("00000-0,00")));
}

// The sheet carries the number as the shortest decimal text, which must read back as the value.
TEST(GeneralNumber, FormatsTheShortestDecimalOfTheSameValue) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"0000012,50", "12.5"},  {",50", "0.5"},
        {"00000-3,75", "-3.75"}, {"-0000,50", "-0.5"},
        {"0000100,00", "100"},   {"0000000,00", "0"},
        {"00000-0,00", "0"},     {"0000000,01", "0.01"},
        {"0000000,10", "0.1"},   {"99999999999999999,99", "99999999999999999.99"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text));
        char out[64];
        const std::size_t size = formatGeneralNumber(text, out);
        // The text is bounded by the returned size and not by a terminating zero.
        const std::string_view formatted(out, size);
        EXPECT_EQ(formatted, expected);
        double back = 0;
        std::from_chars(formatted.data(), formatted.data() + formatted.size(), back);
        // The comparison is exact: shortening must not lose a digit that the double needs, so
        // "12.5" has to read back as the very value parsed from "0000012,50".
        EXPECT_EQ(back, *parseGeneralNumber(text));
    }
    char out[64];
    // Size 0 is how the caller learns that the field is no number and must be written as text.
    for (std::string_view text : {"12,5", "Bar", "", "12.50"})
        EXPECT_EQ(formatGeneralNumber(text, out), 0u);
}

TEST(GeneralNumber, LeavesEverythingElseAsText) {
    // Near misses of the form. One or three decimals, a point, a space, a plus sign or a missing
    // comma each make a field text, so codes such as "0001" keep their zeros. "1-2,00" is refused
    // although "00000-3,75" is read, because only padding zeros may precede the minus.
    for (std::string_view text :
         {"", ",", "-", "12", "0001", "12,5", "12,500", "12.50", " 12,50", "12,50 ", "1.234,56",
          "Bar", "12,5a", "--1,00", "1-2,00", "+12,50", "12,-5"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(parseGeneralNumber(text).has_value());
    }
}

} // namespace
} // namespace sdx::automation::test
