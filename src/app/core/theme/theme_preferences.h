#pragma once

#include "core/providers/provider_container.h"
#include "core/theme/app_theme_mode.h"

#include <QCoroTask>

namespace zindle {

// The current theme mode, read once from "theme_mode" (readThemeMode) and then changed only here.
// Building it needs the loaded preferences store.
class ThemePreferences : public Notifier<AppThemeMode>
{
public:
    AppThemeMode build(Ref& ref) override;

    // Makes mode current at once, stores it, then reports the change to analytics (whose failure is
    // swallowed). A failing write throws to the caller after the mode has changed in memory.
    QCoro::Task<> changeThemeMode(AppThemeMode mode);
};

extern const NotifierProvider<ThemePreferences> themePreferencesProvider;

} // namespace zindle
