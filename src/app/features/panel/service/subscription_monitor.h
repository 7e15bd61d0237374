#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace zindle {

// What the panel's "/api/v1/user/getSubscribe" says of the account.
struct SubscriptionStatus
{
    bool isExpired = false;
    bool hasValidSubscription = false;
    std::optional<qint64> expiredAt; // Unix seconds
    std::optional<QString> planId;
    // "data" was null: read as expired with no plan, but not trusted on one reading.
    bool noData = false;

    bool operator==(const SubscriptionStatus&) const = default;
};

// Keeps the account's imported subscription in step with the panel, with no screen: an account whose
// subscription has expired or that has no plan loses the profiles stored for it (panel::Subscription's
// record), otherwise its subscription URL is added or refreshed. Progress goes to the console only; the
// token and the subscription URL (beyond urlForLog) never do.
class SubscriptionMonitorService
{
public:
    static constexpr std::chrono::milliseconds period{std::chrono::hours(1)};
    // How long after a reading with "data" null the panel is asked again.
    static constexpr std::chrono::milliseconds noDataRecheckDelay{std::chrono::seconds(30)};
    static inline const QString lastCheckTimeKey = QStringLiteral("last_subscription_monitor_check_time");

    // One check at a time per container: a check asked for while one runs joins it. It holds a turn of
    // panel::Subscription::profileGuard from the status read to its last profile change. Never throws.
    static QCoro::Task<> performMonitorCheck(ProviderContainer& container);
    // The check every period from now on, on the timer source; replaces an earlier timer of the container.
    static void startPeriodicMonitoring(ProviderContainer& container);

private:
    static QCoro::Task<> runCheck(ProviderContainer& container);
    // None when the read failed; a 403 refusal also wipes the stored credentials.
    static QCoro::Task<std::optional<SubscriptionStatus>>
    _checkSubscriptionStatus(ProviderContainer& container, QString token);
    static QCoro::Task<> _tryUpdateToLatestSubscription(ProviderContainer& container, QString token);
    static QCoro::Task<bool> _addSubscriptionSilently(ProviderContainer& container, QString url);
    static QCoro::Task<> _cleanupExpiredSubscriptionProfiles(ProviderContainer& container);
    static QCoro::Task<> _cleanupRemoteProfiles(ProviderContainer& container);
    static QCoro::Task<> _updateLastCheckTime();
};

// At most once a day: when the account has no plan but paid an order in the last 25 hours, asks the panel
// for the subscription once more (the answer is only logged). Console lines only.
class SubscriptionRecoveryService
{
public:
    static constexpr std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
    static constexpr std::chrono::hours recentPaymentAge{25};
    static constexpr std::chrono::milliseconds recoveryLimit{std::chrono::seconds(30)};
    static inline const QString lastCheckTimeKey = QStringLiteral("last_subscription_recovery_check_time");
    static inline const QString timeoutMessage = QStringLiteral("订阅恢复超时");

    // One check at a time per container; a second call while one runs joins it. Never throws.
    static QCoro::Task<> performRecoveryCheck(ProviderContainer& container);

private:
    static QCoro::Task<> runCheck(ProviderContainer& container);
    static bool _shouldPerformCheck();
    static QCoro::Task<bool> _checkSubscriptionStatus(QString token);
    static QCoro::Task<bool> _checkForPaidOrders(QString token);
    static QCoro::Task<> _performSubscriptionRecovery(ProviderContainer& container);
    static QCoro::Task<> _updateLastCheckTime();
};

} // namespace zindle
