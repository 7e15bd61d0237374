#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <memory>

namespace zindle {

// The panel's subscription check run when the app comes back to the foreground. Never throws.
class SubscriptionCheck
{
public:
    virtual ~SubscriptionCheck() = default;
    virtual QCoro::Task<> performMonitorCheck(ProviderContainer& container) = 0;
};

// The panel's subscription monitor (SubscriptionMonitorService).
extern const Provider<std::shared_ptr<SubscriptionCheck>> subscriptionCheckProvider;

} // namespace zindle
