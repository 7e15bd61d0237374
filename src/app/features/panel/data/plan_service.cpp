/*
 * Fetches the shop's plans in one request and converts them, letting request and conversion
 * failures reach the caller.
 */
#include "features/panel/data/plan_service.h"

#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

QCoro::Task<QList<Plan>> PlanService::fetchPlanData(QString token)
{
    const Json answer = co_await m_http.getRequest(fetchPath, authorization(token));
    co_return recordList<Plan>(answer, "plans");
}

} // namespace zindle
