#include "core/analytics/analytics_service.h"

#include "core/logger/logger.h"

namespace zindle {

namespace {

AnalyticsService* g_instance = nullptr;

// The crash event is started and not awaited; nothing it throws may reach the logger.
QCoro::Task<> sendCrash(QString reason, std::optional<QString> stack)
{
    try {
        co_await AnalyticsService::instance().logCrash(std::move(reason), std::move(stack));
    } catch (...) { }
}

void reportCrash(const QString& reason, const std::optional<QString>& stack)
{
    sendCrash(reason, stack);
}

} // namespace

QCoro::Task<> AnalyticsService::logCrash(QString, std::optional<QString>)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logLanguageChanged(QString, QString)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logConfigImported(QString)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logLogin()
{
    co_return;
}

QCoro::Task<> AnalyticsService::logSignUp()
{
    co_return;
}

QCoro::Task<> AnalyticsService::logInviteCodeUsed(QString)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logPasswordReset()
{
    co_return;
}

QCoro::Task<> AnalyticsService::logSubscriptionImported(QString)
{
    co_return;
}

void AnalyticsService::setUserToken(QString) { }

QCoro::Task<> AnalyticsService::logConfigExported()
{
    co_return;
}

QCoro::Task<> AnalyticsService::logServerChanged(QString, QString)
{
    co_return;
}

void AnalyticsService::setCurrentLocale(QString) { }

void AnalyticsService::setScreenResolution(QString) { }

QCoro::Task<> AnalyticsService::initialize(bool)
{
    co_return;
}

void AnalyticsService::setUserId(QString id)
{
    userId = std::move(id);
}

QCoro::Task<> AnalyticsService::logAppOpened(bool)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logAppBackgrounded()
{
    co_return;
}

QCoro::Task<> AnalyticsService::logAppClosed(qint64)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logPageViewed(QString, QString)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logThemeChanged(QString, QString)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logVpnConnectAttempt(QString)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logVpnConnectSuccess()
{
    co_return;
}

QCoro::Task<> AnalyticsService::logVpnConnectFailure(QString, QString)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logVpnDisconnect()
{
    co_return;
}

AnalyticsService& AnalyticsService::instance()
{
    static AnalyticsService none;
    return g_instance ? *g_instance : none;
}

void AnalyticsService::setInstance(AnalyticsService* service)
{
    g_instance = service;
    Logger::setCrashReporter(service ? reportCrash : Logger::CrashReporter());
}

} // namespace zindle
