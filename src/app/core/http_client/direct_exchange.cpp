/*
 * Runs one HTTP request on a client of its own and follows permitted redirects in a loop, one
 * reply at a time. A single timer covers the whole loop: it marks the shared RequestState as
 * expired and aborts the reply that is current at that moment. exchangeOnce() turns that mark into
 * a timeout error and connection trouble into a transport error, while any HTTP status counts as
 * an answer. decodeBody() is a separate step for callers that want text.
 */
#include "core/http_client/direct_exchange.h"

#include "core/async/one_shot.h"
#include "core/async/real_work.h"
#include "core/async/timer_source.h"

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

namespace {

// The deadline of one request and the reply it must abort.
struct RequestState
{
    // Set by the timer before it aborts, so that exchangeOnce() can tell a timeout from other
    // aborted replies.
    bool expired = false;
    QPointer<QNetworkReply> current;
};

// Owns the request's own client; dropping it ends every connection the request opened.
struct ManagerGuard
{
    QNetworkAccessManager* manager;
    ~ManagerGuard() { manager->deleteLater(); }
};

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

// A POST body that can be read only once, so that Qt cannot send it again on a fresh connection.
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
        // The base class adds what it has already buffered from readData.
        return m_data.size() - m_read + QIODevice::bytesAvailable();
    }
    // Refusing to rewind is what keeps the body from being sent a second time.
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

// Completes from the event loop, so that the waiting coroutine does not resume inside the reply's
// own finished signal.
void completeLater(const OneShot<>& done)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
}

QNetworkRequest makeRequest(const QUrl& url, const RequestHeaders& headers)
{
    QNetworkRequest request(url);
    // Redirects are left to directExchange(), which checks the origin before it follows one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    return request;
}

// The first header of that name, or an empty array when there is none; callers treat an empty
// Location as no redirect.
QByteArray headerOf(const QNetworkReply* reply, const QByteArray& name)
{
    for (const auto& [n, v] : reply->rawHeaderPairs())
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// One request without redirects.
QCoro::Task<std::pair<DirectAnswer, QByteArray>>
exchangeOnce(QNetworkAccessManager* manager, QByteArray method, QUrl url, RequestHeaders headers,
             QByteArray body, std::shared_ptr<RequestState> state, std::chrono::milliseconds deadline)
{
    QNetworkRequest request = makeRequest(url, headers);
    QNetworkReply* reply = nullptr;
    if (method == "POST") {
        // A sequential body cannot tell its total size, so the length has to be given here for an
        // unbuffered upload.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto* upload = new OneShotBody(body);
        reply = manager->post(request, upload);
        // The reply exists only after post(), so ownership passes to it here; the body then lives
        // as long as the reply reading it.
        upload->setParent(reply);
    } else {
        reply = manager->get(request);
    }
    state->current = reply;
    const OneShot<> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished] { completeLater(finished); });
    // The deadline may have passed while no reply was current, when the timer had nothing to
    // abort. The finished signal is connected by now, so this abort still ends the wait below.
    if (state->expired)
        reply->abort();
    co_await finished;
    state->current = nullptr;
    reply->deleteLater();
    // Tested before the reply's error, because the abort on expiry leaves an error there as well.
    if (state->expired)
        throw DirectExchangeError(DirectExchangeError::Kind::timeout,
                                  QStringLiteral("no answer within %1 s").arg(deadline.count() / 1000.0));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Errors below 200 are the connection's; higher ones only describe an HTTP status, whose body counts.
    if (!status.isValid() || (error != QNetworkReply::NoError && int(error) < 200))
        throw DirectExchangeError(DirectExchangeError::Kind::transport, reply->errorString());
    DirectAnswer answer{status.toInt(), headerOf(reply, "Content-Type"), reply->readAll()};
    co_return std::pair<DirectAnswer, QByteArray>(std::move(answer), headerOf(reply, "Location"));
}

} // namespace

QCoro::Task<DirectAnswer> directExchange(QByteArray method, QUrl url, RequestHeaders headers, QByteArray body,
                                         std::chrono::milliseconds deadline, int maxRedirects)
{
    const RealWork::Scope working;
    auto state = std::make_shared<RequestState>();
    // Started once, before the first request, so redirects share the same deadline rather than
    // getting a new one.
    const TimerHandle timer = TimerSource::instance().singleShot(deadline, [state] {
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
    // redirects counts those already followed. With maxRedirects 0 the first redirect is returned
    // as the answer; with 2, two are followed and a third is returned.
    for (int redirects = 0;; ++redirects) {
        auto [answer, location] = co_await exchangeOnce(manager, method, url, headers, body, state, deadline);
        if (!isRedirectStatus(answer.status) || location.isEmpty())
            co_return answer;
        // A relative Location is resolved against the current URL, but the origin test below
        // compares with the first one.
        const QUrl target = url.resolved(QUrl(QString::fromUtf8(location)));
        // Authorization and bodies stay with the first URL's origin.
        if (method != "GET" || redirects >= maxRedirects || !target.isValid() || !sameOrigin(target, origin))
            co_return answer;
        url = target;
    }
}

// A charset that is named but unknown to Qt ends in Latin-1, even for JSON; UTF-8 is chosen for
// JSON only when no charset is named.
QString decodeBody(const QByteArray& contentType, const QByteArray& body)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        // The parameter name is compared in lower case and outer quotes are dropped, so
        // Charset="utf-8" gives utf-8. If charset appears twice, the later one wins.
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

} // namespace zindle
