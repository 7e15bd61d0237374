#pragma once

#include <QString>
#include <optional>

namespace zindle {

// The theme the app shows; stored under "theme_mode" by member name. Theme.mode takes the name.
enum class AppThemeMode { system, light, dark, black };

[[nodiscard]] QString themeModeName(AppThemeMode mode);
// Absent or unknown: light (a fresh install does not follow the desktop). "black" reads as dark, since
// the app offers no way back out of it.
[[nodiscard]] AppThemeMode readThemeMode(const std::optional<QString>& stored);
// The text the settings show for the mode.
[[nodiscard]] QString presentThemeMode(AppThemeMode mode);

} // namespace zindle
