/*
 * Checks the text helpers for padding, masks and product pictures, and the message table, by
 * comparing results for fixed inputs.
 */
#include "framework/Helpers.h"
#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "framework/TMessages.h"

#include <gtest/gtest.h>

using namespace sdx;

TEST(Helpers, AjustaFillsWithZerosOnTheLeft) {
    EXPECT_EQ(Ajusta("1", 4), "0001");
    EXPECT_EQ(Ajusta("A1", 4), "00A1");
    EXPECT_EQ(Ajusta("1234", 4), "1234");
    EXPECT_EQ(Ajusta("", 4), "0000");
    // The text is padded as it stands, without regard to a sign: five zeros go before the minus to
    // reach nine characters.
    EXPECT_EQ(Ajusta("-375", 9), "00000-375");
}

TEST(Helpers, TamFixoGivesExactlyTheWidth) {
    EXPECT_EQ(TamFixo("ab", 4), "ab  ");
    // Longer text loses its right end, shorter text gets blanks there.
    EXPECT_EQ(TamFixo("abcdef", 4), "abcd");
    EXPECT_EQ(TamFixo("", 3), "   ");
}

TEST(Helpers, EmptyStringIgnoresMaskLiterals) {
    EXPECT_TRUE(EmptyString(""));
    EXPECT_TRUE(EmptyString("    "));
    EXPECT_TRUE(EmptyString("  /  /    "));
    // Only emptiness is tested, not validity: 31 February counts as filled.
    EXPECT_FALSE(EmptyString("31/02/2024"));
    EXPECT_FALSE(EmptyString(" 1  "));
}

TEST(Helpers, FormatMaskTextAppliesPersonMasks) {
    EXPECT_EQ(FormatMaskText("99.999.999/9999-99;0;_", "11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(FormatMaskText("999.999.999-99;0;_", "52998224725"), "529.982.247-25");
    // A mask works with or without the ";0;_" part, which does not show up in the formatted text.
    EXPECT_EQ(FormatMaskText("99.99.999", "0102003"), "01.02.003");
}

TEST(Helpers, ProductPictureCountsItsLevels) {
    EXPECT_EQ(TDBPict("99.99.999").GetTtNiveis(), 3);
    EXPECT_EQ(TDBPict("99").GetTtNiveis(), 1);
    // Levels are the groups between dots, whatever their widths.
    EXPECT_EQ(TDBPict("9.99.999.9999;0;_").GetTtNiveis(), 4);
}

TEST(Messages, LooksUpByExactKey) {
    TMessages m({"DATA_INV|não é uma data válida.",
                 "DATAINI>DATAFIN|Data inicial deve ser menor ou igual à data final.",
                 "DATAINI_INF|Data inicial deve ser informada."});
    EXPECT_EQ(m.Msg("DATAINI>DATAFIN"), "Data inicial deve ser menor ou igual à data final.");
    EXPECT_EQ(m.Msg("DATA_INV"), "não é uma data válida.");
    EXPECT_EQ(m.Msg("DATAINI_INF"), "Data inicial deve ser informada.");
    // DATAINI begins two of the keys but is none itself, so a prefix match must not be taken.
    EXPECT_THROW(m.Msg("DATAINI"), Error);
}
