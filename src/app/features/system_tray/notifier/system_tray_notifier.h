#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/connection/model/connection_status.h"
#include "platform/badge/badge_service.h"
#include "platform/tray/tray_service.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace zindle {

// The desktop's tray of this process. Tests override it with a recording tray.
extern const Provider<std::shared_ptr<platform::TrayService>> trayServiceProvider;
// The dock badge of this platform. Tests override it.
extern const Provider<std::shared_ptr<platform::BadgeService>> badgeServiceProvider;
// Whether the desktop shows tray icons at all. Silent start hides the window, and closing it hides it, only
// when it does; otherwise the window could not be brought back.
extern const Provider<bool> trayHostAvailableProvider;

// The tray icon, its tooltip and menu, and the dock badge, rebuilt whole whenever the active outbound, the
// connection state, the language or the service mode changes. Ready (true) after a run; the error of the
// last run when the tray refused the tooltip or the menu (the tray keeps what it showed).
class SystemTrayNotifier
    : public AsyncNotifier<bool>
    , public AppLogger
{
public:
    // A delay counts when it was measured and is no time-out.
    static constexpr int maxUsableDelay = 65000;
    static constexpr const char* iconPath = ":/Zindle/assets/images/tray_icon.png";

    QCoro::Task<bool> buildAsync(Ref ref) override;

    // "Zindle", or "Zindle - <status>" with " : <delay>ms" when the delay counts.
    static QString toolTip(const ConnectionStatus& status, int delay);
};

extern const NotifierProvider<SystemTrayNotifier> systemTrayNotifierProvider;

} // namespace zindle
