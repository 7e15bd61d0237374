#include "features/system_proxy/data/stale_system_proxy_repair.h"

#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/preferences/preferences_store.h"
#include "features/config_option/model/option_constants.h"

namespace zindle {

namespace {

// Keeps the backend alive for as long as the work runs, also after the caller gave up waiting.
QCoro::Task<bool> clearDangling(std::shared_ptr<platform::SystemProxyBackend> backend, QSet<int> ports)
{
    const bool changed = co_await backend->clearDangling(std::move(ports));
    co_return changed;
}

} // namespace

QSet<int> staleSystemProxyPorts(const PreferencesStore& preferences)
{
    QSet<int> ports{int(option_constants::defaultMixedPort)};
    const std::optional<PreferenceValue> saved = preferences.get(QStringLiteral("mixed-port"));
    if (saved && std::holds_alternative<qint64>(*saved)) {
        const qint64 port = std::get<qint64>(*saved);
        if (port >= 1 && port <= 65535)
            ports.insert(int(port));
    }
    return ports;
}

QCoro::Task<> repairStaleSystemProxy(std::shared_ptr<PreferencesStore> preferences,
                                     std::shared_ptr<platform::SystemProxyBackend> backend)
{
    try {
        QCoro::Task<bool> work = clearDangling(backend, staleSystemProxyPorts(*preferences));
        (void)co_await withTimeout(std::move(work), kStaleSystemProxyRepairLimit);
    } catch (...) {
        Logger::get(QStringLiteral("system-proxy-repair"))
            .warning(QStringLiteral("could not repair stale system proxy"),
                     ErrorInfo::current(currentStackText()));
    }
}

} // namespace zindle
