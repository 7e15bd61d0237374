#pragma once

// Least forms of the launch-at-login, URL-scheme and tray services under their own names, so that start-up
// reads them now and their full versions only replace these providers.

#include "core/providers/provider_container.h"
#include "features/auto_start/notifier/auto_start_notifier.h"

#include <QString>
#include <optional>

namespace zindle {

// The URL the app was launched with, or none.
extern const FutureProvider<std::optional<QString>> deepLinkNotifierProvider;
// True once the tray icon is set up; false when the desktop has no tray host.
extern const FutureProvider<bool> systemTrayNotifierProvider;
// Whether the desktop shows tray icons at all. Silent start hides the window only when it does.
extern const Provider<bool> trayHostAvailableProvider;

} // namespace zindle
