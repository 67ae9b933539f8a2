/*
 * Checks the CNPJ and CPF functions both ways: complete numbers must pass or fail as a whole, and
 * numbers given without their last two digits must get the right ones or throw.
 */
#include "db/Registration.h"

#include <gtest/gtest.h>

using namespace sdx::db;

TEST(Registration, KnownNumbersValidate) {
    EXPECT_TRUE(isValidCnpj(u"11222333000181"));
    EXPECT_TRUE(isValidCnpj(u"11444777000161"));
    EXPECT_TRUE(isValidCpf(u"52998224725"));
    EXPECT_TRUE(isValidCpf(u"11144477735"));
}

TEST(Registration, CheckDigitsAreComputed) {
    EXPECT_EQ(cnpjWithCheckDigits(u"112223330001"), QStringLiteral("11222333000181"));
    EXPECT_EQ(cpfWithCheckDigits(u"529982247"), QStringLiteral("52998224725"));
    // A remainder below 2 gives the check digit 0.
    EXPECT_EQ(cpfWithCheckDigits(u"123456789"), QStringLiteral("12345678909"));
}

TEST(Registration, RejectsWrongNumbers) {
    for (const char16_t* bad : {u"11222333000182", u"1122233300018", u"1122233300018a",
                                u"00000000000000", u"11111111111111"})
        EXPECT_FALSE(isValidCnpj(bad)) << QString::fromUtf16(bad).toStdString();
    // Repeated digits need a rule of their own: 11111111111 satisfies the CPF sums, since 54 and
    // 65 both leave 10 modulo 11 and so give the check digit 1.
    for (const char16_t* bad : {u"52998224726", u"5299822472", u"11111111111", u"5299822472x"})
        EXPECT_FALSE(isValidCpf(bad)) << QString::fromUtf16(bad).toStdString();
    EXPECT_THROW(cpfWithCheckDigits(u"12345678"), std::invalid_argument);
    EXPECT_THROW(cnpjWithCheckDigits(u"11222333000a"), std::invalid_argument);
}
