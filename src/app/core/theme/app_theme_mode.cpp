/*
 * Turns theme modes into stored names, stored names back into modes, and modes into settings text;
 * all of it goes through themeModeName, so changing a name there also changes what is recognised
 * on reading and which text key is looked up.
 */
#include "core/theme/app_theme_mode.h"

#include "core/localization/text_lookup.h"

namespace zindle {

QString themeModeName(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::system:
        return QStringLiteral("system");
    case AppThemeMode::light:
        return QStringLiteral("light");
    case AppThemeMode::dark:
        return QStringLiteral("dark");
    case AppThemeMode::black:
        return QStringLiteral("black");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("light");
}

AppThemeMode readThemeMode(const std::optional<QString>& stored)
{
    if (!stored)
        return AppThemeMode::light;
    if (*stored == u"black")
        return AppThemeMode::dark;
    for (auto mode : {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark})
        if (themeModeName(mode) == *stored)
            return mode;
    return AppThemeMode::light;
}

QString presentThemeMode(AppThemeMode mode)
{
    return textByKey(QStringLiteral("settings.general.themeModes.") + themeModeName(mode));
}

} // namespace zindle
