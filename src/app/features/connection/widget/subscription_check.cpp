/*
 * The provider hands out a stateless adapter that forwards performMonitorCheck to the static
 * SubscriptionMonitorService, so callers work against the interface alone and the service can be
 * replaced behind it.
 */
#include "features/connection/widget/subscription_check.h"

#include "features/panel/service/subscription_monitor.h"

namespace zindle {

namespace {

class MonitorCheck final : public SubscriptionCheck
{
public:
    QCoro::Task<> performMonitorCheck(ProviderContainer& container) override
    {
        co_await SubscriptionMonitorService::performMonitorCheck(container);
    }
};

} // namespace

const Provider<std::shared_ptr<SubscriptionCheck>> subscriptionCheckProvider{
    "subscriptionCheckProvider",
    [](Ref&) -> std::shared_ptr<SubscriptionCheck> { return std::make_shared<MonitorCheck>(); }};

} // namespace zindle
