/*
 * Turns the window's visibility into pause and resume. The constructors and scene changes lead to
 * watchWindow, which follows the current window and passes its present visibility to onVisibility;
 * a return from a pause reaches onResumed, which starts the subscription check. Without a
 * container the window is still watched, but onResumed does nothing.
 */
#include "features/connection/widget/connection_wrapper.h"

#include "core/async/task_helpers.h"
#include "core/localization/text_lookup.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/providers/provider_scope.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/options_change_notifier.h"
#include "features/connection/widget/subscription_check.h"

#include <QQuickWindow>

namespace zindle {

namespace {

// The shared pointer in the frame keeps the check alive until it has finished.
QCoro::Task<> runSubscriptionCheck(ProviderContainer* container, std::shared_ptr<SubscriptionCheck> check,
                                   Logger* logger)
{
    co_await check->performMonitorCheck(*container);
    logger->debug(QStringLiteral("✅ 后台恢复订阅检查完成"));
}

} // namespace

ConnectionWrapper::ConnectionWrapper(QQuickItem* parent)
    : QQuickItem(parent)
{
    if (ProviderScope::hasContainer())
        attach(ProviderScope::container());
    watchWindow(window());
}

ConnectionWrapper::ConnectionWrapper(ProviderContainer& container, QQuickItem* parent)
    : QQuickItem(parent)
{
    attach(container);
    // Made inside a scene already: the scene change came before this class was.
    watchWindow(window());
}

ConnectionWrapper::~ConnectionWrapper()
{
    // Qt would drop the connection only in the QObject destructor, after the members onVisibility
    // uses are gone.
    QObject::disconnect(m_visibility);
}

void ConnectionWrapper::attach(ProviderContainer& container)
{
    m_container = &container;
    m_connection = container.listen(connectionNotifierProvider, [](const AsyncValue<ConnectionStatus>&) {});
    // The reconnect itself is the options change notifier's; the wrapper only tells the user.
    m_options = container.listen(optionsChangeNotifierProvider, [this](const AsyncValue<bool>& reconnecting) {
        if (!reconnecting.valueOrNull() || !*reconnecting.valueOrNull())
            return;
        m_container->read(inAppNotificationControllerProvider)
            ->showInfoToast(textByKey(QStringLiteral("connection.reconnectMsg")));
    });
}

void ConnectionWrapper::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void ConnectionWrapper::watchWindow(QQuickWindow* window)
{
    // Without this an old window would go on reporting, and a second call for the same window
    // would connect twice.
    QObject::disconnect(m_visibility);
    m_window = window;
    if (!window)
        return;
    m_visibility = connect(window, &QWindow::visibilityChanged, this, &ConnectionWrapper::onVisibility);
    // The signal only reports changes, so a window already on screen is counted as shown here.
    onVisibility(window->visibility());
}

void ConnectionWrapper::onVisibility(QWindow::Visibility visibility)
{
    // Hidden at the start, then Windowed, resumes nothing; Minimized after that sets m_paused, and
    // the next Windowed resumes once.
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) {
        // Hidden before it was ever shown is the start, not a pause.
        m_paused = m_shown;
        return;
    }
    m_shown = true;
    if (std::exchange(m_paused, false))
        onResumed();
}

void ConnectionWrapper::onResumed()
{
    if (!m_container)
        return;
    const Clock::time_point now = TimerSource::instance().now();
    if (m_lastCheck && now - *m_lastCheck < resumeCheckInterval)
        return;
    // Set before the check runs, so a failed one counts too. After a check at 0 s, a return at 40
    // s is skipped and one at 70 s checks again.
    m_lastCheck = now;
    logger().debug(QStringLiteral("📱 应用从后台回到前台，开始检查订阅更新..."));
    detached(runSubscriptionCheck(m_container, m_container->read(subscriptionCheckProvider), &logger()));
}

} // namespace zindle
