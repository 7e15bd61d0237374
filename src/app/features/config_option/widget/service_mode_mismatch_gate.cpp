/*
 * Puts off each try to open the dialog until a frame has been swapped, and chains further tries
 * frame by frame while there is no context. m_nextAttempt holds the try that is wanted, m_frame
 * the one armed connection and m_lastShown the text last asked about. A try wanted before there is
 * a window waits in m_nextAttempt until setWindow arms it.
 */
#include "features/config_option/widget/service_mode_mismatch_gate.h"

#include "core/async/task_helpers.h"
#include "core/logger/logger.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/widget/unsupported_service_mode_dialog.h"

namespace zindle {

namespace {

Logger& serviceModeGateLog()
{
    return Logger::get(QStringLiteral("ServiceModeMismatchGate"));
}

} // namespace

ServiceModeMismatchGateModel::ServiceModeMismatchGateModel(QObject* parent)
    : ViewModel(parent)
{
    if (hasContainer())
        watch();
}

ServiceModeMismatchGateModel::ServiceModeMismatchGateModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    watch();
}

void ServiceModeMismatchGateModel::watch()
{
    m_contextSource = [] { return RootScaffold::stateKey().currentContext(); };
    listen(ConfigOptions::pendingServiceMode, [this](const std::optional<UnsupportedServiceMode>& pending) {
        if (pending)
            afterNextFrame(0);
    });
    // Covers a value that was pending before the listener existed; showPending itself finds out
    // whether there is one.
    afterNextFrame(0);
}

void ServiceModeMismatchGateModel::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    // m_frame must be emptied along with the disconnect: waitForFrame connects only when it is
    // empty, and would otherwise never follow the new window.
    disconnect(std::exchange(m_frame, {}));
    m_window = window;
    if (m_nextAttempt)
        waitForFrame();
    emit windowChanged();
}

void ServiceModeMismatchGateModel::afterNextFrame(int attempt)
{
    m_nextAttempt = attempt;
    waitForFrame();
}

void ServiceModeMismatchGateModel::waitForFrame()
{
    if (!m_window)
        return;
    // At most one connection is armed, so several requests before the same frame lead to a single
    // try with the latest number.
    if (!m_frame)
        m_frame = connect(m_window, &QQuickWindow::frameSwapped, this, &ServiceModeMismatchGateModel::onFrame,
                          Qt::SingleShotConnection);
    // An idle window may not draw by itself, so a frame is requested; otherwise the try could wait
    // indefinitely.
    m_window->update();
}

void ServiceModeMismatchGateModel::onFrame()
{
    // Cleared before showPending, which may ask for another frame and must then be able to connect
    // again.
    m_frame = {};
    if (const std::optional<int> attempt = std::exchange(m_nextAttempt, std::nullopt))
        showPending(*attempt);
}

void ServiceModeMismatchGateModel::showPending(int attempt)
{
    if (!hasContainer())
        return;
    const std::optional<UnsupportedServiceMode> pending = container().read(ConfigOptions::pendingServiceMode);
    // m_lastShown is an optional, so before the first dialog even an empty stored text counts as
    // new.
    if (!pending || pending->storedValue == m_lastShown)
        return;
    // Tries are numbered from 0: attempt 0 counts as 1, and the last one, attempt 60, as 61.
    m_attempts = attempt + 1;
    emit attemptsChanged();
    if (NotificationContext* context = m_contextSource ? m_contextSource() : nullptr) {
        m_lastShown = pending->storedValue;
        emit lastShownValueChanged();
        serviceModeGateLog().info(
            QStringLiteral("asking for a service mode in place of [%1]").arg(pending->storedValue));
        detached(UnsupportedServiceModeDialog{*pending}.show(context));
        return;
    }
    if (attempt < maxAttempt)
        afterNextFrame(attempt + 1);
    else
        serviceModeGateLog().warning(
            QStringLiteral("no place to ask for a service mode in place of [%1]").arg(pending->storedValue));
}

} // namespace zindle
