/*
 * Posts a commission transfer and turns the panel's answer into either true or an exception; false
 * is never returned.
 */
#include "features/panel/data/balance_service.h"

#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

QCoro::Task<bool> BalanceService::transferCommission(QString token, qint64 amount)
{
    Json body = Json::object();
    body["transfer_amount"] = amount;
    const Json answer = co_await m_http.postRequest(transferPath, std::move(body), authorization(token));
    const Json* data = dataOf(answer);
    // Values such as 0 or an empty string also pass as a confirmation.
    if (data && !data->is_null() && !(data->is_boolean() && !data->get<bool>()))
        co_return true;
    // For an answer that is not an object find gives end(), which leads to the fixed message.
    const auto message = answer.find("message");
    if (message != answer.end() && message->is_string() && !message->get<std::string>().empty())
        throw PanelException::app(QString::fromStdString(message->get<std::string>()));
    throw PanelException::app(transferFailureMessage);
}

} // namespace zindle
