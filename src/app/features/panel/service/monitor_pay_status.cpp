#include "features/panel/service/monitor_pay_status.h"

#include <QSet>

namespace zindle {

namespace {
QSet<QString>& pollers()
{
    static QSet<QString> running;
    return running;
}
} // namespace

void MonitorPayStatus::startMonitoring(const QString& tradeNo)
{
    pollers().insert(tradeNo);
}

bool MonitorPayStatus::isMonitoring(const QString& tradeNo)
{
    return pollers().contains(tradeNo);
}

void MonitorPayStatus::forceStopMonitoring(const QString& tradeNo)
{
    pollers().remove(tradeNo);
}

} // namespace zindle
