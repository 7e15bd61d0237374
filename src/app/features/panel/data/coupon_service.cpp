/*
 * Posts a coupon code and plan id under the user's token; judging the answer is left to the
 * caller.
 */
#include "features/panel/data/coupon_service.h"

#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

QCoro::Task<Json> CouponService::checkCoupon(QString code, QString token, qint64 planId)
{
    Json body = Json::object();
    body["code"] = code.toStdString();
    body["plan_id"] = planId;
    return m_http.postRequest(checkPath, std::move(body), authorization(token));
}

} // namespace zindle
