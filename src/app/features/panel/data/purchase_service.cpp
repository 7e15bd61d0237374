#include "features/panel/data/purchase_service.h"

#include "core/logger/logger.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/plan_service.h"

namespace zindle {

using Json = nlohmann::ordered_json;

namespace {

Logger& log()
{
    return Logger::get(QStringLiteral("PurchaseService"));
}

} // namespace

QCoro::Task<QList<Plan>> PurchaseService::fetchPlanData()
{
    const std::optional<QString> token = co_await getToken();
    if (!token) {
        log().info(QStringLiteral("No access token found."));
        co_return QList<Plan>();
    }
    PlanService plans;
    QList<Plan> result = co_await plans.fetchPlanData(*token);
    co_return result;
}

QCoro::Task<std::optional<Json>> PurchaseService::createOrder(qint64 planId, QString period, QString token,
                                                              std::optional<QString> couponCode)
{
    try {
        const QList<Order> orders = co_await m_orders.fetchUserOrders(token);
        std::optional<QString> unpaid;
        for (const Order& order : orders) {
            if (order.status == Order::unpaid && order.planId == planId && order.period == period) {
                unpaid = order.tradeNo;
                break;
            }
        }
        if (unpaid) {
            log().info(QStringLiteral("找到未支付订单：") + *unpaid);
            Json details = co_await m_orders.getOrderDetails(*unpaid, token);
            co_return details;
        }
        log().info(QStringLiteral("未找到未支付订单，创建新订单"));
        Json created = co_await m_orders.createOrder(token, planId, period, couponCode);
        co_return created;
    } catch (const std::exception& e) {
        log().info(QStringLiteral("创建订单失败：") + QString::fromUtf8(e.what()));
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
