/*
 * Lists the nodes of one proxy group for a sheet. Each constructor subscribes to the overview and
 * caches the whole list, and setGroupTag() picks the group. items() and emptyText() are worked out
 * afresh from those two inputs on each call, and changed() is emitted when either is set.
 */
#include "features/home/node_sheet_model.h"

#include "core/localization/text_lookup.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "features/proxy/widget/proxy_tile_rules.h"

#include <QVariantMap>

namespace zindle {

NodeSheetModel::NodeSheetModel(QObject* parent)
    : ViewModel(parent)
{
    listen(
        proxiesOverviewNotifierProvider,
        [this](const AsyncValue<QList<ProxyGroupEntity>>& list) {
            m_list = list;
            emit changed();
        },
        true);
}

NodeSheetModel::NodeSheetModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    listen(
        proxiesOverviewNotifierProvider,
        [this](const AsyncValue<QList<ProxyGroupEntity>>& list) {
            m_list = list;
            emit changed();
        },
        true);
}

// Searches from the back, so among groups with the same tag the last one wins: for tags a, b, a
// the third group is returned, as a copy.
std::optional<ProxyGroupEntity> NodeSheetModel::groupIn(const QList<ProxyGroupEntity>& groups,
                                                        const QString& tag)
{
    for (auto it = groups.crbegin(); it != groups.crend(); ++it)
        if (it->tag == tag)
            return *it;
    return std::nullopt;
}

void NodeSheetModel::setGroupTag(const QString& tag)
{
    if (tag == m_groupTag)
        return;
    m_groupTag = tag;
    emit changed();
}

QVariantList NodeSheetModel::items() const
{
    const QList<ProxyGroupEntity>* groups = m_list.valueOrNull();
    // A list without a value and a tag that matches no group both end in an empty result.
    const auto group = groups ? groupIn(*groups, m_groupTag) : std::nullopt;
    QVariantList items;
    if (!group)
        return items;
    for (const ProxyItemEntity& item : group->items) {
        items << QVariantMap{
            {QStringLiteral("tag"), item.tag},
            {QStringLiteral("text"), ProxyTileRules::tileText(item.tag)},
            {QStringLiteral("delay"), item.urlTestDelay},
            {QStringLiteral("selected"), item.tag == group->selected},
        };
    }
    return items;
}

QString NodeSheetModel::emptyText() const
{
    // The nodes come first: an error is reported only when there is nothing to list. A list that
    // is still loading gets the same text as an empty group.
    if (!items().isEmpty())
        return {};
    if (m_list.errorOrNull())
        return textByKey(QStringLiteral("failure.unexpected"));
    return textByKey(QStringLiteral("proxies.emptyProxiesMsg"));
}

} // namespace zindle
