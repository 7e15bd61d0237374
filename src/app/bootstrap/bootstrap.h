#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace zindle {

// What the start-up frame does around the start-up work. The app uses defaultFrame(); tests replace parts.
struct BootstrapFrame
{
    // Console logging before anything else (LoggerController::preInit).
    std::function<void()> initLogging;
    // The start-up work: the steps. Returns false when start-up ended early (no mount, no total line).
    std::function<QCoro::Task<bool>(ProviderContainer&)> startupWork;
    // Mounts the root view inside the container's scope and releases the first frame.
    std::function<void(ProviderContainer&)> mountRoot;
    // Shown when a plain step failed: the error text and a way to quit.
    std::function<void(const QString&)> showFatalError;
    // Further overrides of the process container, after the environment's (tests: fakes for what the
    // machine lacks).
    std::vector<Override> overrides = {};
};

BootstrapFrame defaultFrame();

// The frame of start-up: console logging, the global error handlers, the one provider container (environment
// fixed to prod), the start-up work, then the total time and the root view. Rethrows a failed plain step.
QCoro::Task<> lazyBootstrap(BootstrapFrame frame);

// The container made by lazyBootstrap; it lives for the rest of the process, or until a later lazyBootstrap
// replaces it. Null before.
ProviderContainer* processContainer();

// Installs the two global error handlers: QML engine warnings and errors go to Logger::logFrameworkError,
// errors nobody awaited to Logger::logPlatformDispatcherError.
void installGlobalErrorHandlers();

} // namespace zindle
