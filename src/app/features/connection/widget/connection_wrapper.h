#pragma once

#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"

#include <QPointer>
#include <QQuickItem>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

namespace zindle {

// Sits around the app's content for as long as the app runs: keeps the connection notifier and the options
// change notifier listened to, shows the "reconnecting" notice when changed options restart the core, and
// runs the subscription check when the app comes back to the foreground. On a desktop that is the window
// shown again after it was hidden or minimised; a focus change is not (it happens all the time, and the check
// asks the panel), and checks come at most once a minute.
class ConnectionWrapper
    : public QQuickItem
    , public PresLogger
{
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr std::chrono::milliseconds resumeCheckInterval{std::chrono::minutes(1)};

    // The ProviderScope's container; without one the wrapper only shows its content.
    explicit ConnectionWrapper(QQuickItem* parent = nullptr);
    // The given container, which must outlive the wrapper.
    explicit ConnectionWrapper(ProviderContainer& container, QQuickItem* parent = nullptr);
    ~ConnectionWrapper() override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attach(ProviderContainer& container);
    void watchWindow(QQuickWindow* window);
    void onVisibility(QWindow::Visibility visibility);
    void onResumed();

    ProviderContainer* m_container = nullptr;
    Subscription m_connection;
    Subscription m_options;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
    bool m_shown = false;
    bool m_paused = false;
    std::optional<Clock::time_point> m_lastCheck;
};

} // namespace zindle
