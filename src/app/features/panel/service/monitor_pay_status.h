#pragma once

#include <QString>

namespace zindle {

// The order-status pollers, one per trade number.
class MonitorPayStatus
{
public:
    static void startMonitoring(const QString& tradeNo);
    [[nodiscard]] static bool isMonitoring(const QString& tradeNo);
    // Stops and unregisters the poller of tradeNo; nothing when there is none.
    static void forceStopMonitoring(const QString& tradeNo);
};

} // namespace zindle
