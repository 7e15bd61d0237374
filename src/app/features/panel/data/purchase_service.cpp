/*
 * Ties the token, plans, orders and payments together for a purchase. The trade number from
 * createOrder is what submitOrder needs, along with a payment method. createOrder turns its
 * failures into none, whereas loading plans and the payment calls let theirs through.
 */
#include "features/panel/data/purchase_service.h"

#include "core/logger/logger.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/plan_service.h"

namespace zindle {

using Json = nlohmann::ordered_json;

namespace {

Logger& purchaseServiceLog()
{
    return Logger::get(QStringLiteral("PurchaseService"));
}

} // namespace

QCoro::Task<QList<Plan>> PurchaseService::fetchPlanData()
{
    const std::optional<QString> token = co_await getToken();
    if (!token) {
        purchaseServiceLog().info(QStringLiteral("No access token found."));
        co_return QList<Plan>();
    }
    // Lives in the coroutine frame, so the service outlasts the request awaited on it.
    PlanService plans;
    QList<Plan> result = co_await plans.fetchPlanData(*token);
    co_return result;
}

QCoro::Task<std::optional<QString>> PurchaseService::createOrder(qint64 planId, QString period, QString token,
                                                                 std::optional<QString> couponCode)
{
    try {
        // OrderService::createOrder makes the same test and does not send an empty code, so the
        // two must agree on what counts as a coupon.
        const bool withCoupon = couponCode && !couponCode->isEmpty();
        if (!withCoupon) {
            // A failed listing jumps to the catch below, so no new order is created while an
            // unpaid one might exist.
            const QList<Order> orders = co_await m_orders.fetchUserOrders(token);
            for (const Order& order : orders) {
                // The first match in list order wins. An order without a trade number is passed
                // over and the search goes on, since the caller needs that number.
                if (order.status == Order::unpaid && order.planId == planId && order.period == period
                    && order.tradeNo) {
                    purchaseServiceLog().info(QStringLiteral("找到未支付订单：") + *order.tradeNo);
                    co_return order.tradeNo;
                }
            }
        }
        purchaseServiceLog().info(QStringLiteral("未找到未支付订单，创建新订单"));
        const Json created = co_await m_orders.createOrder(token, planId, period, couponCode);
        // value() throws on anything but an object, so other answers become a JSON null and end at
        // the log entry below.
        const Json data = created.is_object() ? created.value("data", Json()) : Json();
        if (data.is_string() && !data.get<std::string>().empty())
            co_return QString::fromStdString(data.get<std::string>());
        // A whole number is accepted as well: 1024 gives "1024".
        if (data.is_number_integer())
            co_return QString::number(data.get<qint64>());
        purchaseServiceLog().info(QStringLiteral("创建订单失败：")
                                  + QStringLiteral("no trade number in the answer"));
    } catch (const std::exception& e) {
        purchaseServiceLog().info(QStringLiteral("创建订单失败：") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<Json> PurchaseService::submitOrder(QString tradeNo, Json method, QString token,
                                               QString callbackUrl, std::optional<Json> paymentType)
{
    return m_payments.submitOrder(std::move(tradeNo), std::move(method), std::move(token),
                                  std::move(callbackUrl), std::move(paymentType));
}

QCoro::Task<Json> PurchaseService::getPaymentMethods(QString token)
{
    return m_payments.getPaymentMethods(std::move(token));
}

} // namespace zindle
