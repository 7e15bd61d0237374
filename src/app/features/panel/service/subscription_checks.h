#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <memory>

namespace zindle {

// The subscription recovery and expiry checks that follow a valid stored sign-in, through
// SubscriptionRecoveryService and SubscriptionMonitorService. None of them throws.
class SubscriptionChecks
{
public:
    virtual ~SubscriptionChecks() = default;
    virtual QCoro::Task<> performRecoveryCheck(ProviderContainer& container);
    virtual QCoro::Task<> performMonitorCheck(ProviderContainer& container);
    // The monitor check every hour from now on.
    virtual void startPeriodicMonitoring(ProviderContainer& container);
};

extern const Provider<std::shared_ptr<SubscriptionChecks>> subscriptionChecksProvider;

} // namespace zindle
