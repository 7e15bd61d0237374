#pragma once

#include "features/panel/data/http_service.h"

#include <QCoroTask>
#include <optional>

namespace zindle {

// The account's subscription link.
class SubscriptionService
{
public:
    static inline const QString getSubscribePath = QStringLiteral("/api/v1/user/getSubscribe");
    static inline const QString resetPath = QStringLiteral("/api/v1/user/resetSecurity");
    static inline const QString noLinkMessage = QStringLiteral("Failed to retrieve subscription link");
    static inline const QString resetFailureMessage = QStringLiteral("Failed to reset subscription link");

    // "subscribe_url" of the "data" object; none when it is null. A "data" that is missing or not an object,
    // or has no "subscribe_url", fails with "Failed to retrieve subscription link"; a value that is neither
    // text nor null is a conversion failure.
    QCoro::Task<std::optional<QString>> getSubscriptionLink(QString token);
    // The new subscription URL when "data" is text; otherwise fails with "Failed to reset subscription link".
    QCoro::Task<QString> resetSubscriptionLink(QString token);

private:
    HttpService m_http;
};

} // namespace zindle
