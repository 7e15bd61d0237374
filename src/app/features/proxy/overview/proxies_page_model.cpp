/*
 * Keeps a page-side copy of the group list, the testing flag and the sort name, and turns user
 * actions into calls on the notifiers. State flows one way: a notifier changes, a listener from
 * setUp() stores the new value, then a signal makes bindings read the getters again. Actions go
 * the other way through run() and leave the stored list and sort name alone. m_switching is the
 * exception: select() raises it and its completion callback clears it.
 */
#include "features/proxy/overview/proxies_page_model.h"

#include "core/localization/text_lookup.h"
#include "core/model/error_presenter.h"
#include "core/notification/in_app_notification_controller.h"
#include "features/proxy/overview/is_testing_notifier.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "features/proxy/overview/proxies_sort.h"

#include <QVariantMap>

namespace zindle {

ProxiesPageModel::ProxiesPageModel(QObject* parent)
    : ViewModel(parent)
    , m_items(new RowListModel({"tag", "delay", "selected"}, "tag", this))
{
    setUp();
}

ProxiesPageModel::ProxiesPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
    , m_items(new RowListModel({"tag", "delay", "selected"}, "tag", this))
{
    setUp();
}

void ProxiesPageModel::setUp()
{
    listen(
        proxiesOverviewNotifierProvider,
        [this](const AsyncValue<QList<ProxyGroupEntity>>& list) {
            m_list = list;
            updateItems();
            emit listChanged();
            emit busyChanged();
        },
        true);
    listen(
        isTestingNotifierProvider,
        [this](bool testing) {
            m_testing = testing;
            emit busyChanged();
        },
        true);
    listen(
        proxiesSortNotifierProvider,
        [this](ProxiesSort sort) {
            m_sort = proxies_sort::name(sort);
            emit sortChanged();
        },
        true);
}

const QList<ProxyGroupEntity>* ProxiesPageModel::groups() const
{
    // The fallback keeps the delay test usable during a reload. The returned pointer leads into
    // m_list, so it must not be kept past the next list update.
    if (const auto* value = m_list.valueOrNull())
        return value;
    return m_list.previous() ? &*m_list.previous() : nullptr;
}

QString ProxiesPageModel::content() const
{
    // Loading is tested first, so a reload shows "loading" even when an earlier list is still
    // held. Only the first group counts: if it has no items the page is "empty", whatever later
    // groups contain.
    if (m_list.isLoading())
        return QStringLiteral("loading");
    if (m_list.errorOrNull())
        return QStringLiteral("error");
    const auto* list = m_list.valueOrNull();
    if (!list || list->isEmpty() || list->first().items.isEmpty())
        return QStringLiteral("empty");
    return QStringLiteral("tiles");
}

QString ProxiesPageModel::listErrorText() const
{
    const ErrorInfo* error = m_list.errorOrNull();
    return error ? ErrorPresenter::presentShortError(*error) : QString();
}

void ProxiesPageModel::updateItems()
{
    // With no current value, or no groups, the rows stay empty and setRows() clears the model; the
    // earlier list is not used here.
    QList<QVariantMap> rows;
    const auto* list = m_list.valueOrNull();
    if (list && !list->isEmpty()) {
        const ProxyGroupEntity& group = list->first();
        rows.reserve(group.items.size());
        for (const ProxyItemEntity& item : group.items)
            rows << QVariantMap{{QStringLiteral("tag"), item.tag},
                                {QStringLiteral("delay"), item.urlTestDelay},
                                {QStringLiteral("selected"), item.tag == group.selected}};
    }
    m_items->setRows(rows);
}

bool ProxiesPageModel::delayTestEnabled() const
{
    const auto* list = groups();
    return !m_testing && !m_switching && list && !list->isEmpty();
}

void ProxiesPageModel::select(const QString& outboundTag)
{
    // Unlike the delay test, switching needs a current value, not a list kept from before a
    // reload.
    const auto* list = m_list.valueOrNull();
    if (m_switching || m_testing || !list || list->isEmpty() || !hasContainer())
        return;
    // Raised before the request starts, so a second tap returns at the guard above until the
    // callback has run.
    m_switching = true;
    emit busyChanged();
    run(changeProxySucceeded(container().notifier(proxiesOverviewNotifierProvider), list->first().tag,
                             outboundTag),
        [this](bool switched) {
            m_switching = false;
            emit busyChanged();
            const auto notifications = container().read(inAppNotificationControllerProvider);
            if (switched)
                notifications->showSuccessToast(textByKey(QStringLiteral("proxies.nodeSwitchSuccess")));
            else
                notifications->showErrorToast(textByKey(QStringLiteral("proxies.nodeSwitchError")));
        });
}

void ProxiesPageModel::testDelay()
{
    const auto* list = groups();
    if (!delayTestEnabled() || !list)
        return;
    run(container().notifier(proxiesOverviewNotifierProvider).urlTest(list->first().tag));
}

void ProxiesPageModel::setSort(const QString& sort)
{
    if (!hasContainer())
        return;
    // m_sort is not touched here; it follows when the notifier's new state reaches the listener.
    run(container().notifier(proxiesSortNotifierProvider).update(proxies_sort::fromName(sort)));
}

void ProxiesPageModel::pageShown()
{
    if (m_serverInfoAsked || !hasContainer())
        return;
    // Set before the request, so showing the page again does not repeat it. A call made without a
    // container returns earlier and leaves the flag down, so a later call can still ask.
    m_serverInfoAsked = true;
    run(container().notifier(proxiesOverviewNotifierProvider).fetchServerInfo());
}

} // namespace zindle
