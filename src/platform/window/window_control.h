#pragma once

#include "platform/registry/platform_service.h"

#include <QPointer>
#include <QQuickView>

namespace zindle::platform {

// The main window: hidden from launch until the app shows it.
class WindowControl final : public PlatformService
{
public:
    explicit WindowControl(QQuickView* window)
        : m_window(window)
    { }
    [[nodiscard]] QString name() const override { return QStringLiteral("window_control"); }
    [[nodiscard]] bool available() const override { return !m_window.isNull(); }

    [[nodiscard]] QQuickView* window() const { return m_window; }
    // Shows the window (restored when minimized) and, with focus, raises and activates it.
    void show(bool focus = true);
    void hide();
    [[nodiscard]] bool isVisible() const;

private:
    QPointer<QQuickView> m_window;
};

} // namespace zindle::platform
