#include "bootstrap/bootstrap.h"

#include "bootstrap/fatal_error_window.h"
#include "bootstrap/sign_in_decision.h"
#include "bootstrap/startup_work.h"
#include "core/app_info/environment.h"
#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "core/providers/provider_scope.h"
#include "features/app/widget/root_view.h"
#include "features/config_option/data/config_options.h"

#include <memory>
#include <utility>

namespace zindle {

namespace {
// Never destroyed at exit: its providers' objects cannot be torn down once the QApplication is gone.
ProviderContainer* g_container = nullptr;

void disposeProcessContainer()
{
    std::unique_ptr<ProviderContainer> previous(std::exchange(g_container, nullptr));
    if (previous && ProviderScope::hasContainer() && &ProviderScope::container() == previous.get())
        ProviderScope::setContainer(nullptr);
}
} // namespace

ProviderContainer* processContainer()
{
    return g_container;
}

void installGlobalErrorHandlers()
{
    setUncaughtErrorHandler([](const ErrorInfo& error) { Logger::logPlatformDispatcherError(error); });
    RootView::setEngineErrorHandler(
        [](const FrameworkErrorDetails& details) { Logger::logFrameworkError(details); });
}

BootstrapFrame defaultFrame()
{
    return BootstrapFrame{
        .initLogging = [] { LoggerController::preInit(); },
        .startupWork = [](ProviderContainer& c) { return runStartupWork(c); },
        .mountRoot =
            [](ProviderContainer& c) {
                RootView::mount(c);
                noteRootViewShown(c);
            },
        .showFatalError = [](const QString& text) { FatalErrorWindow::show(text); },
    };
}

QCoro::Task<> lazyBootstrap(BootstrapFrame frame)
{
    // The main window stays hidden (our splash) until the root view is mounted.
    if (frame.initLogging)
        frame.initLogging();
    installGlobalErrorHandlers();

    const auto started = TimerSource::instance().now();
    // Every provider read during start-up lives for the life of the process. A later start-up in the same
    // process (tests run several) disposes of the container before it.
    disposeProcessContainer();
    std::vector<Override> overrides{environmentProvider.overrideWithValue(Environment::prod),
                                    ConfigOptions::httpClientProxyPortOverride()};
    overrides.insert(overrides.end(), frame.overrides.begin(), frame.overrides.end());
    auto* container = new ProviderContainer(std::move(overrides));
    g_container = container;

    if (!co_await frame.startupWork(*container))
        co_return;

    const auto took
        = std::chrono::duration_cast<milliseconds>(TimerSource::instance().now() - started).count();
    Logger::bootstrap().info(QStringLiteral("bootstrap took [%1ms]").arg(took));
    frame.mountRoot(*container);
}

} // namespace zindle
