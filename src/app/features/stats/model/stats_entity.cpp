/*
 * Renders the four figures as text, filling the numbered places in order, uplink first.
 */
#include "features/stats/model/stats_entity.h"

namespace zindle {

QString StatsEntity::toString() const
{
    return QStringLiteral("StatsEntity(uplink: %1, downlink: %2, uplinkTotal: %3, downlinkTotal: %4)")
        .arg(uplink)
        .arg(downlink)
        .arg(uplinkTotal)
        .arg(downlinkTotal);
}

} // namespace zindle
