/*
 * Sends the panel's GET and POST requests through one coroutine, which secures a base URL,
 * performs the exchange, checks the answer and keeps the failure counter. getRequest and
 * postRequest only assemble headers and body and hand them over. The base URL comes from
 * DomainService by way of discover, which lets concurrent callers share one search. The static
 * counter links the requests: failures raise it, an answer with status 200 or a forced discovery
 * clears it, and at the threshold ensureBaseUrl searches anew.
 */
#include "features/panel/data/http_service.h"

#include "core/async/one_shot.h"
#include "core/http_client/direct_exchange.h"
#include "features/panel/data/domain_service.h"
#include "features/panel/model/panel_exception.h"

namespace zindle {

QString HttpService::baseUrl;
std::optional<AppLocale> HttpService::currentLocale;
int HttpService::consecutiveFailures = 0;

namespace {

using Json = nlohmann::ordered_json;

// The running discovery, which later callers join.
std::optional<OneShot<std::optional<QString>>>& runningDiscovery()
{
    static std::optional<OneShot<std::optional<QString>>> running;
    return running;
}

Logger& serviceLog()
{
    return Logger::get(QStringLiteral("HttpService"));
}

// The found base URL, or nothing when discovery failed. Joins a discovery that is already running.
QCoro::Task<std::optional<QString>> discover(bool forceRefresh)
{
    // A joiner takes the running search's result whatever its own forceRefresh says, so a forced
    // refresh may receive an address found with the cache allowed. The handle is copied because
    // the slot is emptied before the result arrives.
    if (runningDiscovery()) {
        const OneShot<std::optional<QString>> running = *runningDiscovery();
        std::optional<QString> joined = co_await running;
        co_return joined;
    }
    const OneShot<std::optional<QString>> result;
    runningDiscovery() = result;
    // Stays empty on failure. Catching the exception ensures that the slot is cleared and the
    // joiners are completed; otherwise they would wait forever.
    std::optional<QString> found;
    try {
        found = co_await DomainService::fetchValidDomain(forceRefresh);
    } catch (const std::exception& e) {
        serviceLog().warning(QStringLiteral("panel address discovery failed"), QString::fromUtf8(e.what()));
    }
    // Cleared before completing, so code that runs on completion and needs another discovery
    // starts a new one instead of joining a finished one.
    runningDiscovery().reset();
    result.complete(found);
    co_return found;
}

// Keeps query values out of the log: "/a?x=1" is logged as "/a".
QString pathWithoutQuery(const QString& path)
{
    const qsizetype q = path.indexOf(u'?');
    return q < 0 ? path : path.left(q);
}

// Header names match regardless of case, and a match is replaced in place with the caller's
// spelling and value. An "accept-language" from the caller thus supplants the default
// "Accept-Language" instead of being sent beside it.
PanelHeaders withHeaders(PanelHeaders base, const PanelHeaders& extra)
{
    for (const auto& [name, value] : extra) {
        bool replaced = false;
        for (auto& entry : base) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                entry = {name, value};
                replaced = true;
                break;
            }
        }
        if (!replaced)
            base.append({name, value});
    }
    return base;
}

// One panel request: ensures the base URL, sends, counts the failure once.
// Holds nothing of the caller's instance, which may be gone before the answer.
QCoro::Task<Json> request(QByteArray method, QString path, PanelHeaders headers, QByteArray body)
{
    // A local instance, kept in this coroutine's frame; the address and counter it works on are
    // static.
    HttpService service;
    co_await service.ensureBaseUrl();
    const QString urlText = HttpService::baseUrl + path;
    const QUrl url(urlText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A base URL without a scheme, such as "host", parses as a relative path with an empty host
    // and is rejected here.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PanelException::format(QStringLiteral("invalid URL: ") + urlText);

    Logger& log = service.logger();
    const QString logged
        = QStringLiteral("[%1] [%2]").arg(QString::fromLatin1(method), pathWithoutQuery(path));
    // Only failures from here on are counted. A failed discovery or an invalid URL has already
    // left the function, so neither brings the next discovery closer.
    try {
        DirectAnswer answer;
        try {
            answer = co_await directExchange(method, url, headers, body, HttpService::requestTimeout,
                                             HttpService::maxRedirects);
        } catch (const DirectExchangeError& e) {
            // Exchange errors become PanelException inside the outer try, so that its handler
            // counts and logs them. The limit of 20000 ms reads as 20 s.
            if (e.kind() == DirectExchangeError::Kind::timeout)
                throw PanelException::timeout(QStringLiteral("no answer from the panel within %1 s")
                                                  .arg(HttpService::requestTimeout.count() / 1000));
            throw PanelException::transport(QString::fromUtf8(e.what()));
        }
        if (answer.status != 200)
            throw PanelException::refused(QString::fromLatin1(method), urlText, answer.status,
                                          decodeBody(answer.contentType, answer.body));
        // Cleared as soon as the status is 200, before the body is checked. After two failures, a
        // 200 answer holding a list sets the counter to 0 and then to 1, so no discovery follows
        // yet.
        HttpService::consecutiveFailures = 0;
        const QByteArray text = decodeBody(answer.contentType, answer.body).toUtf8();
        Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        // Parsing without exceptions marks bad text as discarded; testing that first gives it a
        // message of its own.
        if (document.is_discarded())
            throw PanelException::format(QStringLiteral("the answer is not JSON"));
        if (!document.is_object())
            throw PanelException::format(QStringLiteral("the answer is not a JSON object"));
        log.debug(logged + QStringLiteral(" [200]"));
        co_return document;
    } catch (const PanelException& e) {
        ++HttpService::consecutiveFailures;
        log.warning([&] {
            const QString outcome = e.kind() == PanelException::Kind::refused
                ? QString::number(e.status())
                : (e.kind() == PanelException::Kind::timeout
                       ? QStringLiteral("timeout")
                       : (e.kind() == PanelException::Kind::format ? QStringLiteral("200, not an object")
                                                                   : QStringLiteral("transport error")));
            return logged + QStringLiteral(" failed [") + outcome + QStringLiteral("], failures in a row [")
                + QString::number(HttpService::consecutiveFailures) + u']';
        });
        throw;
    }
}

} // namespace

void HttpService::reset()
{
    baseUrl.clear();
    currentLocale.reset();
    consecutiveFailures = 0;
}

QString HttpService::_getAcceptLanguage()
{
    // With no locale set, both comparisons are false and English is used.
    if (currentLocale == AppLocale::zhCn)
        return QStringLiteral("zh-CN");
    if (currentLocale == AppLocale::zhTw)
        return QStringLiteral("zh-TW");
    return QStringLiteral("en");
}

QCoro::Task<Json> HttpService::getRequest(QString path, std::optional<PanelHeaders> headers)
{
    PanelHeaders sent{{QStringLiteral("Accept-Language"), _getAcceptLanguage()}};
    if (headers)
        sent = withHeaders(sent, *headers);
    // Not a coroutine itself: the headers, locale included, are fixed at the call, and the
    // arguments move into the request's frame.
    return request("GET", std::move(path), std::move(sent), {});
}

QCoro::Task<Json> HttpService::postRequest(QString path, Json body, std::optional<PanelHeaders> headers,
                                           bool requiresHeaders)
{
    PanelHeaders sent{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                      {QStringLiteral("Accept-Language"), _getAcceptLanguage()}};
    if (headers && requiresHeaders)
        sent = withHeaders(sent, *headers);
    // Invalid UTF-8 in the body is replaced, where the default handler would throw before anything
    // is sent.
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return request("POST", std::move(path), std::move(sent), QByteArray::fromStdString(text));
}

QCoro::Task<> HttpService::ensureBaseUrl()
{
    // With a threshold of 3, the request after the third failure in a row searches before it
    // sends.
    if (baseUrl.isEmpty() || consecutiveFailures >= failuresBeforeDiscovery)
        co_await _refreshBaseUrl();
}

QCoro::Task<> HttpService::_refreshBaseUrl()
{
    const std::optional<QString> found = co_await discover(true);
    // Cleared even when nothing was found. A base URL known earlier then stays in use until three
    // more requests have failed.
    consecutiveFailures = 0;
    if (!found)
        throw PanelException::discovery(discoveryFailureMessage);
    baseUrl = *found;
}

QCoro::Task<QString> HttpService::initialize()
{
    if (!baseUrl.isEmpty())
        co_return baseUrl;
    const std::optional<QString> found = co_await discover(false);
    // The base URL stays empty, so the next request runs a forced discovery.
    if (!found)
        co_return QString();
    baseUrl = *found;
    co_return baseUrl;
}

} // namespace zindle
