#pragma once

#include <QString>
#include <QtGlobal>

namespace zindle {

// The running core's traffic: rates in bytes per second, totals in bytes; all zero when not connected.
struct StatsEntity
{
    qint64 uplink = 0;
    qint64 downlink = 0;
    qint64 uplinkTotal = 0;
    qint64 downlinkTotal = 0;

    [[nodiscard]] static StatsEntity empty() { return {}; }
    // "StatsEntity(uplink: 1, downlink: 2, uplinkTotal: 3, downlinkTotal: 4)".
    [[nodiscard]] QString toString() const;
    bool operator==(const StatsEntity&) const = default;
};

} // namespace zindle
