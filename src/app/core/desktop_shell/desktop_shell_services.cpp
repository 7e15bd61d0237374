/*
 * Defines how the tray and badge services are created; the availability flag asks the provided
 * tray, so overriding that provider also changes where the flag comes from.
 */
#include "core/desktop_shell/desktop_shell_services.h"

namespace zindle {

const Provider<std::shared_ptr<platform::TrayService>> trayServiceProvider{
    "trayServiceProvider", [](Ref&) { return platform::makeProcessTray(); }};

const Provider<std::shared_ptr<platform::BadgeService>> badgeServiceProvider{
    "badgeServiceProvider", [](Ref&) { return platform::makePlatformBadge(); }};

const Provider<bool> trayHostAvailableProvider{
    "trayHostAvailableProvider", [](Ref& ref) { return ref.read(trayServiceProvider)->hostAvailable(); }};

} // namespace zindle
