#pragma once

#include <QString>

namespace zindle {

// Byte counts in units of 1024 (B, KiB, MiB, …), at most two decimals, no space before the unit.
class ByteFormatter
{
public:
    [[nodiscard]] static QString size(qint64 bytes);
    [[nodiscard]] static QString sizeGB(qint64 bytes);
    // "used / total", both in GiB.
    [[nodiscard]] static QString sizeOf(qint64 used, qint64 total);
    [[nodiscard]] static QString speed(qint64 bytesPerSecond);
};

} // namespace zindle
