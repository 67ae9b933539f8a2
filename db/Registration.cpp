/*
 * Computes and checks the two trailing check digits of CNPJ and CPF numbers. The public functions
 * supply the length and the maximum weight; withCheckDigits appends the digits to a base, and
 * isValid rebuilds a number from its base and compares.
 */
#include "db/Registration.h"

#include <stdexcept>

namespace sdx::db {

namespace {

bool allDigits(QStringView text) {
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// One check digit over the digits given, weighted from the right 2, 3, ... up to maxWeight
// and then again from 2 (the CNPJ cycle; a CPF never reaches the wrap).
QChar checkDigit(QStringView digits, int maxWeight) {
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = weight == maxWeight ? 2 : weight + 1;
    }
    // "12" sums to 2*2 + 1*3 = 7, so the digit is 4. A rest of 0 or 1 gives 0, as 11 - rest would
    // have two digits.
    const int rest = sum % 11;
    return QChar(u'0' + (rest < 2 ? 0 : 11 - rest));
}

QString withCheckDigits(QStringView base, qsizetype baseLength, int maxWeight, const char* what) {
    if (base.size() != baseLength || !allDigits(base)) throw std::invalid_argument(what);
    QString number = base.toString();
    number += checkDigit(number, maxWeight);
    // The second digit also covers the first, which must be appended by now.
    number += checkDigit(number, maxWeight);
    return number;
}

bool isValid(QStringView digits, qsizetype length, int maxWeight) {
    if (digits.size() != length || !allDigits(digits)) return false;
    // Repeated digits can pass the arithmetic: eleven ones have matching CPF check digits.
    if (digits.count(digits[0]) == length) return false;
    return withCheckDigits(digits.left(length - 2), length - 2, maxWeight, "") == digits;
}

} // namespace

QString cnpjWithCheckDigits(QStringView twelveDigits) {
    return withCheckDigits(twelveDigits, 12, 9, "CNPJ base must be 12 digits");
}

QString cpfWithCheckDigits(QStringView nineDigits) {
    return withCheckDigits(nineDigits, 9, 11, "CPF base must be 9 digits");
}

bool isValidCnpj(QStringView digits) { return isValid(digits, 14, 9); }

bool isValidCpf(QStringView digits) { return isValid(digits, 11, 11); }

} // namespace sdx::db
