/*
 * Completes each event at once without using it, so callers can await logging even where no client
 * exists.
 */
#include "platform/hosted_analytics/hosted_analytics_sink.h"

namespace zindle::platform {

QString NoHostedAnalytics::unavailableReason() const
{
    return QStringLiteral("the hosted analytics service has no desktop Linux client");
}

QCoro::Task<> NoHostedAnalytics::logEvent(QString, std::optional<nlohmann::ordered_json>)
{
    co_return;
}

} // namespace zindle::platform
