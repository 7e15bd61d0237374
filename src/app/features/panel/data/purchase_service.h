#pragma once

#include "features/panel/data/order_service.h"
#include "features/panel/data/payment_service.h"
#include "features/panel/model/plan.h"

#include <QCoroTask>
#include <QList>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// The shop's view of orders and payments.
class PurchaseService
{
public:
    // With the stored token; empty without one.
    QCoro::Task<QList<Plan>> fetchPlanData();
    // The trade number of the order to pay: the first unpaid order of the same plan and period, or a new one
    // when there is none or a coupon is given (an existing order would not carry it). Never fails: any
    // failure is logged and gives none.
    QCoro::Task<std::optional<QString>> createOrder(qint64 planId, QString period, QString token,
                                                    std::optional<QString> couponCode = std::nullopt);
    QCoro::Task<nlohmann::ordered_json>
    submitOrder(QString tradeNo, nlohmann::ordered_json method, QString token, QString callbackUrl,
                std::optional<nlohmann::ordered_json> paymentType = std::nullopt);
    QCoro::Task<nlohmann::ordered_json> getPaymentMethods(QString token);

private:
    OrderService m_orders;
    PaymentService m_payments;
};

} // namespace zindle
