/*
 * Drives the main window through a borrowed control and runs the one shutdown sequence. The build
 * step looks the control up and sets the sizes; opening and closing then use it, and fail when the
 * lookup did. Quitting first waits for the teardown, which aborts the connection and clears the
 * system proxy, and only then removes the tray icon and destroys the window.
 */
#include "features/window/notifier/window_notifier.h"

#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "core/desktop_shell/desktop_shell_services.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/system_proxy/data/system_proxy_provider.h"
#include "platform/registry/platform_registry.h"

#include <stdexcept>

namespace zindle {

namespace {

// Keeps the backend alive for as long as the clear runs, also after the teardown stopped waiting.
QCoro::Task<bool> clearProxy(std::shared_ptr<platform::SystemProxyBackend> backend, int port)
{
    const bool changed = co_await backend->clear(port);
    co_return changed;
}

} // namespace

const Provider<platform::WindowControl*> windowControlProvider{
    "windowControlProvider", [](Ref&) -> platform::WindowControl* {
        auto* control = platform::PlatformRegistry::instance().find<platform::WindowControl>();
        // The throw ends up as the error state in build and leaves m_control null, so later calls
        // fail in control().
        if (!control || !control->available())
            throw std::runtime_error("no main window");
        return control;
    }};

const NotifierProvider<WindowNotifier> windowNotifierProvider{"windowNotifierProvider"};

AsyncValue<bool> WindowNotifier::build(Ref& ref)
{
    try {
        m_control = ref.read(windowControlProvider);
        m_control->initialise();
        const qreal ratio = m_control->devicePixelRatio();
        m_control->setMinimumSize(minimumSize, ratio);
        m_control->setSize(initialSize, ratio);
        return AsyncValue<bool>::data(true);
    } catch (...) {
        // A failure after the lookup leaves m_control set: open and close still reach the window,
        // though its sizes may not have been applied.
        return AsyncValue<bool>::error(ErrorInfo::current(currentStackText()));
    }
}

platform::WindowControl& WindowNotifier::control() const
{
    if (!m_control)
        throw std::runtime_error("the window was not set up");
    return *m_control;
}

QCoro::Task<> WindowNotifier::open(bool focus)
{
    platform::WindowControl& window = control();
    window.show(false);
    if (focus)
        window.focus();
    window.setSkipTaskbar(false);
    co_return;
}

QCoro::Task<> WindowNotifier::close()
{
    platform::WindowControl& window = control();
    // Without a tray host a hidden window could not be brought back.
    if (!ref().read(trayHostAvailableProvider)) {
        window.minimize();
        co_return;
    }
    window.hide();
    window.setSkipTaskbar(true);
    co_return;
}

QCoro::Task<> WindowNotifier::quit()
{
    // Taken before the wait, because the notifier may be gone after it. The token has to be
    // checked before m_destroyed or any other member is read.
    const LifetimeToken alive = lifetime();
    co_await teardown();
    if (!alive || m_destroyed)
        co_return;
    // Set before the calls below, so a second quit that waited on the same teardown returns above
    // and the window is destroyed once.
    m_destroyed = true;
    ref().read(trayServiceProvider)->destroy();
    control().destroy();
}

QCoro::Task<> WindowNotifier::teardown()
{
    // The OneShot is stored before the run starts, so a call that comes in meanwhile finds it and
    // waits on it. The run is detached and does not hang on the first caller.
    if (!m_teardown) {
        m_teardown.emplace();
        detached(runTeardown(this, lifetime(), *m_teardown));
    }
    const OneShot<> done = *m_teardown;
    co_await done;
}

QCoro::Task<> WindowNotifier::runTeardown(WindowNotifier* self, LifetimeToken alive, OneShot<> done)
{
    Logger& log = self->logger();
    log.debug(QStringLiteral("teardown: aborting connection"));
    try {
        co_await withTimeout(self->ref().container().notifier(connectionNotifierProvider).abortConnection(),
                             abortLimit);
    } catch (...) {
        log.warning(QStringLiteral("error aborting connection on quit"),
                    ErrorInfo::current(currentStackText()));
    }
    // The notifier may have gone during the wait. Then self must not be touched, but the waiters
    // still have to be released.
    if (!alive) {
        done.complete();
        co_return;
    }
    try {
        const int port = int(self->ref().read(ConfigOptions::mixedPort));
        log.debug(QStringLiteral("teardown: clearing system proxy on port %1").arg(port));
        (void)co_await withTimeout(clearProxy(self->ref().read(systemProxyBackendProvider), port),
                                   clearLimit);
    } catch (...) {
        log.warning(QStringLiteral("error clearing system proxy on quit"),
                    ErrorInfo::current(currentStackText()));
    }
    // Reached after an error or a time-out too, so callers of teardown get on in either case; the
    // two limits add up to 20 s.
    done.complete();
}

} // namespace zindle
