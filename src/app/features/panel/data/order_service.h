#pragma once

#include "features/panel/data/http_service.h"
#include "features/panel/model/order.h"

#include <QCoroTask>
#include <QList>
#include <nlohmann/json.hpp>

namespace zindle {

// The user's orders.
class OrderService
{
public:
    static inline const QString detailPath = QStringLiteral("/api/v1/user/order/detail");
    static inline const QString fetchPath = QStringLiteral("/api/v1/user/order/fetch");
    static inline const QString savePath = QStringLiteral("/api/v1/user/order/save");
    static inline const QString cancelPath = QStringLiteral("/api/v1/user/order/cancel");
    static inline const QString fetchFailurePrefix = QStringLiteral("Failed to fetch user orders: ");
    static inline const QString createFailurePrefix = QStringLiteral("创建订单失败：");

    // The whole answer; its "data" is the order with its status, amounts and plan. The trade number is
    // percent-encoded into the query, so no value can add parameters to the request.
    QCoro::Task<nlohmann::ordered_json> getOrderDetails(QString tradeNo, QString token);
    // Every failure, a missing "data" included, fails with "Failed to fetch user orders: " and its text.
    QCoro::Task<QList<Order>> fetchUserOrders(QString token);
    // {plan_id, period, coupon_code (only a non-empty code)}; the whole answer, whose "data" is the new trade
    // number. Failures are raised again as "创建订单失败：" and their text.
    QCoro::Task<nlohmann::ordered_json> createOrder(QString token, qint64 planId, QString period,
                                                    std::optional<QString> couponCode = std::nullopt);
    // {trade_no}; the whole answer.
    QCoro::Task<nlohmann::ordered_json> cancelOrder(QString tradeNo, QString token);

private:
    HttpService m_http;
};

} // namespace zindle
