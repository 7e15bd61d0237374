#include "features/panel/service/order_service.h"

#include "features/panel/data/http_service.h"

#include <QUrl>

namespace zindle {

QCoro::Task<nlohmann::ordered_json> OrderService::getOrderDetails(QString tradeNo, QString token)
{
    // Encoded: a trade number from a callback must not add parameters to an authorised request.
    const QString path = QStringLiteral("/api/v1/user/order/detail?trade_no=")
        + QString::fromLatin1(QUrl::toPercentEncoding(tradeNo));
    PanelHeaders headers{{QStringLiteral("Authorization"), token}};
    HttpService http;
    auto answer = co_await http.getRequest(path, std::move(headers));
    co_return answer;
}

} // namespace zindle
