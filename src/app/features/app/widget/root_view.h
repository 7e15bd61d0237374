#pragma once

#include "core/logger/logger.h"
#include "core/providers/provider_container.h"

#include <QUrl>
#include <functional>

class QQmlEngine;

namespace zindle {

// Mounts the root view `App` into the main window, inside the scope of the start-up container. The window
// shows only when asked (showWindow), and not before the mount.
class RootView
{
public:
    static inline const QUrl source{QStringLiteral("qrc:/Zindle/features/app/widget/App.qml")};

    // Throws when the main window is missing or the root view does not load.
    static void mount(ProviderContainer& container);

    // Shows the main window now, or at the mount when the root view is not mounted yet.
    static void showWindow(bool focus);
    [[nodiscard]] static bool isMounted();
    // Back to a process with nothing mounted (tests).
    static void resetForTest();

    // Prepares an engine for the app's QML module: import path, and warnings routed to the error handler.
    static void prepareEngine(QQmlEngine& engine);
    static void setEngineErrorHandler(std::function<void(const FrameworkErrorDetails&)> handler);
};

} // namespace zindle
