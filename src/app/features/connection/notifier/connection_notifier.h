#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/profile/model/profile_entity.h"

#include <QCoroTask>
#include <optional>

namespace zindle {

// The least form of the connection notifier, so that callers of reconnect can be built and tested: it holds
// no connection state yet (always false) and a reconnect is only counted and logged.
class ConnectionNotifier
    : public Notifier<bool>
    , public AppLogger
{
public:
    bool build(Ref&) override { return false; }
    // Restarts the core with profile while connected.
    virtual QCoro::Task<> reconnect(std::optional<ProfileEntity> profile);

    int reconnectRequests = 0;
};

extern const NotifierProvider<ConnectionNotifier> connectionNotifierProvider;

} // namespace zindle
