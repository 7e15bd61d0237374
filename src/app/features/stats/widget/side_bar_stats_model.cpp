/*
 * Feeds the side-bar panel with formatted traffic figures. The running state drives setConnected,
 * which opens or cancels the statistics subscription, and the figures pass through setStats, which
 * drops unchanged ones before signalling. The panel's form is bound separately to a stored
 * preference.
 */
#include "features/stats/widget/side_bar_stats_model.h"

#include "core/preferences/general_preferences.h"
#include "core/utils/byte_formatter.h"
#include "features/connection/notifier/service_running.h"
#include "features/stats/notifier/stats_notifier.h"

namespace zindle {

SideBarStatsModel::SideBarStatsModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

SideBarStatsModel::SideBarStatsModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void SideBarStatsModel::setUp()
{
    bind(m_showAll, showAllSidebarStatsProvider, &SideBarStatsModel::showAllChanged);
    // Loading and error count as not connected.
    listen(
        serviceRunningProvider,
        [this](const AsyncValue<bool>& running) {
            const bool* v = running.valueOrNull();
            setConnected(v && *v);
        },
        true);
}

void SideBarStatsModel::setConnected(bool connected)
{
    // Returns early only when the subscription also matches the flag: at start false meets false
    // with no subscription and nothing happens, while true with an inactive subscription goes on
    // and subscribes again.
    if (connected == m_connected && (connected == m_statsSubscription.active()))
        return;
    const bool changed = connected != m_connected;
    m_connected = connected;
    m_statsSubscription.cancel();
    // Clears the old figures, so none from an earlier connection show before the first new event.
    setStats(StatsEntity::empty());
    if (connected && hasContainer()) {
        m_statsSubscription = container().listen(
            statsNotifierProvider,
            [this](const AsyncValue<StatsEntity>& v) {
                // No value, as while loading, reads as zeros.
                const StatsEntity* s = v.valueOrNull();
                setStats(s ? *s : StatsEntity::empty());
            },
            [this](const ErrorInfo&) { setStats(StatsEntity::empty()); }, true);
    }
    // Emitted last, so that handlers find the figures and the subscription already switched over.
    if (changed)
        emit connectedChanged();
}

void SideBarStatsModel::setStats(const StatsEntity& stats)
{
    if (stats == m_stats)
        return;
    m_stats = stats;
    emit statsChanged();
}

QString SideBarStatsModel::uplinkSpeed() const
{
    return ByteFormatter::speed(m_stats.uplink);
}

QString SideBarStatsModel::downlinkSpeed() const
{
    return ByteFormatter::speed(m_stats.downlink);
}

QString SideBarStatsModel::uplinkTotal() const
{
    return ByteFormatter::size(m_stats.uplinkTotal);
}

QString SideBarStatsModel::downlinkTotal() const
{
    return ByteFormatter::size(m_stats.downlinkTotal);
}

void SideBarStatsModel::toggleShowAll()
{
    // m_showAll is not set here; it follows the stored preference through the binding made in
    // setUp.
    run(container().notifier(showAllSidebarStatsProvider).update(!m_showAll));
}

} // namespace zindle
