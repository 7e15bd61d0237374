#pragma once

#include "core/async/async_value.h"
#include "core/async/broadcast.h"
#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/proxy/data/proxy_repository.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/proxy/overview/proxies_sort.h"

#include <QCoroTask>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// The sorted, visible outbound groups while the connection is up, and node switching: a hot switch inside the
// running core, checked against the core's next lists, or a restart once hot switching proved unreliable.
class ProxiesOverviewNotifier
    : public Notifier<AsyncValue<QList<ProxyGroupEntity>>>
    , public AppLogger
{
public:
    using State = AsyncValue<QList<ProxyGroupEntity>>;
    using ResultType = QList<ProxyGroupEntity>;

    static constexpr std::chrono::milliseconds throttleWindow{100};
    static constexpr std::chrono::milliseconds verifyDelay{300};
    static constexpr std::chrono::milliseconds verifyWait{1000};
    static constexpr int verifyAttempts = 3;
    static constexpr std::chrono::milliseconds reconnectDelay{1000};

    // Process-wide, shared by every instance; never stored.
    static inline int hotSwitchSuccessCount = 0;
    static inline int hotSwitchFailureCount = 0;
    // Tests only: back to a fresh process.
    static void resetHotSwitchCountsForTesting();

    State build(Ref& ref) override;

    // Switches outbound in group. Throws the ProxyFailure of a refused selection (the state stays).
    QCoro::Task<> changeProxy(QString groupTag, QString outboundTag);
    // Starts a delay test; never fails.
    QCoro::Task<> urlTest(QString groupTag);
    // The panel's server list answer, or none; never fails.
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchServerInfo();

    // Groups keep their order; items sorted inside each group, selected tags derived again.
    [[nodiscard]] static QList<ProxyGroupEntity> _sortOutbounds(QList<ProxyGroupEntity> groups,
                                                                ProxiesSort sort);
    // False once at least 5 switches were recorded and no more than 70 % of them were verified.
    [[nodiscard]] static bool _shouldUseHotSwitch();
    static void _recordHotSwitchResult(bool verified);
    // The group a switch selects in: the chosen group when it is a selector, else the first selector group,
    // else the chosen group.
    [[nodiscard]] static QString switchGroupFor(const QList<ProxyGroupEntity>& groups,
                                                const QString& groupTag);

    // Whether the core's next lists show outbound selected in group (see the verification rules).
    QCoro::Task<bool> _verifyHotSwitchWithRetry(QString groupTag, QString outboundTag);

private:
    void receive(const ProxyGroupsResult& result);
    void passOn(const ProxyGroupsResult& result);
    void receiveError(const ErrorInfo& error);
    [[nodiscard]] bool connected();

    ProviderContainer* m_container = nullptr;
    ProxiesSort m_sort = ProxiesSort::unsorted;
    Subscription m_stream;
    TimerHandle m_window;
    std::optional<ProxyGroupsResult> m_newest;
};

// Disposed 15 s after its last listener left.
extern const NotifierProvider<ProxiesOverviewNotifier> proxiesOverviewNotifierProvider;

// changeProxy for a screen: true when the core took the selection, false when it refused (a ProxyFailure).
QCoro::Task<bool> changeProxySucceeded(ProxiesOverviewNotifier& overview, QString groupTag,
                                       QString outboundTag);

} // namespace zindle
