/*
 * Sends an order to checkout and reads the payment methods on offer. Checkout passes the whole
 * answer on unexamined, while the methods call checks for a list first.
 */
#include "features/panel/data/payment_service.h"

#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

QCoro::Task<Json> PaymentService::submitOrder(QString tradeNo, Json method, QString token,
                                              QString callbackUrl, std::optional<Json> paymentType)
{
    Json body = Json::object();
    body["trade_no"] = tradeNo.toStdString();
    body["method"] = std::move(method);
    // Only nullopt leaves the key out; a JSON null that was given is sent.
    if (paymentType)
        body["payment_type"] = std::move(*paymentType);
    body["callback_url"] = callbackUrl.toStdString();
    return m_http.postRequest(checkoutPath, std::move(body), authorization(token));
}

QCoro::Task<Json> PaymentService::getPaymentMethods(QString token)
{
    const Json answer = co_await m_http.getRequest(methodsPath, authorization(token));
    const Json* data = dataOf(answer);
    if (!data || !data->is_array())
        throw PanelException::format(QStringLiteral("payment methods: \"data\" is not a list"));
    // Copies the list out, because answer ends with this coroutine.
    co_return *data;
}

} // namespace zindle
