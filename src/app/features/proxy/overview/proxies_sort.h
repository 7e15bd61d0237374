#pragma once

#include "core/logger/layer_loggers.h"
#include "core/preferences/preferences_entry.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zindle {

// How outbounds are ordered inside a group.
enum class ProxiesSort { unsorted, name, delay };

namespace proxies_sort {
QString name(ProxiesSort sort);
// A text that names no value gives unsorted.
ProxiesSort fromName(const QString& name);
} // namespace proxies_sort

// The user's sort order, stored in "proxies_sort_mode" by the value's name.
class ProxiesSortNotifier
    : public Notifier<ProxiesSort>
    , public AppLogger
{
public:
    static inline const QString preferenceKey = QStringLiteral("proxies_sort_mode");

    ProxiesSort build(Ref& ref) override;
    // Sets the state at once; completes when the preference is written.
    QCoro::Task<> update(ProxiesSort sort);

private:
    std::optional<PreferencesEntry<ProxiesSort, QString>> m_entry;
};

extern const NotifierProvider<ProxiesSortNotifier> proxiesSortNotifierProvider;

} // namespace zindle
