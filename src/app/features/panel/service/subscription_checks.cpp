#include "features/panel/service/subscription_checks.h"

namespace zindle {

QCoro::Task<> SubscriptionChecks::performRecoveryCheck()
{
    co_return;
}

QCoro::Task<> SubscriptionChecks::performMonitorCheck(ProviderContainer&)
{
    co_return;
}

void SubscriptionChecks::startPeriodicMonitoring(ProviderContainer&) { }

const Provider<std::shared_ptr<SubscriptionChecks>> subscriptionChecksProvider{
    "subscriptionChecksProvider", [](Ref&) { return std::make_shared<SubscriptionChecks>(); }};

} // namespace zindle
