/*
 * Derives the home page's server card from two sources: the connection state decides whether the
 * proxy list is subscribed to, and the latest list state, kept in m_list, feeds the getters. Data
 * runs from the connection listener through setConnected and setList to changed(), after which the
 * getters work their answers out afresh. A switch goes out through the overview notifier and
 * leaves m_list alone, so the card follows once the subscription delivers a new list.
 */
#include "features/home/server_card_model.h"

#include "core/localization/text_lookup.h"
#include "core/notification/in_app_notification_controller.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "features/proxy/widget/proxy_tile_rules.h"

namespace zindle {

ServerCardModel::ServerCardModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

ServerCardModel::ServerCardModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void ServerCardModel::setUp()
{
    listen(
        connectionNotifierProvider,
        [this](const AsyncValue<ConnectionStatus>& state) {
            const ConnectionStatus* status = state.valueOrNull();
            // A connection state without a value, or with a status other than Connected, counts as
            // not connected.
            setConnected(status && status->is<Connected>());
        },
        true);
}

void ServerCardModel::setConnected(bool connected)
{
    // Repeated reports of the same state stop here, so they do not tear down and rebuild the list
    // subscription.
    if (connected == m_connected)
        return;
    m_connected = connected;
    // Cancelled before the empty list is set, so that a later update of the old subscription
    // cannot overwrite it.
    m_listSubscription.cancel();
    if (!connected || !hasContainer()) {
        setList(AsyncValue<QList<ProxyGroupEntity>>::data({}));
        return;
    }
    // The second callback stores a failure of the list as an error state, so m_list does not keep
    // showing the list from before it.
    m_listSubscription = container().listen(
        proxiesOverviewNotifierProvider,
        [this](const AsyncValue<QList<ProxyGroupEntity>>& list) { setList(list); },
        [this](const ErrorInfo& error) { setList(AsyncValue<QList<ProxyGroupEntity>>::error(error)); }, true);
}

void ServerCardModel::setList(AsyncValue<QList<ProxyGroupEntity>> list)
{
    m_list = std::move(list);
    emit changed();
}

std::optional<ProxyItemEntity> ServerCardModel::currentOutbound(const ProxyGroupEntity& group)
{
    if (group.items.isEmpty())
        return std::nullopt;
    // Searching from the back makes the last match win. With tags [x, y, y] and y selected the
    // second y is returned; with z selected nothing matches and x is returned.
    for (auto it = group.items.crbegin(); it != group.items.crend(); ++it)
        if (it->tag == group.selected)
            return *it;
    return group.items.first();
}

std::optional<ProxyGroupEntity> ServerCardModel::firstGroup(const AsyncValue<QList<ProxyGroupEntity>>& list)
{
    const QList<ProxyGroupEntity>* groups = list.valueOrNull();
    if (!groups || groups->isEmpty())
        return std::nullopt;
    return groups->first();
}

QString ServerCardModel::text() const
{
    const auto group = firstGroup(m_list);
    const auto current = group ? currentOutbound(*group) : std::nullopt;
    // Reached both without a group and with a first group that has no items.
    if (!current)
        return textByKey(QStringLiteral("home.noServerSelected"));
    return ProxyTileRules::tileText(current->tag);
}

bool ServerCardModel::tappable() const
{
    const auto group = firstGroup(m_list);
    return group && currentOutbound(*group).has_value();
}

QString ServerCardModel::groupTag() const
{
    const auto group = firstGroup(m_list);
    return group ? group->tag : QString();
}

void ServerCardModel::switchTo(const QString& groupTag, const QString& outboundTag)
{
    if (!hasContainer())
        return;
    run(changeProxySucceeded(container().notifier(proxiesOverviewNotifierProvider), groupTag, outboundTag),
        [this](bool switched) {
            if (!switched)
                container()
                    .read(inAppNotificationControllerProvider)
                    ->showErrorToast(textByKey(QStringLiteral("proxies.nodeSwitchError")));
        });
}

} // namespace zindle
