/*
 * Lists, opens, creates and cancels a user's orders with a token the caller passes in. Listing and
 * creating await their request inside a try block, so a failure is raised again under that call's
 * own prefix. Details and cancelling return the request's task itself, so its failures arrive
 * without a prefix.
 */
#include "features/panel/data/order_service.h"

#include "features/panel/data/detail/service_helpers.h"

#include <QUrl>

namespace zindle {

using namespace panel_detail;

namespace {

QList<Order> ordersOf(const Json& answer)
{
    const Json* data = dataOf(answer);
    if (!data) {
        // The panel's own message becomes the failure text when it is a string: "expired" gives
        // "Failed to fetch user orders: expired".
        const auto message = answer.find("message");
        const QString text = message != answer.end() && message->is_string()
            ? QString::fromStdString(message->get<std::string>())
            : QStringLiteral("Unknown error");
        throw PanelException::app(OrderService::fetchFailurePrefix + text);
    }
    return recordList<Order>(answer, "orders");
}

} // namespace

QCoro::Task<Json> OrderService::getOrderDetails(QString tradeNo, QString token)
{
    // Without the encoding a trade number "a&b=1" would add a parameter; it goes out as
    // "a%26b%3D1".
    const QString path
        = detailPath + QStringLiteral("?trade_no=") + QString::fromLatin1(QUrl::toPercentEncoding(tradeNo));
    return m_http.getRequest(path, authorization(token));
}

QCoro::Task<QList<Order>> OrderService::fetchUserOrders(QString token)
{
    try {
        const Json answer = co_await m_http.getRequest(fetchPath, authorization(token));
        co_return ordersOf(answer);
    } catch (const std::exception& e) {
        throw rewrapped(fetchFailurePrefix, e);
    }
}

QCoro::Task<Json> OrderService::createOrder(QString token, qint64 planId, QString period,
                                            std::optional<QString> couponCode)
{
    Json body = Json::object();
    body["plan_id"] = planId;
    body["period"] = period.toStdString();
    if (couponCode && !couponCode->isEmpty())
        body["coupon_code"] = couponCode->toStdString();
    // The await has to stay inside this try: returning the task directly would let its failure
    // pass the catch.
    try {
        Json answer = co_await m_http.postRequest(savePath, std::move(body), authorization(token));
        co_return answer;
    } catch (const std::exception& e) {
        throw rewrapped(createFailurePrefix, e);
    }
}

QCoro::Task<Json> OrderService::cancelOrder(QString tradeNo, QString token)
{
    Json body = Json::object();
    body["trade_no"] = tradeNo.toStdString();
    return m_http.postRequest(cancelPath, std::move(body), authorization(token));
}

} // namespace zindle
