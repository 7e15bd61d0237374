#include "bootstrap/bootstrap.h"

#include "bootstrap/fatal_error_window.h"
#include "bootstrap/startup_work.h"
#include "core/app_info/environment.h"
#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "features/app/widget/root_view.h"

namespace zindle {

namespace {
ProviderContainer* g_container = nullptr;
}

ProviderContainer* processContainer()
{
    return g_container;
}

void installGlobalErrorHandlers()
{
    setUncaughtErrorHandler([](const ErrorInfo& error) { Logger::logPlatformDispatcherError(error); });
    RootView::setEngineErrorHandler([](const FrameworkErrorDetails& details) { Logger::logFrameworkError(details); });
}

BootstrapFrame defaultFrame()
{
    return BootstrapFrame{
        .initLogging = [] { LoggerController::preInit(); },
        .startupWork = [](ProviderContainer& c) { return runStartupWork(c); },
        .mountRoot = [](ProviderContainer& c) { RootView::mount(c); },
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
    // Never disposed: every provider read during start-up lives for the life of the process.
    auto* container = new ProviderContainer({environmentProvider.overrideWithValue(Environment::prod)});
    g_container = container;

    if (!co_await frame.startupWork(*container))
        co_return;

    const auto took = std::chrono::duration_cast<milliseconds>(TimerSource::instance().now() - started).count();
    Logger::bootstrap().info(QStringLiteral("bootstrap took [%1ms]").arg(took));
    frame.mountRoot(*container);
}

} // namespace zindle
