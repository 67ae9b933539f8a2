/*
 * Computes and formats fixed-unit amounts in integers alone, without floating point.
 */
#include "db/HostRecords.h"

namespace sdx::db {

qint64 lineTotalCents(qint64 quantityMilli, qint64 unitValueMilli) {
    // millionths to cents: divide by 10^4, rounding half away from zero.
    const qint64 product = quantityMilli * unitValueMilli;
    // Quantity 1500 times unit value 2333 gives 3499500; adding 5000 and dividing gives 350 cents.
    const qint64 magnitude = (product < 0 ? -product : product) + 5000;
    const qint64 cents = magnitude / 10000;
    return product < 0 ? -cents : cents;
}

QString fixedText(qint64 units, int scale) {
    const bool negative = units < 0;
    QString digits = QString::number(negative ? -units : units);
    // Zeros keep a digit before the point: 5 at scale 3 becomes "0005", then "0.005".
    if (digits.size() <= scale) digits = QString(scale + 1 - digits.size(), u'0') + digits;
    if (scale > 0) digits.insert(digits.size() - scale, u'.');
    return negative ? u'-' + digits : digits;
}

} // namespace sdx::db
