/*
 * Starts the app and later brings its window forward. Start-up runs as a detached task whose
 * exceptions end in the log and, when the frame supplies one, in a fatal-error callback. A request
 * to show the window goes through the window notifier once the container exists, and straight to
 * the host's window control before that.
 */
#include "main_prod.h"

#include "bootstrap/bootstrap.h"
#include "core/async/task_helpers.h"
#include "core/logger/logger.h"
#include "features/window/notifier/window_notifier.h"
#include "platform/registry/platform_registry.h"

namespace zindle {

QCoro::Task<> runEntry(BootstrapFrame frame)
{
    // Copied out first, since the frame is moved into lazyBootstrap and must not be read in the
    // handler.
    auto showFatal = frame.showFatalError;
    try {
        co_await lazyBootstrap(std::move(frame));
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current(currentStackText());
        Logger::logPlatformDispatcherError(error);
        if (showFatal)
            showFatal(error.text());
    }
}

QCoro::Task<> main()
{
    co_await runEntry(defaultFrame());
}

void runMain()
{
    detached(main());
}

namespace {

QCoro::Task<> openThroughNotifier(ProviderContainer* container)
{
    try {
        co_await container->notifier(windowNotifierProvider).open(true);
    } catch (...) {
        Logger::bootstrap().warning(QStringLiteral("error opening the window"),
                                    ErrorInfo::current(currentStackText()));
    }
}

} // namespace

void openWindowWithFocus()
{
    if (ProviderContainer* container = processContainer()) {
        detached(openThroughNotifier(container));
        return;
    }
    // Start-up has not made the container yet: show the host's window directly.
    if (auto* window = platform::PlatformRegistry::instance().find<platform::WindowControl>()) {
        window->show(false);
        window->focus();
    }
}

} // namespace zindle
