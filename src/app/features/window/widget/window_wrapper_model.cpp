/*
 * Turns the window's close button, the closing dialog's buttons and the system's exit requests
 * into calls on the window notifier. Attaching subscribes to that notifier, takes over the closing
 * of the window and connects the lifecycle signals; from then on the handlers start detached tasks
 * and do not wait for them. The ways that end the app meet in the notifier's shared teardown, so
 * overlapping requests do not repeat it.
 */
#include "features/window/widget/window_wrapper_model.h"

#include "core/async/task_helpers.h"
#include "core/notification/notification_context.h"
#include "core/preferences/general_preferences.h"
#include "core/providers/provider_scope.h"
#include "features/window/notifier/window_notifier.h"
#include "platform/window/app_lifecycle.h"

namespace zindle {

namespace {

// Free: the view may be torn down while the teardown runs; the container outlives both.
QCoro::Task<> exitApp(ProviderContainer* container, Logger* logger)
{
    logger->debug(QStringLiteral("app exit requested, running teardown"));
    WindowNotifier& window = container->notifier(windowNotifierProvider);
    // quit waits for the teardown itself; waiting here first lets the log show when it ended, and
    // the wait inside quit then finds the run complete.
    co_await window.teardown();
    logger->debug(QStringLiteral("teardown finished, allowing exit"));
    co_await window.quit();
}

} // namespace

WindowWrapperModel::WindowWrapperModel(QObject* parent)
    : QObject(parent)
{
    if (ProviderScope::hasContainer())
        attach(ProviderScope::container());
}

WindowWrapperModel::WindowWrapperModel(ProviderContainer& container, QObject* parent)
    : QObject(parent)
{
    attach(container);
}

WindowWrapperModel::~WindowWrapperModel()
{
    if (m_control)
        m_control->removeListener(this);
}

void WindowWrapperModel::attach(ProviderContainer& container)
{
    m_container = &container;
    // The listener is empty because only the subscription matters: it is held for as long as the
    // model lives.
    m_window = container.listen(windowNotifierProvider, [](const AsyncValue<bool>&) {});
    try {
        m_control = container.read(windowControlProvider);
    } catch (...) {
        // m_container is already set, so the dialog's choices still reach the notifier, but the
        // listener and both lifecycle connections below are skipped.
        logger().warning(QStringLiteral("no window to follow"), ErrorInfo::current(currentStackText()));
        return;
    }
    // Registered before closing is held back, so there is no moment when the window refuses to
    // close and nobody answers the click.
    m_control->addListener(this);
    m_control->setPreventClose(true);
    auto& lifecycle = platform::AppLifecycle::instance();
    connect(&lifecycle, &platform::AppLifecycle::exitRequested, this, &WindowWrapperModel::onExitRequested);
    connect(&lifecycle, &platform::AppLifecycle::sessionEnding, this, &WindowWrapperModel::onSessionEnding);
}

void WindowWrapperModel::onWindowClose()
{
    if (!m_container)
        return;
    WindowNotifier& window = m_container->notifier(windowNotifierProvider);
    // Checked before the stored action, so even a stored exit only closes to the tray here.
    if (!RootScaffold::stateKey().scaffold()) {
        detached(window.close());
        return;
    }
    switch (m_container->read(Preferences::actionAtClose)) {
    case ActionsAtClosing::exit:
        detached(window.quit());
        return;
    case ActionsAtClosing::hide:
        detached(window.close());
        return;
    case ActionsAtClosing::ask:
        // A further click while the dialog is up is ignored, until closingDialogGone clears the
        // flag.
        if (m_dialogShown)
            return;
        setDialogShown(true);
        emit closingDialogRequested();
        return;
    }
}

void WindowWrapperModel::chooseExit(bool remember)
{
    if (!m_container)
        return;
    if (remember)
        this->remember(ActionsAtClosing::exit);
    // The dialog stays: the window goes with the app.
    detached(m_container->notifier(windowNotifierProvider).quit());
}

void WindowWrapperModel::chooseHide(bool remember)
{
    if (!m_container)
        return;
    if (remember)
        this->remember(ActionsAtClosing::hide);
    // m_dialogShown is left alone here; it changes once the view reports the dialog's end through
    // closingDialogGone.
    emit closingDialogDismissRequested();
    detached(m_container->notifier(windowNotifierProvider).close());
}

void WindowWrapperModel::closingDialogGone()
{
    setDialogShown(false);
}

void WindowWrapperModel::onExitRequested(const QString& reason)
{
    if (!m_container)
        return;
    logger().debug(QStringLiteral("exit request [%1]").arg(reason));
    detached(exitApp(m_container, &logger()));
}

void WindowWrapperModel::onSessionEnding()
{
    if (!m_container)
        return;
    logger().debug(QStringLiteral("session ending, running teardown"));
    // Only the teardown, not quit: the window and the tray icon stay until an exit is requested.
    detached(m_container->notifier(windowNotifierProvider).teardown());
}

void WindowWrapperModel::setDialogShown(bool shown)
{
    // An unchanged value emits nothing, so a repeated closingDialogGone does not disturb the
    // property's bindings.
    if (m_dialogShown == shown)
        return;
    m_dialogShown = shown;
    emit closingDialogShownChanged();
}

void WindowWrapperModel::remember(ActionsAtClosing action)
{
    // A failed write is logged by the store; the choice still holds for this close.
    detached(m_container->notifier(Preferences::actionAtClose).update(action));
}

} // namespace zindle
