#pragma once

#include "core/async/broadcast.h"
#include "core/providers/provider_container.h"
#include "features/stats/model/stats_entity.h"

namespace zindle {

// The figures shown: the core's while connected (a failure reads as zeros), zeros once otherwise. Rebuilt
// whenever being connected changes; kept 10 s after its last listener leaves.
class StatsNotifier
{
public:
    static Broadcast<StatsEntity> build(Ref& ref);
};

extern const StreamProvider<StatsEntity> statsNotifierProvider;

} // namespace zindle
