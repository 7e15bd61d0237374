/*
 * Converts sort orders to and from their stored names and keeps the chosen order in preferences.
 * build() creates the preference entry and reads the starting state from it; update() relies on
 * that entry, so build() must have run first.
 */
#include "features/proxy/overview/proxies_sort.h"

#include "core/preferences/preferences_provider.h"

namespace zindle {

namespace proxies_sort {

QString name(ProxiesSort sort)
{
    switch (sort) {
    case ProxiesSort::name:
        return QStringLiteral("name");
    case ProxiesSort::delay:
        return QStringLiteral("delay");
    case ProxiesSort::unsorted:
        break;
    }
    return QStringLiteral("unsorted");
}

ProxiesSort fromName(const QString& name)
{
    // Searching through name() keeps the spellings in one place. The match is exact: "delay" gives
    // delay, "Delay" falls through to unsorted.
    for (ProxiesSort sort : {ProxiesSort::unsorted, ProxiesSort::name, ProxiesSort::delay})
        if (proxies_sort::name(sort) == name)
            return sort;
    return ProxiesSort::unsorted;
}

} // namespace proxies_sort

const NotifierProvider<ProxiesSortNotifier> proxiesSortNotifierProvider{"proxiesSortNotifierProvider"};

ProxiesSort ProxiesSortNotifier::build(Ref& ref)
{
    m_entry.emplace(ref.read(sharedPreferencesProvider), preferenceKey, ProxiesSort::unsorted,
                    PreferencesEntry<ProxiesSort, QString>::Options{.mapFrom = proxies_sort::fromName,
                                                                    .mapTo = proxies_sort::name});
    const ProxiesSort sort = m_entry->read();
    logger().info(QStringLiteral("sort proxies by: [") + proxies_sort::name(sort) + u']');
    return sort;
}

QCoro::Task<> ProxiesSortNotifier::update(ProxiesSort sort)
{
    setState(sort);
    // The coroutine holds its own copy, so a rebuild that replaces m_entry during the write cannot
    // destroy the entry in use.
    const PreferencesEntry<ProxiesSort, QString> entry = *m_entry;
    co_await entry.write(sort);
}

} // namespace zindle
