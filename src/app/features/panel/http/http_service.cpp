/*
 * Sends GET requests to one process-wide base URL and hands back the parsed JSON object. The base
 * URL must be set before the first request, and the locale is read anew for each one. Every
 * failure is thrown and reaches the caller at its co_await.
 */
#include "features/panel/http/http_service.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>
#include <stdexcept>

namespace zindle {

namespace {
QString g_baseUrl;
}

void HttpService::setBaseUrl(QString baseUrl)
{
    g_baseUrl = std::move(baseUrl);
}

QString HttpService::baseUrl()
{
    return g_baseUrl;
}

QString HttpService::acceptLanguage()
{
    // An unset locale equals neither value and falls through to "en".
    if (currentLocale == AppLocale::zhCn)
        return QStringLiteral("zh-CN");
    if (currentLocale == AppLocale::zhTw)
        return QStringLiteral("zh-TW");
    return QStringLiteral("en");
}

QCoro::Task<nlohmann::ordered_json> HttpService::getRequest(QString path,
                                                            QList<std::pair<QByteArray, QByteArray>> headers)
{
    if (g_baseUrl.isEmpty())
        throw std::runtime_error("Exception: Base URL is not set.");
    QNetworkRequest request(QUrl(g_baseUrl + path));
    request.setRawHeader("Accept-Language", acceptLanguage().toLatin1());
    // Set after the language, so a caller's header of the same name replaces it.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(20'000);
    // Declared before the reply so that it is destroyed after it; the manager is the reply's
    // parent and would otherwise delete it first.
    auto manager = std::make_unique<QNetworkAccessManager>();
    std::unique_ptr<QNetworkReply> reply(co_await manager->get(request));
    // Without an HTTP answer the attribute is invalid and reads as 0, which fails the test below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (status != 200)
        throw std::runtime_error(QStringLiteral("Exception: GET request to %1%2 failed: %3, %4")
                                     .arg(g_baseUrl, path, QString::number(status), QString::fromUtf8(body))
                                     .toStdString());
    auto json = nlohmann::ordered_json::parse(body.toStdString());
    if (!json.is_object())
        throw std::runtime_error("Exception: the answer is not a JSON object");
    co_return json;
}

} // namespace zindle
