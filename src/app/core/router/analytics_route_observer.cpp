/*
 * Turns pushes and pops into page views for the analytics service, where a pop reports the page it
 * uncovers, if there is one.
 */
#include "core/router/analytics_route_observer.h"

#include "core/analytics/analytics_service.h"
#include "core/logger/logger.h"

namespace zindle {

namespace {

// Takes the name by value because the coroutine can outlive the page, and catches everything
// because reportPage drops the task.
QCoro::Task<> report(QString name)
{
    try {
        co_await AnalyticsService::instance().logPageViewed(name, name);
    } catch (...) {
        Logger::get(QStringLiteral("AnalyticsRouteObserver"))
            .debug(QStringLiteral("page view not sent to analytics"), ErrorInfo::current());
    }
}

void reportPage(const PageEntry* page)
{
    if (!page || page->name().isEmpty())
        return;
    report(page->name());
}

} // namespace

void AnalyticsRouteObserver::didPush(const PageEntry& route, const PageEntry*)
{
    reportPage(&route);
}

void AnalyticsRouteObserver::didPop(const PageEntry&, const PageEntry* previous)
{
    reportPage(previous);
}

} // namespace zindle
