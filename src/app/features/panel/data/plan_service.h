#pragma once

#include "features/panel/data/http_service.h"
#include "features/panel/model/plan.h"

#include <QCoroTask>
#include <QList>

namespace zindle {

// The shop's plans.
class PlanService
{
public:
    static inline const QString fetchPath = QStringLiteral("/api/v1/user/plan/fetch");

    // In the panel's order. A "data" that is missing or not a list of plan objects is a conversion failure.
    QCoro::Task<QList<Plan>> fetchPlanData(QString token);

private:
    HttpService m_http;
};

} // namespace zindle
