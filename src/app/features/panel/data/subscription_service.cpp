/*
 * Reads and resets the account's subscription link, checking the shape of "data" before converting
 * it to text. Failures of the request itself pass through unchanged.
 */
#include "features/panel/data/subscription_service.h"

#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

QCoro::Task<std::optional<QString>> SubscriptionService::getSubscriptionLink(QString token)
{
    const Json answer = co_await m_http.getRequest(getSubscribePath, authorization(token));
    const Json* data = dataOf(answer);
    // The key must be known to exist before the lookup below, because operator[] on a const JSON
    // object does not allow a missing one.
    if (!data || !data->is_object() || !data->contains("subscribe_url"))
        throw PanelException::app(noLinkMessage);
    const Json& url = (*data)["subscribe_url"];
    // Tested before the text check, which would otherwise turn a null link into a failure.
    if (url.is_null())
        co_return std::nullopt;
    if (!url.is_string())
        throw PanelException::format(QStringLiteral("subscribe_url is not a text"));
    co_return QString::fromStdString(url.get<std::string>());
}

QCoro::Task<QString> SubscriptionService::resetSubscriptionLink(QString token)
{
    const Json answer = co_await m_http.getRequest(resetPath, authorization(token));
    const Json* data = dataOf(answer);
    if (!data || !data->is_string())
        throw PanelException::app(resetFailureMessage);
    co_return QString::fromStdString(data->get<std::string>());
}

} // namespace zindle
