#pragma once

#include "platform/registry/platform_service.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QSize>
#include <optional>
#include <vector>

namespace zindle::platform {

// Hears the main window's close button (while prevent-close is on) and its focus gains.
class WindowListener
{
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() = 0;
    virtual void onWindowFocus() { }
};

// The main window: hidden from launch until the app shows it. Virtual so that tests drive a recording fake.
class WindowControl : public PlatformService
{
public:
    explicit WindowControl(QQuickView* window);
    ~WindowControl() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("window_control"); }
    [[nodiscard]] bool available() const override { return !m_window.isNull(); }

    [[nodiscard]] QQuickView* window() const { return m_window; }

    // Must come before any other call; throws when there is no window.
    virtual void initialise();
    // Sizes are logical pixels; the ratio is the display's, which the window already applies on its own.
    virtual void setMinimumSize(QSize size, qreal devicePixelRatio);
    // Keeps the position the system gave the window.
    virtual void setSize(QSize size, qreal devicePixelRatio);
    // Shows the window (restored when minimized) and, with focus, raises and activates it.
    virtual void show(bool focus = true);
    virtual void focus();
    virtual void hide();
    // To the task bar: the way back when the desktop has no tray.
    virtual void minimize();
    // A hidden window leaves the task bar on Linux already, so nothing to do here.
    virtual void setSkipTaskbar(bool skip);
    // On: the close button raises a close request to the listeners instead of closing the window.
    virtual void setPreventClose(bool prevent);
    // Closes the window and ends the app with status 0.
    virtual void destroy();
    [[nodiscard]] virtual bool isVisible() const;
    [[nodiscard]] virtual qreal devicePixelRatio() const;

    void addListener(WindowListener* listener);
    void removeListener(WindowListener* listener);

protected:
    // For fakes: what the real window would report.
    void notifyClose();
    void notifyFocus();

private:
    class CloseFilter;

    QPointer<QQuickView> m_window;
    // A show asked for before the root view loaded (with focus or not), and the wait for that load.
    std::optional<bool> m_showWhenLoaded;
    QMetaObject::Connection m_loadConnection;
    CloseFilter* m_filter = nullptr;
    QMetaObject::Connection m_focus;
    std::vector<WindowListener*> m_listeners;
};

} // namespace zindle::platform
