#include "bootstrap/startup_work.h"

#include "bootstrap/step_runner.h"
#include "core/app_info/app_info.h"
#include "core/directories/app_directories.h"
#include "core/logger/logger_controller.h"
#include "core/preferences/preferences_migration.h"
#include "core/preferences/preferences_provider.h"
#include "features/auto_start/notifier/auto_start_notifier.h"
#include "features/deep_link/notifier/deep_link_notifier.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/system_proxy/data/stale_system_proxy_repair.h"
#include "features/system_proxy/data/system_proxy_provider.h"

#include <QDir>

namespace zindle {

namespace {

QCoro::Task<Directories> readDirectories(ProviderContainer* container)
{
    Directories directories = co_await container->future(appDirectoriesProvider);
    co_return directories;
}

QCoro::Task<AppInfoEntity> readAppInfo(ProviderContainer* container)
{
    AppInfoEntity info = co_await container->future(appInfoProvider);
    co_return info;
}

QCoro::Task<> runMigration(ProviderContainer* container)
{
    co_await migratePreferencesOrClear(container->read(sharedPreferencesProvider),
                                       container->read(secureStoreProvider));
}

// Before anything connects, so that a listener found on the port is someone else's.
QCoro::Task<> repairStaleProxy(ProviderContainer* container)
{
    co_await repairStaleSystemProxy(container->read(sharedPreferencesProvider),
                                    container->read(systemProxyBackendProvider));
}

// Opens the app database and makes the folder of the profile files.
QCoro::Task<> openProfileRepository(ProviderContainer* container)
{
    (void)co_await container->future(profileRepositoryProvider);
}

QCoro::Task<bool> readAutoStart(ProviderContainer* container)
{
    const bool enabled = co_await container->future(autoStartNotifierProvider);
    co_return enabled;
}

QCoro::Task<> readDeepLink(ProviderContainer* container)
{
    (void)co_await container->future(deepLinkNotifierProvider);
}

} // namespace

QCoro::Task<> migratePreferencesOrClear(std::shared_ptr<PreferencesStore> preferences,
                                        std::shared_ptr<SecureStore> secureStore)
{
    bool failed = false;
    try {
        PreferencesMigration migration(preferences);
        co_await migration.migrate();
    } catch (...) {
        failed = true;
        Logger::bootstrap().error(QStringLiteral("preferences migration failed"),
                                  ErrorInfo::current(currentStackText()));
    }
    if (!failed)
        co_return;
    Logger::bootstrap().info(QStringLiteral("clearing preferences"));
    co_await preferences->clear();
    co_await secureStore->clear();
}

QCoro::Task<bool> runStartupWork(ProviderContainer& container)
{
    ProviderContainer* c = &container;
    // Initializers are named before their co_await (see core/async/COROUTINES.md, rule 2).
    const bootstrap::Initializer<Directories> directories = [c] { return readDirectories(c); };
    const bootstrap::Initializer<AppInfoEntity> appInfo = [c] { return readAppInfo(c); };
    const bootstrap::Initializer<std::shared_ptr<PreferencesStore>> preferences
        = [c] { return loadPreferences(*c); };
    const bootstrap::Initializer<void> migration = [c] { return runMigration(c); };
    const bootstrap::Initializer<void> staleProxy = [c] { return repairStaleProxy(c); };
    const bootstrap::Initializer<void> profiles = [c] { return openProfileRepository(c); };
    const bootstrap::Initializer<bool> autoStart = [c] { return readAutoStart(c); };
    const bootstrap::Initializer<void> deepLink = [c] { return readDeepLink(c); };

    const Directories dirs
        = co_await bootstrap::_init<Directories>(QStringLiteral("directories"), directories);
    LoggerController::init(QDir(dirs.workingDir).filePath(QStringLiteral("app.log")));
    const AppInfoEntity info = co_await bootstrap::_init<AppInfoEntity>(QStringLiteral("app info"), appInfo);
    co_await bootstrap::_init<std::shared_ptr<PreferencesStore>>(QStringLiteral("preferences"), preferences);
    co_await bootstrap::_init<void>(QStringLiteral("preferences migration"), migration);
    (void)co_await bootstrap::_init<bool>(QStringLiteral("auto start service"), autoStart);
    (void)co_await bootstrap::_safeInit<void>(QStringLiteral("stale system proxy"), staleProxy,
                                              int(kStaleSystemProxyRepairLimit.count()));
    co_await bootstrap::_init<void>(QStringLiteral("profile repository"), profiles);
    (void)co_await bootstrap::_safeInit<void>(QStringLiteral("deep link service"), deepLink, 1000);
    Logger::bootstrap().info(info.format());
    co_return true;
}

} // namespace zindle
