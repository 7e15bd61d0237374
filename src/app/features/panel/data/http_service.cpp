#include "features/panel/data/http_service.h"

#include "core/async/one_shot.h"
#include "core/async/timer_source.h"
#include "features/panel/data/domain_service.h"
#include "features/panel/model/panel_exception.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <memory>

namespace zindle {

QString HttpService::baseUrl;
std::optional<AppLocale> HttpService::currentLocale;
int HttpService::consecutiveFailures = 0;

namespace {

using Json = nlohmann::ordered_json;

// What one exchange with the panel gave, after any redirects that were followed.
struct Answer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// The deadline of one request and the reply it must abort.
struct RequestState
{
    bool expired = false;
    QPointer<QNetworkReply> current;
};

// Owns the request's own client; dropping it ends every connection the request opened.
struct ManagerGuard
{
    QNetworkAccessManager* manager;
    ~ManagerGuard() { manager->deleteLater(); }
};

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
    if (runningDiscovery()) {
        const OneShot<std::optional<QString>> running = *runningDiscovery();
        std::optional<QString> joined = co_await running;
        co_return joined;
    }
    const OneShot<std::optional<QString>> result;
    runningDiscovery() = result;
    std::optional<QString> found;
    try {
        found = co_await DomainService::fetchValidDomain(forceRefresh);
    } catch (const std::exception& e) {
        serviceLog().warning(QStringLiteral("panel address discovery failed"), QString::fromUtf8(e.what()));
    }
    runningDiscovery().reset();
    result.complete(found);
    co_return found;
}

QString pathWithoutQuery(const QString& path)
{
    const qsizetype q = path.indexOf(u'?');
    return q < 0 ? path : path.left(q);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& u) {
        return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Body text by the charset of the Content-Type: a known named charset, else UTF-8 for JSON, else Latin-1.
QString decodeBody(const QByteArray& contentType, const QByteArray& body)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && part.left(eq).trimmed().toLower() == "charset") {
            charset = part.mid(eq + 1).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    } else if (mime == "application/json") {
        return QString::fromUtf8(body);
    }
    return QString::fromLatin1(body);
}

// A POST body that can be read only once. Qt's HTTP stack sends a request again when its connection closes
// before any answer; a POST may already have been acted on by then (an order made, a transfer booked), so
// its body cannot be rewound and such a request fails instead of going out twice.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override
    {
        return m_data.size() - m_read + QIODevice::bytesAvailable();
    }
    bool reset() override { return false; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min(max, qint64(m_data.size()) - m_read);
        std::memcpy(out, m_data.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

void completeLater(const OneShot<>& done)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
}

QNetworkRequest makeRequest(const QUrl& url, const PanelHeaders& headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    return request;
}

QByteArray headerOf(const QNetworkReply* reply, const QByteArray& name)
{
    for (const auto& [n, v] : reply->rawHeaderPairs())
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// One request without redirects. Throws timeout and transport failures.
QCoro::Task<std::pair<Answer, QByteArray>> exchangeOnce(QNetworkAccessManager* manager, QByteArray method,
                                                        QUrl url, PanelHeaders headers, QByteArray body,
                                                        std::shared_ptr<RequestState> state)
{
    QNetworkRequest request = makeRequest(url, headers);
    QNetworkReply* reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto* upload = new OneShotBody(body);
        reply = manager->post(request, upload);
        upload->setParent(reply);
    } else {
        reply = manager->get(request);
    }
    state->current = reply;
    const OneShot<> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished] { completeLater(finished); });
    if (state->expired)
        reply->abort();
    co_await finished;
    state->current = nullptr;
    reply->deleteLater();
    if (state->expired)
        throw PanelException::timeout(QStringLiteral("no answer from the panel within %1 s")
                                          .arg(HttpService::requestTimeout.count() / 1000));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Errors below 200 are the connection's; higher ones only describe an HTTP status, whose body counts.
    if (!status.isValid() || (error != QNetworkReply::NoError && int(error) < 200))
        throw PanelException::transport(reply->errorString());
    Answer answer{status.toInt(), headerOf(reply, "Content-Type"), reply->readAll()};
    co_return std::pair<Answer, QByteArray>(std::move(answer), headerOf(reply, "Location"));
}

// The request with the redirects allowed to it, within the deadline.
QCoro::Task<Answer> exchange(QByteArray method, QUrl url, PanelHeaders headers, QByteArray body,
                             QString failureUrl)
{
    auto state = std::make_shared<RequestState>();
    const TimerHandle deadline = TimerSource::instance().singleShot(HttpService::requestTimeout, [state] {
        state->expired = true;
        if (state->current)
            state->current->abort();
    });
    auto* manager = new QNetworkAccessManager;
    const ManagerGuard guard{manager};
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setTransferTimeout(0); // the deadline above applies

    const QUrl origin = url;
    for (int redirects = 0;; ++redirects) {
        auto [answer, location] = co_await exchangeOnce(manager, method, url, headers, body, state);
        if (!isRedirectStatus(answer.status) || location.isEmpty())
            co_return answer;
        const QUrl target = url.resolved(QUrl(QString::fromUtf8(location)));
        // Authorization and bodies stay with the panel's origin.
        if (method != "GET" || redirects >= HttpService::maxRedirects || !target.isValid()
            || !sameOrigin(target, origin))
            throw PanelException::refused(QString::fromLatin1(method), failureUrl, answer.status,
                                          decodeBody(answer.contentType, answer.body));
        url = target;
    }
}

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
    HttpService service;
    co_await service.ensureBaseUrl();
    const QString urlText = HttpService::baseUrl + path;
    const QUrl url(urlText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PanelException::format(QStringLiteral("invalid URL: ") + urlText);

    Logger& log = service.logger();
    const QString logged
        = QStringLiteral("[%1] [%2]").arg(QString::fromLatin1(method), pathWithoutQuery(path));
    try {
        const Answer answer = co_await exchange(method, url, headers, body, urlText);
        if (answer.status != 200)
            throw PanelException::refused(QString::fromLatin1(method), urlText, answer.status,
                                          decodeBody(answer.contentType, answer.body));
        HttpService::consecutiveFailures = 0;
        const QByteArray text = decodeBody(answer.contentType, answer.body).toUtf8();
        Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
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
    return request("GET", std::move(path), std::move(sent), {});
}

QCoro::Task<Json> HttpService::postRequest(QString path, Json body, std::optional<PanelHeaders> headers,
                                           bool requiresHeaders)
{
    PanelHeaders sent{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                      {QStringLiteral("Accept-Language"), _getAcceptLanguage()}};
    if (headers && requiresHeaders)
        sent = withHeaders(sent, *headers);
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return request("POST", std::move(path), std::move(sent), QByteArray::fromStdString(text));
}

QCoro::Task<> HttpService::ensureBaseUrl()
{
    if (baseUrl.isEmpty() || consecutiveFailures >= failuresBeforeDiscovery)
        co_await _refreshBaseUrl();
}

QCoro::Task<> HttpService::_refreshBaseUrl()
{
    const std::optional<QString> found = co_await discover(true);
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
    if (!found)
        co_return QString();
    baseUrl = *found;
    co_return baseUrl;
}

} // namespace zindle
