#pragma once

#include "core/async/async_value.h"
#include "core/async/broadcast.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/proxy/model/proxy_entity.h"

#include <optional>

namespace zindle {

// The outbound in use: the first item of the first group of the core's active-groups report. An error while
// not connected (ServiceNotRunning), on a failure of the report, or when the report names no outbound.
class ActiveProxyNotifier
    : public Notifier<AsyncValue<ProxyItemEntity>>
    , public AppLogger
{
public:
    using State = AsyncValue<ProxyItemEntity>;
    using ResultType = ProxyItemEntity;

    State build(Ref& ref) override;

private:
    void deliver(State value);

    Subscription m_stream;
    bool m_building = false;
    std::optional<State> m_first;
};

extern const NotifierProvider<ActiveProxyNotifier> activeProxyNotifierProvider;

} // namespace zindle
