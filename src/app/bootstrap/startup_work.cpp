/*
 * Brings the app up step by step on one container: each step is a named initializer handed to the
 * step runner, and most of them simply build a provider and wait for it. An error in a plain step
 * leaves runStartupWork as an exception, while a safe step's error or time-out is dropped and
 * start-up goes on. The order carries dependencies: directories before the log file, preferences
 * before their migration, and the migration before anything that reads or stores settings. The
 * sign-in decision runs detached beside the later steps.
 */
#include "bootstrap/startup_work.h"

#include "bootstrap/analytics_sources.h"
#include "bootstrap/sign_in_decision.h"
#include "bootstrap/step_runner.h"
#include "core/app_info/app_info.h"
#include "core/directories/app_directories.h"
#include "core/logger/logger_controller.h"
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_migration.h"
#include "core/preferences/preferences_provider.h"
#include "features/auto_start/notifier/auto_start_notifier.h"
#include "features/deep_link/notifier/deep_link_notifier.h"
#include "features/log/data/log_data_providers.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/system_proxy/data/stale_system_proxy_repair.h"
#include "features/system_proxy/data/system_proxy_provider.h"
#include "features/system_tray/notifier/system_tray_notifier.h"
#include "features/window/notifier/window_notifier.h"
#include "singbox/service/singbox_service_provider.h"

#include <QDir>

namespace zindle {

namespace {

// Like the other helpers here, takes the container as a pointer by value, so the coroutine's frame
// has its own copy and does not depend on the captures of the lambda that called it.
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
    // Both stores are read without waiting, so this step has its place after the one that loads
    // the preferences.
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

// Only builds the window's notifier; openWindowUnlessSilent decides whether the window opens.
QCoro::Task<> prepareWindow(ProviderContainer* container)
{
    (void)co_await container->future(windowNotifierProvider);
}

// Hidden only when the tray is a way back in.
QCoro::Task<> openWindowUnlessSilent(ProviderContainer* container)
{
    auto& log = Logger::bootstrap();
    const bool silent = container->read(Preferences::silentStart);
    log.debug(QStringLiteral("silent start [")
              + (silent ? QStringLiteral("Enabled") : QStringLiteral("Disabled")) + u']');
    // Three cases: silent with a tray host stays hidden, silent without one warns and opens the
    // window, and not silent just opens it.
    if (silent && container->read(trayHostAvailableProvider)) {
        log.debug(QStringLiteral("silent start, remain hidden accessible via tray"));
        co_return;
    }
    if (silent)
        log.warning(QStringLiteral("silent start, but the desktop has no tray host: showing the window"));
    (void)co_await container->future(windowNotifierProvider);
    // The future is awaited first so that the notifier has finished building before open is called
    // on it.
    co_await container->notifier(windowNotifierProvider).open(false);
}

QCoro::Task<> openLogRepository(ProviderContainer* container)
{
    (void)co_await container->future(logRepositoryProvider);
}

QCoro::Task<> readActiveProfile(ProviderContainer* container)
{
    (void)co_await container->future(activeProfileProvider);
}

QCoro::Task<> readDeepLink(ProviderContainer* container)
{
    (void)co_await container->future(deepLinkNotifierProvider);
}

// The provider sets the core service's status channel up as it builds (a second init would fail).
QCoro::Task<> initSingbox(ProviderContainer* container)
{
    (void)container->read(singboxServiceProvider);
    // Makes the function a coroutine although it waits for nothing, so that it can serve as an
    // Initializer<void>.
    co_return;
}

QCoro::Task<> setUpTray(ProviderContainer* container)
{
    (void)co_await container->future(systemTrayNotifierProvider);
}

} // namespace

// Moves stored preferences to their current form, or empties both stores when that fails. It takes
// shared pointers by value, so the stores stay alive across the waits.
QCoro::Task<> migratePreferencesOrClear(std::shared_ptr<PreferencesStore> preferences,
                                        std::shared_ptr<SecureStore> secureStore)
{
    // Carries the failure out of the catch block, because C++ does not allow co_await inside a
    // handler and the clearing has to be awaited.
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

// Runs the steps strictly one after another, apart from the detached sign-in decision and any safe
// step left running after its time-out. A caller has to expect exceptions from the plain steps.
QCoro::Task<bool> runStartupWork(ProviderContainer& container)
{
    ProviderContainer* c = &container;
    auto& log = Logger::bootstrap();
    // Initializers are named before their co_await (see core/async/COROUTINES.md, rule 2).
    const bootstrap::Initializer<Directories> directories = [c] { return readDirectories(c); };
    const bootstrap::Initializer<AppInfoEntity> appInfo = [c] { return readAppInfo(c); };
    const bootstrap::Initializer<std::shared_ptr<PreferencesStore>> preferences
        = [c] { return loadPreferences(*c); };
    const bootstrap::Initializer<void> migration = [c] { return runMigration(c); };
    const bootstrap::Initializer<void> window = [c] { return prepareWindow(c); };
    const bootstrap::Initializer<bool> autoStart = [c] { return c->future(autoStartNotifierProvider); };
    const bootstrap::Initializer<void> logs = [c] { return openLogRepository(c); };
    const bootstrap::Initializer<void> staleProxy = [c] { return repairStaleProxy(c); };
    const bootstrap::Initializer<void> profiles = [c] { return openProfileRepository(c); };
    const bootstrap::Initializer<void> activeProfile = [c] { return readActiveProfile(c); };
    const bootstrap::Initializer<void> deepLink = [c] { return readDeepLink(c); };
    const bootstrap::Initializer<void> singbox = [c] { return initSingbox(c); };
    const bootstrap::Initializer<void> tray = [c] { return setUpTray(c); };

    // Comes first because the log file's path is built from its result.
    const Directories dirs
        = co_await bootstrap::_init<Directories>(QStringLiteral("directories"), directories);
    // The log file sits directly in the working directory: a workingDir of /data/z gives
    // /data/z/app.log.
    LoggerController::init(QDir(dirs.workingDir).filePath(QStringLiteral("app.log")));
    const AppInfoEntity info = co_await bootstrap::_init<AppInfoEntity>(QStringLiteral("app info"), appInfo);
    // The returned store is dropped here; later code gets it through sharedPreferencesProvider.
    co_await bootstrap::_init<std::shared_ptr<PreferencesStore>>(QStringLiteral("preferences"), preferences);
    // Has to end before the debug mode and silent start are read below, so that those reads see
    // migrated values, or the defaults after a clearing.
    co_await bootstrap::_init<void>(QStringLiteral("preferences migration"), migration);

    // After the preference steps, so that a failed migration's clearing cannot wipe what it stores; alongside
    // the rest, so that the network never holds the first window.
    AnalyticsService::instance().setSources(appAnalyticsSources(*c));
    detached(decideSignIn(*c));

    // Read once, here; the logger controller step further down uses this value even if the setting
    // changes in between.
    const bool debug = c->read(debugModeNotifierProvider);
    co_await bootstrap::_init<void>(QStringLiteral("window controller"), window);
    // Runs outside the step runner, so it gets no "initializing" line of its own, but an error
    // still ends start-up.
    co_await openWindowUnlessSilent(c);

    // From here on the window is already open, unless the start is silent, so the time the
    // remaining steps take does not hold it back.
    co_await bootstrap::_init<bool>(QStringLiteral("auto start service"), autoStart);
    co_await bootstrap::_init<void>(QStringLiteral("logs repository"), logs);
    // Captures the flag by value, so the initializer refers to nothing in this function's frame.
    const bootstrap::Initializer<void> loggerController
        = [debug] { return LoggerController::postInit(debug); };
    co_await bootstrap::_init<void>(QStringLiteral("logger controller"), loggerController);
    (void)co_await bootstrap::_safeInit<void>(QStringLiteral("stale system proxy"), staleProxy,
                                              int(kStaleSystemProxyRepairLimit.count()));
    // The app info was read in the second step but is logged only now, after the logger controller
    // step.
    log.info(info.format());

    // A plain step, so an error opening the profiles ends start-up. The active profile after it is
    // optional and gets at most 1000 ms.
    co_await bootstrap::_init<void>(QStringLiteral("profile repository"), profiles);
    (void)co_await bootstrap::_safeInit<void>(QStringLiteral("active profile"), activeProfile, 1000);
    (void)co_await bootstrap::_safeInit<void>(QStringLiteral("deep link service"), deepLink, 1000);
    // A plain step between safe ones: an error here ends start-up even though the window may
    // already be showing. The three 1000 ms steps around it can add about 3 s together at worst,
    // and a slow one is left to finish in the background.
    co_await bootstrap::_init<void>(QStringLiteral("sing-box"), singbox);
    (void)co_await bootstrap::_safeInit<void>(QStringLiteral("system tray"), tray, 1000);
    // Reached once the plain steps have all succeeded, whatever became of the safe ones.
    co_return true;
}

} // namespace zindle
