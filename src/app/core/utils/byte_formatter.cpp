/*
 * Formats byte counts by dividing down to a unit, or straight to GiB, and passing the quotient to
 * number for rounding and trimming.
 */
#include "core/utils/byte_formatter.h"

#include <array>
#include <cmath>

namespace zindle {

namespace {

const std::array<const char*, 9> units{"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};

// At most two decimals, trailing zeros and point dropped, "." as separator and no grouping.
QString number(double value)
{
    QString text = QString::number(std::round(value * 100.0) / 100.0, 'f', 2);
    // The point stops this loop, so the zeros of whole numbers survive: "10.00" becomes "10." and
    // then "10".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    // A tiny negative such as -0.001 rounds to negative zero and would otherwise show its sign.
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text;
}

QString scaled(qint64 bytes)
{
    double value = double(bytes);
    std::size_t unit = 0;
    // The unit is chosen before rounding: 1536 gives "1.5KiB", but 1048575 is 1023.999 KiB and
    // shows as "1024KiB".
    while (unit + 1 < units.size() && std::fabs(value) >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    return number(value) + QLatin1String(units[unit]);
}

} // namespace

QString ByteFormatter::size(qint64 bytes)
{
    return scaled(bytes);
}

QString ByteFormatter::sizeGB(qint64 bytes)
{
    return number(double(bytes) / (1024.0 * 1024.0 * 1024.0)) + QStringLiteral("GiB");
}

QString ByteFormatter::sizeOf(qint64 used, qint64 total)
{
    return sizeGB(used) + QStringLiteral(" / ") + sizeGB(total);
}

QString ByteFormatter::speed(qint64 bytesPerSecond)
{
    return scaled(bytesPerSecond) + QStringLiteral("/s");
}

} // namespace zindle
