#pragma once

#include <QString>
#include <QStringView>

namespace sdx::db {

// Brazilian registration numbers as bare digits: CNPJ (companies, 14 digits) and CPF
// (persons, 11 digits), each ending in two check digits computed modulo 11.

// The 14-digit CNPJ whose first 12 digits are given. Throws std::invalid_argument when
// the text is not 12 digits.
QString cnpjWithCheckDigits(QStringView twelveDigits);

// The 11-digit CPF whose first 9 digits are given. Throws std::invalid_argument when the
// text is not 9 digits.
QString cpfWithCheckDigits(QStringView nineDigits);

// True for 14 (or 11) digits whose check digits are right and that are not all one digit.
bool isValidCnpj(QStringView digits);
bool isValidCpf(QStringView digits);

} // namespace sdx::db
