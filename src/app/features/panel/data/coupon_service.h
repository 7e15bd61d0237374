#pragma once

#include "features/panel/data/http_service.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

namespace zindle {

// Coupon checks for a plan.
class CouponService
{
public:
    static inline const QString checkPath = QStringLiteral("/api/v1/user/coupon/check");

    // {code, plan_id}; the whole answer ("data" with the discount, or "message").
    QCoro::Task<nlohmann::ordered_json> checkCoupon(QString code, QString token, qint64 planId);

private:
    HttpService m_http;
};

} // namespace zindle
