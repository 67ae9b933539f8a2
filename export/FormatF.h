#pragma once
// The 10-character money and quantity field of the return files: "0000012,50".

#include <QString>

namespace sdx {

inline constexpr int kFormatFWidth = 10;

// Formats `value` as the return files expect it:
//   1. "#.00": rounded to two decimals, halves away from zero, a leading "-" when negative,
//      no digit before the decimal point when the integer part is zero (0.5 gives ".50");
//   2. the point dropped, leaving the sign and the digits;
//   3. right-aligned in 9 characters, filled with "0" on the left;
//   4. a "," inserted before the last two characters.
// So 12.5 gives "0000012,50", -3.75 "00000-3,75" and -0.5 "000000-,50".
//
// Rounding works on the shortest decimal text that reads back as the same double (the value
// the user sees), so 1.005 gives "0000001,01" and 2.675 "0000002,68". A value that rounds to
// zero has no sign: -0.001 gives "0000000,00".
//
// Raises Error, naming `field` and the value, when the sign and digits need more than 9
// characters (values from 9999999.995 up and from -999999.995 down) or the value is NaN or
// infinite: such a value never becomes a shifted or cut field.
QString FormatF(double value, const QString& field = QString());

// The same, writing exactly kFormatFWidth bytes at `out` without allocating.
void FormatFInto(char* out, double value, const QString& field = QString());

} // namespace sdx
