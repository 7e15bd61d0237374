#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>

namespace zindle {

// Runs one event's two sinks in order: the hosted service first, then the panel. A failing sink is handed to
// onError with its label ("hosted" or "backend") and does not keep the other from running.
class AnalyticsEventDispatcher
{
public:
    using Sink = std::function<QCoro::Task<>()>;
    using ErrorCallback = std::function<void(const QString& sink, std::exception_ptr error)>;

    static QCoro::Task<> dispatch(Sink backendSink, Sink hostedSink, ErrorCallback onError);
};

} // namespace zindle
