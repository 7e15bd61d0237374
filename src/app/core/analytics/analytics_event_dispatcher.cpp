/*
 * Awaits one event's sinks in turn, each in a coroutine that owns its arguments, and reports what
 * a sink throws once its catch block has ended.
 */
#include "core/analytics/analytics_event_dispatcher.h"

#include "core/logger/logger.h"

namespace zindle {

namespace {

QCoro::Task<> runSink(AnalyticsEventDispatcher::Sink sink, QString label,
                      AnalyticsEventDispatcher::ErrorCallback onError)
{
    // An empty sink leaves this null and counts as success.
    std::exception_ptr failure;
    try {
        if (sink)
            co_await sink();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onError) {
        // A throwing handler is only logged; otherwise a failed hosted report would keep the
        // backend sink from running.
        try {
            onError(label, failure);
        } catch (...) {
            Logger::get(QStringLiteral("AnalyticsEventDispatcher"))
                .warning(QStringLiteral("the error handler of the %1 sink failed").arg(label),
                         ErrorInfo::current());
        }
    }
}

} // namespace

QCoro::Task<> AnalyticsEventDispatcher::dispatch(Sink backendSink, Sink hostedSink, ErrorCallback onError)
{
    co_await runSink(std::move(hostedSink), QStringLiteral("hosted"), onError);
    co_await runSink(std::move(backendSink), QStringLiteral("backend"), onError);
}

} // namespace zindle
