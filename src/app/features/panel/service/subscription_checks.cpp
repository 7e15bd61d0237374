/*
 * Forwards the recovery check, the monitor check and the start of the hourly monitoring to the
 * static functions of the two services, keeps no state of its own, and hands out the object
 * through a provider, one per container.
 */
#include "features/panel/service/subscription_checks.h"

#include "features/panel/service/subscription_monitor.h"

namespace zindle {

QCoro::Task<> SubscriptionChecks::performRecoveryCheck(ProviderContainer& container)
{
    co_await SubscriptionRecoveryService::performRecoveryCheck(container);
}

QCoro::Task<> SubscriptionChecks::performMonitorCheck(ProviderContainer& container)
{
    co_await SubscriptionMonitorService::performMonitorCheck(container);
}

void SubscriptionChecks::startPeriodicMonitoring(ProviderContainer& container)
{
    SubscriptionMonitorService::startPeriodicMonitoring(container);
}

const Provider<std::shared_ptr<SubscriptionChecks>> subscriptionChecksProvider{
    "subscriptionChecksProvider", [](Ref&) { return std::make_shared<SubscriptionChecks>(); }};

} // namespace zindle
