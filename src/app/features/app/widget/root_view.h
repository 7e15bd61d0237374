#pragma once

#include "core/logger/logger.h"
#include "core/providers/provider_container.h"

#include <QUrl>
#include <functional>

class QQmlEngine;

namespace zindle {

// Mounts the root view `App` into the main window, inside the scope of the start-up container, then shows
// the window.
class RootView
{
public:
    static inline const QUrl source{QStringLiteral("qrc:/Zindle/features/app/widget/App.qml")};

    // Throws when the main window is missing or the root view does not load.
    static void mount(ProviderContainer& container);

    // Prepares an engine for the app's QML module: import path, and warnings routed to the error handler.
    static void prepareEngine(QQmlEngine& engine);
    static void setEngineErrorHandler(std::function<void(const FrameworkErrorDetails&)> handler);
};

} // namespace zindle
