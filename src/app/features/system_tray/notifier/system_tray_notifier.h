#pragma once

#include "core/desktop_shell/desktop_shell_services.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/connection/model/connection_status.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace zindle {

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
