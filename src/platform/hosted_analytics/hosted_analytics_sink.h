#pragma once

#include "platform/registry/platform_service.h"

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle::platform {

// The hosted analytics service's client, registered as "hosted_analytics". It takes an event name and
// parameters whose values are texts and numbers only; events without parameters pass none.
class HostedAnalyticsSink : public PlatformService
{
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("hosted_analytics"); }
    virtual QCoro::Task<> logEvent(QString eventName, std::optional<nlohmann::ordered_json> parameters) = 0;
};

// Desktop Linux has no client of the hosted service: the sink stays off and takes nothing.
class NoHostedAnalytics final : public HostedAnalyticsSink
{
public:
    [[nodiscard]] bool available() const override { return false; }
    [[nodiscard]] QString unavailableReason() const override;
    QCoro::Task<> logEvent(QString eventName, std::optional<nlohmann::ordered_json> parameters) override;
};

} // namespace zindle::platform
