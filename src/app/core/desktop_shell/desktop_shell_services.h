#pragma once

#include "core/providers/provider_container.h"
#include "platform/badge/badge_service.h"
#include "platform/tray/tray_service.h"

#include <memory>

namespace zindle {

// The desktop's tray of this process. Tests override it with a recording tray.
extern const Provider<std::shared_ptr<platform::TrayService>> trayServiceProvider;
// The dock badge of this platform. Tests override it.
extern const Provider<std::shared_ptr<platform::BadgeService>> badgeServiceProvider;
// Whether the desktop shows tray icons at all. Silent start hides the window, and closing it hides it, only
// when it does; otherwise the window could not be brought back.
extern const Provider<bool> trayHostAvailableProvider;

} // namespace zindle
