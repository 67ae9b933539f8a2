#include "export/FormatF.h"

#include "framework/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sdx {

namespace {

// Hundredths that fit in the 9 characters before the comma is inserted: nine digits, or
// eight after a minus sign.
constexpr std::uint64_t kMaxPositive = 999'999'999;
constexpr std::uint64_t kMaxNegative = 99'999'999;

// The value as the user would type it back, with a decimal comma.
QString valueText(double value) {
    char buf[64];
    // Fixed notation while it stays short ("10000000", not "1e+07").
    auto r = std::fabs(value) < 1e15
                 ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                 : std::to_chars(buf, buf + sizeof buf, value);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

[[noreturn]] void raiseTooLarge(double value, const QString& field) {
    const QString range = QStringLiteral("de -999999,99 a 9999999,99");
    if (field.isEmpty())
        throw sdx::Error(QStringLiteral("O valor %1 não cabe nas 10 posições do arquivo de "
                                        "retorno (%2).")
                             .arg(valueText(value), range));
    throw sdx::Error(QStringLiteral("O valor %1 do campo %2 não cabe nas 10 posições do arquivo "
                                    "de retorno (%3).")
                         .arg(valueText(value), field, range));
}

[[noreturn]] void raiseNotFinite(double value, const QString& field) {
    if (field.isEmpty())
        throw sdx::Error(QStringLiteral("Valor numérico inválido (%1) para o arquivo de retorno.")
                             .arg(valueText(value)));
    throw sdx::Error(QStringLiteral("O campo %1 não tem um valor numérico válido (%2).")
                         .arg(field, valueText(value)));
}

// Hundredths of `magnitude` (>= 0) rounded half away from zero, worked out on the digits of
// its shortest round-trip text. False when the result has more than ten digits.
bool hundredthsFromDigits(double magnitude, std::uint64_t& out) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const char* e = std::find(buf, r.ptr, 'e');
    const char* p = e + 1;
    if (p < r.ptr && *p == '+') ++p;
    int exponent = 0;
    std::from_chars(p, r.ptr, exponent);

    char digits[24];
    int count = 0;
    for (const char* c = buf; c < e; ++c)
        if (*c != '.') digits[count++] = *c;

    // The text is d.ddd x 10^exponent: the digits at index exponent+2 and above (in weight)
    // are whole hundredths, the next one decides the rounding.
    const int kept = exponent + 3;
    if (kept > 10) return false;
    std::uint64_t n = 0;
    for (int i = 0; i < kept; ++i) n = n * 10 + std::uint64_t(i < count ? digits[i] - '0' : 0);
    if (kept >= 0 && kept < count && digits[kept] >= '5') ++n;
    out = n;
    return true;
}

// Hundredths of `magnitude` (>= 0); false when they cannot fit in any field.
bool hundredths(double magnitude, std::uint64_t& out) {
    // Most values are already on a hundredth (12.5, 3.99): when value*100 lies this close to
    // an integer, the shortest text of the value rounds to that same integer, so the digit
    // work can be skipped. Below 1e7 the text and the product each differ from the exact
    // value by far less than the margin.
    if (magnitude < 1e7) {
        const double scaled = magnitude * 100.0;
        const double nearest = std::round(scaled);
        if (std::fabs(scaled - nearest) < 1e-3) {
            out = std::uint64_t(nearest);
            return true;
        }
    }
    return hundredthsFromDigits(magnitude, out);
}

} // namespace

void FormatFInto(char* out, double value, const QString& field) {
    if (!std::isfinite(value)) raiseNotFinite(value, field);
    std::uint64_t n = 0;
    if (!hundredths(std::fabs(value), n)) raiseTooLarge(value, field);
    const bool negative = value < 0 && n != 0;
    if (n > (negative ? kMaxNegative : kMaxPositive)) raiseTooLarge(value, field);

    // Steps 1 to 3: the digits (at least two, "#.00" keeps both decimals) right-aligned in
    // nine zeros, the sign just before them.
    char nine[9];
    std::memset(nine, '0', sizeof nine);
    int pos = 9;
    do {
        nine[--pos] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (pos > 7) pos = 7;
    if (negative) nine[pos - 1] = '-';

    // Step 4: characters 1 to 7, the comma, characters 8 and 9.
    std::memcpy(out, nine, 7);
    out[7] = ',';
    out[8] = nine[7];
    out[9] = nine[8];
}

QString FormatF(double value, const QString& field) {
    char buf[kFormatFWidth];
    FormatFInto(buf, value, field);
    return QString::fromLatin1(buf, kFormatFWidth);
}

} // namespace sdx
