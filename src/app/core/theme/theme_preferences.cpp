/*
 * Holds the current theme mode as provider state, backed by the preferences store under one key.
 * build derives the state from the stored text, and changeThemeMode updates the state first, then
 * the store, then analytics. Each step waits for the one before, so a failed write means no
 * analytics event.
 */
#include "core/theme/theme_preferences.h"

#include "core/analytics/analytics_service.h"
#include "core/logger/logger.h"
#include "core/preferences/preferences_provider.h"

#include <stdexcept>

namespace zindle {

namespace {
const QString themeModeKey = QStringLiteral("theme_mode");
}

AppThemeMode ThemePreferences::build(Ref& ref)
{
    return readThemeMode(ref.watch(sharedPreferencesProvider)->getString(themeModeKey));
}

QCoro::Task<> ThemePreferences::changeThemeMode(AppThemeMode mode)
{
    // Taken before setState, which would otherwise leave the new name in both analytics arguments.
    const QString oldName = themeModeName(state());
    setState(mode);
    // The local shared_ptr keeps the store alive while the coroutine is suspended in the write.
    std::shared_ptr<PreferencesStore> store = ref().read(sharedPreferencesProvider);
    const bool written = co_await store->setString(themeModeKey, themeModeName(mode));
    if (!written)
        throw std::runtime_error("the theme mode could not be stored");
    try {
        co_await AnalyticsService::instance().logThemeChanged(themeModeName(mode), oldName);
    } catch (...) {
        Logger::get(QStringLiteral("ThemePreferences"))
            .debug(QStringLiteral("theme change not sent to analytics"), ErrorInfo::current());
    }
}

const NotifierProvider<ThemePreferences> themePreferencesProvider{"themePreferencesProvider"};

} // namespace zindle
