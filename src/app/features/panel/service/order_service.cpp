#include "features/panel/service/order_service.h"

#include "features/panel/http/http_service.h"

#include <QUrl>

namespace zindle {

QCoro::Task<nlohmann::ordered_json> OrderService::getOrderDetails(QString tradeNo, QString token)
{
    // Encoded: a trade number from a callback must not add parameters to an authorised request.
    const QString path = QStringLiteral("/api/v1/user/order/detail?trade_no=")
        + QString::fromLatin1(QUrl::toPercentEncoding(tradeNo));
    QList<std::pair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("Authorization"), token.toUtf8()});
    HttpService http;
    auto answer = co_await http.getRequest(path, std::move(headers));
    co_return answer;
}

} // namespace zindle
