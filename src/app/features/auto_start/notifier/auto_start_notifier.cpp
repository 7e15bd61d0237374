/*
 * Keeps the launch-at-login state in step with the platform backend. buildAsync sets the backend
 * up and reads the initial state from it; enable and disable then write through the same backend
 * and publish the new value.
 */
#include "features/auto_start/notifier/auto_start_notifier.h"

#include "core/app_info/app_info.h"

#include <QCoreApplication>
#include <stdexcept>

namespace zindle {

const Provider<std::shared_ptr<platform::AutoStartBackend>> autoStartBackendProvider{
    "autoStartBackendProvider",
    [](Ref&) -> std::shared_ptr<platform::AutoStartBackend> { return platform::makePlatformAutoStart(); }};

QCoro::Task<bool> AutoStartNotifier::buildAsync(Ref ref)
{
    // The start-up step "app info" has run before: read, not awaited.
    const AppInfoEntity info = ref.read(appInfoProvider);
    m_backend = ref.read(autoStartBackendProvider);
    // The backend gets the app name and executable path before it is asked for its state.
    m_backend->setup(info.name, QCoreApplication::applicationFilePath());
    const bool enabled = m_backend->isEnabled();
    logger().info(QStringLiteral("auto start is [%1]")
                      .arg(enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled")));
    co_return enabled;
}

platform::AutoStartBackend& AutoStartNotifier::backend() const
{
    // The first read failed (no app information): nothing to write through.
    if (!m_backend)
        throw std::runtime_error("launch at login is not set up");
    return *m_backend;
}

QCoro::Task<> AutoStartNotifier::enable()
{
    logger().debug(QStringLiteral("enabling auto start"));
    // The backend comes first: if it throws, setState is not reached and watchers keep the old
    // value.
    backend().enable();
    setState(AsyncValue<bool>::data(true));
    co_return;
}

QCoro::Task<> AutoStartNotifier::disable()
{
    logger().debug(QStringLiteral("disabling auto start"));
    // Same order as in enable, so a failed removal leaves the state at its previous value.
    backend().disable();
    setState(AsyncValue<bool>::data(false));
    co_return;
}

const NotifierProvider<AutoStartNotifier> autoStartNotifierProvider{"autoStartNotifierProvider"};

} // namespace zindle
