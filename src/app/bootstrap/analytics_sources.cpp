/*
 * Gathers the callbacks through which the analytics service reaches the rest of the app. Apart
 * from the secure store, which is fetched from the container at once, each value is looked up when
 * its callback runs, so the device, panel and currency are not queried while the set is being
 * built.
 */
#include "bootstrap/analytics_sources.h"

#include "core/database/connection/database_connection.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/secure_store.h"
#include "features/panel/data/http_service.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "platform/device_info/device_info.h"
#include "platform/hosted_analytics/hosted_analytics_sink.h"
#include "platform/registry/platform_registry.h"
#include "utils/device_id_manager.h"

namespace zindle {

namespace {

QCoro::Task<> ensurePanelBaseUrl()
{
    // The service is a local of this coroutine and so stays alive until the awaited call finishes.
    // A plain lambda returning the inner task would destroy it first.
    HttpService http;
    co_await http.ensureBaseUrl();
}

} // namespace

AnalyticsService::Sources appAnalyticsSources(ProviderContainer& container)
{
    const std::shared_ptr<SecureStore> store = container.read(secureStoreProvider);
    return AnalyticsService::Sources{
        .deviceId = [] { return DeviceIdManager::getConsistentDeviceId(); },
        .osVersion = [] { return platform::DeviceInfo::osVersion(); },
        .deviceModel = [] { return platform::DeviceInfo::model(); },
        .hostedSink
        = [] { return platform::PlatformRegistry::instance().find<platform::HostedAnalyticsSink>(); },
        .panel = AnalyticsPanel{.ensureBaseUrl = [] { return ensurePanelBaseUrl(); },
                                .baseUrl = [] { return HttpService::baseUrl; },
                                .acceptLanguage = [] { return HttpService::_getAcceptLanguage(); }},
        .secrets =
            [store] {
                // Captured by value, the shared pointer keeps the store alive as long as the
                // callback. Keys without a stored value are left out, so the list can be shorter
                // than the key list and positions do not correspond.
                QStringList values;
                for (const QString& key : SecureStore::appSecretKeys())
                    if (const std::optional<QString> value = store->read(key))
                        values << *value;
                return values;
            },
        // The container lives as long as the app.
        .currencyCode = [&container] { return container.read(currencyCodeProvider); },
        .cacheDirectory = [] { return databaseDirectory(); },
    };
}

} // namespace zindle
