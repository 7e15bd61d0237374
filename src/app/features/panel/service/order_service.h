#pragma once

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

class OrderService
{
public:
    // The order of tradeNo: the decoded answer, whose "data" holds the order with its "status". Throws on
    // any answer other than 200 and on network failures.
    QCoro::Task<nlohmann::ordered_json> getOrderDetails(QString tradeNo, QString token);
};

} // namespace zindle
