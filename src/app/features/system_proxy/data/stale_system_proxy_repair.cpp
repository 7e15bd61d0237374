/*
 * Collects the ports a leftover proxy may use, hands them to the backend and waits no longer than
 * the limit. Errors end in a logged warning, so a caller can await the repair without a handler.
 */
#include "features/system_proxy/data/stale_system_proxy_repair.h"

#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/preferences/preferences_store.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/option_constants.h"

namespace zindle {

namespace {

// Keeps the backend alive for as long as the work runs, also after the caller gave up waiting.
QCoro::Task<bool> clearDangling(std::shared_ptr<platform::SystemProxyBackend> backend, QSet<int> ports)
{
    // Awaiting here keeps this frame, and with it the backend parameter, until the work ends.
    const bool changed = co_await backend->clearDangling(std::move(ports));
    co_return changed;
}

} // namespace

QSet<int> staleSystemProxyPorts(std::shared_ptr<PreferencesStore> preferences)
{
    // Being a set, it holds one port when the option still has its default.
    return {int(option_constants::defaultMixedPort), int(ConfigOptions::mixedPortIn(std::move(preferences)))};
}

QCoro::Task<> repairStaleSystemProxy(std::shared_ptr<PreferencesStore> preferences,
                                     std::shared_ptr<platform::SystemProxyBackend> backend)
{
    try {
        // Reading the ports is inside the try as well, so an error there ends in the same warning.
        QCoro::Task<bool> work = clearDangling(backend, staleSystemProxyPorts(preferences));
        (void)co_await withTimeout(std::move(work), kStaleSystemProxyRepairLimit);
    } catch (...) {
        Logger::get(QStringLiteral("system-proxy-repair"))
            .warning(QStringLiteral("could not repair stale system proxy"),
                     ErrorInfo::current(currentStackText()));
    }
}

} // namespace zindle
