#include "bootstrap/startup_work.h"

#include "bootstrap/step_runner.h"
#include "core/app_info/app_info.h"
#include "core/directories/app_directories.h"
#include "core/logger/logger_controller.h"
#include "core/preferences/preferences_migration.h"
#include "core/preferences/preferences_provider.h"
#include "features/profile/data/profile_data_providers.h"

#include <QDir>

namespace zindle {

namespace {

QCoro::Task<Directories> readDirectories(ProviderContainer* container)
{
    co_return co_await container->future(appDirectoriesProvider);
}

QCoro::Task<AppInfoEntity> readAppInfo(ProviderContainer* container)
{
    co_return co_await container->future(appInfoProvider);
}

QCoro::Task<> runMigration(ProviderContainer* container)
{
    co_await migratePreferencesOrClear(container->read(sharedPreferencesProvider),
                                       container->read(secureStoreProvider));
}

// Opens the app database and makes the folder of the profile files.
QCoro::Task<> openProfileRepository(ProviderContainer* container)
{
    (void)co_await container->future(profileRepositoryProvider);
}

} // namespace

QCoro::Task<> migratePreferencesOrClear(std::shared_ptr<PreferencesStore> preferences,
                                        std::shared_ptr<SecureStore> secureStore)
{
    bool failed = false;
    try {
        co_await PreferencesMigration(preferences).migrate();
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
    const Directories dirs = co_await bootstrap::_init<Directories>(QStringLiteral("directories"),
                                                                    [c] { return readDirectories(c); });
    LoggerController::init(QDir(dirs.workingDir).filePath(QStringLiteral("app.log")));
    const AppInfoEntity appInfo = co_await bootstrap::_init<AppInfoEntity>(QStringLiteral("app info"),
                                                                           [c] { return readAppInfo(c); });
    co_await bootstrap::_init<std::shared_ptr<PreferencesStore>>(QStringLiteral("preferences"),
                                                                 [c] { return loadPreferences(*c); });
    co_await bootstrap::_init<void>(QStringLiteral("preferences migration"), [c] { return runMigration(c); });
    co_await bootstrap::_init<void>(QStringLiteral("profile repository"), [c] { return openProfileRepository(c); });
    Logger::bootstrap().info(appInfo.format());
    co_return true;
}

} // namespace zindle
