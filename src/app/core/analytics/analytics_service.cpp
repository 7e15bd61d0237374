#include "core/analytics/analytics_service.h"

namespace zindle {

namespace {
AnalyticsService* g_instance = nullptr;
}

QCoro::Task<> AnalyticsService::logCrash(QString, std::optional<QString>)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logLanguageChanged(QString, QString)
{
    co_return;
}

void AnalyticsService::setCurrentLocale(QString) {}

AnalyticsService& AnalyticsService::instance()
{
    static AnalyticsService none;
    return g_instance ? *g_instance : none;
}

void AnalyticsService::setInstance(AnalyticsService* service)
{
    g_instance = service;
}

} // namespace zindle
