#include "core/analytics/analytics_event_dispatcher.h"

namespace zindle {

namespace {

QCoro::Task<> runSink(AnalyticsEventDispatcher::Sink sink, QString label,
                      AnalyticsEventDispatcher::ErrorCallback onError)
{
    std::exception_ptr failure;
    try {
        if (sink)
            co_await sink();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onError) {
        try {
            onError(label, failure);
        } catch (...) { }
    }
}

} // namespace

QCoro::Task<> AnalyticsEventDispatcher::dispatch(Sink backendSink, Sink hostedSink, ErrorCallback onError)
{
    co_await runSink(std::move(hostedSink), QStringLiteral("hosted"), onError);
    co_await runSink(std::move(backendSink), QStringLiteral("backend"), onError);
}

} // namespace zindle
