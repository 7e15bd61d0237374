#pragma once

#include "features/panel/data/http_service.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// Checking an order out and the payment methods on offer.
class PaymentService
{
public:
    static inline const QString checkoutPath = QStringLiteral("/api/v1/user/order/checkout");
    static inline const QString methodsPath = QStringLiteral("/api/v1/user/order/getPaymentMethod");

    // {trade_no, method, payment_type (only when given), callback_url}; the whole answer ("type", "data").
    // method and paymentType are sent as the payment method gave them.
    QCoro::Task<nlohmann::ordered_json>
    submitOrder(QString tradeNo, nlohmann::ordered_json method, QString token, QString callbackUrl,
                std::optional<nlohmann::ordered_json> paymentType = std::nullopt);
    // The "data" list unchanged; missing or not a list is a conversion failure.
    QCoro::Task<nlohmann::ordered_json> getPaymentMethods(QString token);

private:
    HttpService m_http;
};

} // namespace zindle
