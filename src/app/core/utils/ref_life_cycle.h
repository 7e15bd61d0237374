#pragma once

#include "core/providers/provider_container.h"

namespace zindle {

// Delayed release: a provider declared with disposeDelay(d) stays built for d after its last listener
// leaves; a listener that comes back within d keeps its state, and disposal cancels the wait.
//
//   inline const NotifierProvider<ProxiesOverviewNotifier> proxiesOverviewNotifierProvider{
//       "proxiesOverviewNotifierProvider", RefLifeCycle::disposeDelay(15s)};
class RefLifeCycle
{
public:
    [[nodiscard]] static constexpr AutoDispose disposeDelay(milliseconds duration)
    {
        return AutoDispose{duration};
    }
};

} // namespace zindle
