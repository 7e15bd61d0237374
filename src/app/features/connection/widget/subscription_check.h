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

// Until the panel's subscription monitor is in, there is nothing to check.
class NoSubscriptionCheck final : public SubscriptionCheck
{
public:
    QCoro::Task<> performMonitorCheck(ProviderContainer&) override { co_return; }
};

inline const Provider<std::shared_ptr<SubscriptionCheck>> subscriptionCheckProvider{
    "subscriptionCheckProvider",
    [](Ref&) -> std::shared_ptr<SubscriptionCheck> { return std::make_shared<NoSubscriptionCheck>(); }};

} // namespace zindle
