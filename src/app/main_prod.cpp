#include "main_prod.h"

#include "bootstrap/bootstrap.h"
#include "core/async/task_helpers.h"
#include "core/logger/logger.h"

namespace zindle {

QCoro::Task<> runEntry(BootstrapFrame frame)
{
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

} // namespace zindle
