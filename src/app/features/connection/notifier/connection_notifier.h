#pragma once

#include "core/providers/provider_container.h"
#include "features/profile/model/profile_entity.h"

#include <QCoroTask>
#include <optional>

namespace zindle {

// The connection state. Nothing connects yet: the state stays false and reconnect has nothing to restart.
class ConnectionNotifier : public Notifier<bool>
{
public:
    bool build(Ref& ref) override;
    // Restarts the core with the profile while connected; otherwise does nothing.
    virtual QCoro::Task<> reconnect(std::optional<ProfileEntity> profile);
};

extern const NotifierProvider<ConnectionNotifier> connectionNotifierProvider;

} // namespace zindle
