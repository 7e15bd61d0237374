/*
 * Fetches a URL into memory or a file, through a local proxy when one listens and directly
 * otherwise. performRequest() checks the URL, probes the port, picks the route and runs the retry
 * loop; runAttempt() follows redirects; runHop() sends one request, which HopDriver watches until
 * it finishes, fails, times out or is cancelled. The attempts of a request share one RequestPlan.
 * Failures travel up as HttpFailure, and the retry loop decides whether to try again.
 */
#include "core/http_client/proxy_aware_http_client.h"

#include "core/async/one_shot.h"
#include "core/async/real_work.h"
#include "core/async/timer_source.h"
#include "core/http_client/http_failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <map>

namespace zindle {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Kind = HttpFailure::Kind;

namespace {

// Completes done from the event loop: the waiter must not resume inside the Qt signal or timer that delivered
// the value (it deletes their senders). The first value posted wins.
template <typename T> void completeLater(const OneShot<T>& done, T value)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, value = std::move(value)] { done.complete(value); },
        Qt::QueuedConnection);
}

// The proxy rule of the "both" route, asked for every request so that it uses the port of that moment.
class LocalProxyFactory final : public QNetworkProxyFactory
{
public:
    // Keeps the address of the port, not its value; the port must outlive the factory.
    explicit LocalProxyFactory(const int* port)
        : m_port(port)
    { }
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override
    {
        // Names the proxy alone, without a direct alternative, so an unreachable proxy shows up as
        // an error and runAttempt() can do the fallback itself.
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("localhost"), quint16(*m_port))};
    }

private:
    const int* m_port;
};

// The save file of a download. Opened (created, emptied) when a successful answer starts; removed again when
// the request fails, so nothing half-written stays behind.
class DownloadFile
{
public:
    explicit DownloadFile(QString path)
        : m_file(std::move(path))
    { }

    // May be called again for a later attempt, so it closes the file first and truncates what is
    // there. Missing parent folders are created.
    bool open(QString* error)
    {
        m_file.close();
        const QFileInfo info(m_file.fileName());
        if (!QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("could not create the folder of the download file");
            return false;
        }
        // Unbuffered: each chunk reaches the file as it arrives.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            *error = m_file.errorString();
            return false;
        }
        m_opened = true;
        return true;
    }
    bool write(const QByteArray& data, QString* error)
    {
        // A short write counts as a failure too, not just an error return.
        if (m_file.write(data) != data.size()) {
            *error = m_file.errorString();
            return false;
        }
        return true;
    }
    bool finish(QString* error)
    {
        if (!m_file.isOpen() && !m_opened) {
            // A success without a body still leaves the (empty) file the caller asked for.
            if (!open(error))
                return false;
        }
        if (m_file.isOpen() && !m_file.flush()) {
            *error = m_file.errorString();
            return false;
        }
        m_file.close();
        return true;
    }
    // Removes the file only if this object opened it. A request that fails before a successful
    // answer starts leaves a file already at that path untouched.
    void discard()
    {
        m_file.close();
        if (m_opened)
            QFile::remove(m_file.fileName());
        m_opened = false;
    }

private:
    QFile m_file;
    bool m_opened = false;
};

// What stays the same across attempts and redirects. runAttempt() and runHop() see it as const;
// the URL of the moment is kept in runAttempt().
struct RequestPlan
{
    QUrl url; // without user information
    QByteArray authorization;
    QByteArray userAgent;
    QNetworkAccessManager* manager = nullptr;
    // Null on the direct route, which is also how runAttempt() knows that no proxy is in use.
    QNetworkAccessManager* fallback = nullptr; // the direct client when the route is "both"
    std::shared_ptr<DownloadFile> file;
    std::optional<CancelToken> cancel;
};

// Either failure is set or the answer fields are filled. proxyUnreachable comes together with a
// failure and tells the caller that the direct client may be tried.
struct HopResult
{
    std::optional<HttpFailure> failure;
    bool proxyUnreachable = false;
    int statusCode = 0;
    QString statusMessage;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

HttpFailure cancelledFailure()
{
    return HttpFailure(Kind::cancelled, QStringLiteral("The request was manually cancelled by the user."));
}

HttpFailure otherFailure(const QString& cause)
{
    return HttpFailure(Kind::other, std::nullopt, std::nullopt, cause);
}

QString statusClassMeaning(int status)
{
    if (status >= 100 && status < 200)
        return QStringLiteral("Informational response - the request was received, continuing processing");
    if (status >= 200 && status < 300)
        return QStringLiteral("Successful - the request was successfully received, understood, and accepted");
    if (status >= 300 && status < 400)
        return QStringLiteral(
            "Redirection - further action needs to be taken in order to complete the request");
    if (status >= 400 && status < 500)
        return QStringLiteral("Client error - the request contains bad syntax or cannot be fulfilled");
    if (status >= 500 && status < 600)
        return QStringLiteral("Server error - the server failed to fulfil an apparently valid request");
    return QStringLiteral(
        "A status code outside 100 to 599 is non-standard, possibly due to the server's software");
}

QString badResponseMessage(int status)
{
    // The first arg() fills both %1 places, the second one fills %2.
    return QStringLiteral("The server answered with status code %1; only 200 to 299 are accepted.\n"
                          "The status code of %1 has the following meaning: \"%2\"")
        .arg(status)
        .arg(statusClassMeaning(status));
}

QString connectionErrorMessage(const QString& socketError)
{
    return QStringLiteral("The connection errored: ") + socketError
        + QStringLiteral(" This indicates an error which most likely cannot be solved by the library.");
}

// Qt numbers connection and proxy errors below 200. A 404 also sets an error, 203, but it has a
// status and a body and must be treated as an answer.
bool isSocketLevelError(QNetworkReply::NetworkError e)
{
    return e != QNetworkReply::NoError && int(e) < 200;
}

bool isProxyError(QNetworkReply::NetworkError e)
{
    return int(e) >= 101 && int(e) <= 199;
}

// Drives one request of one hop (no redirects, no retries) and reports how it ended.
class HopDriver final : public QObject
{
public:
    // The reply becomes the parent, so deleting the reply deletes the driver. The signals are
    // connected before anything that could end the request.
    HopDriver(QNetworkReply* reply, DownloadFile* file, const std::optional<CancelToken>& cancel,
              bool viaProxy)
        : QObject(reply)
        , m_reply(reply)
        , m_file(file)
        , m_viaProxy(viaProxy)
        , m_timers(TimerSource::instance())
    {
        connect(reply, &QNetworkReply::requestSent, this, &HopDriver::onRequestSent);
        connect(reply, &QNetworkReply::metaDataChanged, this, &HopDriver::onMetaData);
        connect(reply, &QIODevice::readyRead, this, &HopDriver::onReadyRead);
        connect(reply, &QNetworkReply::finished, this, &HopDriver::onFinished);
        m_lastActivity = m_timers.now();
        armTimer(ProxyAwareHttpClient::connectTimeout);
        // A token that is already cancelled runs the callback inside this call, so stop() can
        // finish the driver before the constructor ends.
        if (cancel)
            m_cancelSubscription = cancel->onCancel([this] { stop(cancelledFailure()); });
        // A reply that finished before the connections were made will not signal again.
        if (reply->isFinished())
            onFinished();
    }

    [[nodiscard]] OneShot<HopResult> completion() const { return m_done; }

private:
    void armTimer(milliseconds delay)
    {
        m_timer = m_timers.singleShot(delay, [this] { onTimer(); });
    }

    // Data arriving does not restart the timer; it only moves m_lastActivity, and the timer works
    // out the idle time when it fires. If the limit were 15 s and the last data came 10 s ago, it
    // would be armed again for 5 s.
    void onTimer()
    {
        const auto limit
            = m_receiving ? ProxyAwareHttpClient::receiveTimeout : ProxyAwareHttpClient::connectTimeout;
        const auto idle = std::chrono::duration_cast<milliseconds>(m_timers.now() - m_lastActivity);
        if (idle < limit) {
            armTimer(limit - idle);
            return;
        }
        if (m_receiving)
            stop(HttpFailure(
                Kind::receiveTimeout,
                QStringLiteral("The server sent nothing for longer than %1 s and the request was aborted.")
                    .arg(limit.count() / 1000)));
        else
            stop(
                HttpFailure(Kind::connectionTimeout,
                            QStringLiteral("The connection took longer than %1 s to open and it was aborted.")
                                .arg(limit.count() / 1000)));
    }

    // Past the connection phase; some transports report data before (or without) requestSent.
    void markReceiving()
    {
        m_lastActivity = m_timers.now();
        // The first sign of progress swaps the connect limit for the receive limit; later calls
        // just refresh the activity time.
        if (!m_receiving) {
            m_receiving = true;
            armTimer(ProxyAwareHttpClient::receiveTimeout);
        }
    }

    void onRequestSent() { markReceiving(); }

    void onMetaData()
    {
        markReceiving();
        // The signal can come more than once for a reply, and opening the file again would empty
        // it.
        if (m_metaSeen)
            return;
        m_metaSeen = true;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only a 2xx answer may touch the save file. Bodies of redirects and errors are collected
        // in memory instead, where a bad response can report them.
        if (m_file && status.isValid() && status.toInt() >= 200 && status.toInt() < 300) {
            QString error;
            if (!m_file->open(&error)) {
                stop(otherFailure(QStringLiteral("FileSystemException: ") + error));
                return;
            }
            m_writeToFile = true;
        }
    }

    void onReadyRead()
    {
        markReceiving();
        consume(m_reply->readAll());
    }

    void consume(const QByteArray& data)
    {
        // Data that arrives once a failure is recorded is dropped.
        if (data.isEmpty() || m_failure)
            return;
        if (m_writeToFile) {
            QString error;
            if (!m_file->write(data, &error))
                stop(otherFailure(QStringLiteral("FileSystemException: ") + error));
        } else {
            m_body.append(data);
        }
    }

    // The failure is stored before abort(), because abort() can emit finished right away and
    // result() must then see the reason rather than a plain cancelled reply. The first failure
    // wins. If abort() emitted nothing, onFinished() is called by hand.
    void stop(HttpFailure failure)
    {
        if (m_finished || m_failure)
            return;
        m_failure = std::move(failure);
        m_reply->abort();
        if (!m_finished)
            onFinished();
    }

    void onFinished()
    {
        // Reached from the signal, from stop() and from the constructor; the flag makes sure the
        // result is delivered once.
        if (m_finished)
            return;
        m_finished = true;
        m_timer.cancel();
        m_cancelSubscription.cancel();
        if (!m_failure && m_reply->isReadable())
            consume(m_reply->readAll());
        // The result is computed now, from the reply as it stands, and handed over later from the
        // event loop.
        completeLater(m_done, result());
    }

    // Goes from the most specific reason to the least: a recorded failure, a connection error, a
    // missing status, and last a real answer. An answer such as 404 is no failure at this level;
    // runAttempt() judges the status.
    HopResult result() const
    {
        HopResult r;
        if (m_failure) {
            r.failure = m_failure;
            return r;
        }
        const auto error = m_reply->error();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isSocketLevelError(error)) {
            const QString text = m_reply->errorString();
            // Through a plain-HTTP proxy Qt reports a refused proxy as an ordinary refused connection, so
            // any failure to get the request out counts as the proxy being unreachable.
            if (m_viaProxy && !status.isValid()
                && (isProxyError(error)
                    || (!m_receiving && error != QNetworkReply::OperationCanceledError
                        && error != QNetworkReply::SslHandshakeFailedError)))
                r.proxyUnreachable = true;
            // Timeouts are picked out first, by error code or by text. Of the rest, an error
            // before anything was sent or received is a connectionError; one after that, a failed
            // TLS handshake or a cancelled operation becomes kind other.
            if (error == QNetworkReply::TimeoutError
                || text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
                r.failure = HttpFailure(Kind::connectionTimeout, text);
            else if (!m_receiving && error != QNetworkReply::SslHandshakeFailedError
                     && error != QNetworkReply::OperationCanceledError)
                r.failure = HttpFailure(Kind::connectionError, connectionErrorMessage(text));
            else
                r.failure = otherFailure(text);
            return r;
        }
        if (!status.isValid()) {
            r.failure = otherFailure(error == QNetworkReply::NoError
                                         ? QStringLiteral("The answer carried no status")
                                         : m_reply->errorString());
            return r;
        }
        r.statusCode = status.toInt();
        r.statusMessage = QString::fromLatin1(
            m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        for (const auto& pair : m_reply->rawHeaderPairs())
            r.headers.append({pair.first, pair.second});
        r.body = m_body;
        return r;
    }

    QPointer<QNetworkReply> m_reply;
    // Not owned: the plan holds the file, and runHop() holds the plan until the driver is done.
    // Null when the body goes to memory.
    DownloadFile* m_file;
    bool m_viaProxy;
    TimerSource& m_timers;
    TimerHandle m_timer;
    Clock::time_point m_lastActivity;
    Subscription m_cancelSubscription;
    OneShot<HopResult> m_done;
    std::optional<HttpFailure> m_failure;
    QByteArray m_body;
    // False during the connection phase. It selects the time limit and, in result(), separates a
    // failure to connect from one in the middle of an exchange.
    bool m_receiving = false;
    bool m_metaSeen = false;
    bool m_writeToFile = false;
    bool m_finished = false;
};

struct Origin
{
    QString scheme;
    QString host;
    int port;
    bool operator==(const Origin&) const = default;
};

Origin originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return {scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

bool isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// The user information exactly as written in the URL text, percent escapes left as they are.
QString rawUserInfo(const QString& url)
{
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return {};
    const qsizetype start = schemeEnd + 3;
    qsizetype end = url.size();
    for (QChar c : {QChar(u'/'), QChar(u'?'), QChar(u'#')}) {
        const qsizetype i = url.indexOf(c, start);
        if (i >= 0 && i < end)
            end = i;
    }
    const qsizetype at = url.lastIndexOf(u'@', end - 1);
    if (at < start)
        return {};
    return url.mid(start, at - start);
}

QNetworkRequest makeRequest(const RequestPlan& plan, const QUrl& url)
{
    QNetworkRequest request(url);
    // Qt must not follow redirects itself: runAttempt() counts them, checks their targets and
    // builds a new request for each, which is where the authorization header is decided again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setRawHeader("User-Agent", plan.userAgent);
    // Credentials from the URL belong to its origin only; a redirect elsewhere must not carry them.
    if (!plan.authorization.isEmpty() && originOf(url) == originOf(plan.url))
        request.setRawHeader("authorization", plan.authorization);
    return request;
}

// Needs both a listed status and a Location header. A 304, or a 302 without Location, is therefore
// handled as a bad response.
bool isRedirect(const HopResult& hop)
{
    switch (hop.statusCode) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        break;
    default:
        return false;
    }
    for (const auto& [name, value] : hop.headers)
        if (name.compare("location", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray locationOf(const HopResult& hop)
{
    for (const auto& [name, value] : hop.headers)
        if (name.compare("location", Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Three events race here: connected, error and timeout. The first to be posted decides, and the
// later ones have no effect.
QCoro::Task<bool> probePort(int port)
{
    // Port 0 stands for no local proxy and is answered without opening a socket.
    if (port <= 0 || port > 65535)
        co_return false;
    const RealWork::Scope working;
    auto* socket = new QTcpSocket;
    const OneShot<bool> done;
    QObject::connect(socket, &QTcpSocket::connected, socket, [done] { completeLater(done, true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [done] { completeLater(done, false); });
    TimerHandle timer = TimerSource::instance().singleShot(ProxyAwareHttpClient::probeTimeout,
                                                           [done] { completeLater(done, false); });
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    const bool open = co_await done;
    timer.cancel();
    socket->abort();
    socket->deleteLater();
    co_return open;
}

// The parameters are taken by value because the coroutine is suspended while the request runs; its
// copy of the plan keeps the file and the token alive for the driver.
QCoro::Task<HopResult> runHop(QNetworkAccessManager* manager, QNetworkRequest request,
                              std::shared_ptr<const RequestPlan> plan, bool viaProxy)
{
    const RealWork::Scope working;
    QNetworkReply* reply = manager->get(request);
    // Created right after get(), before control returns to the event loop, so the driver is
    // connected when the reply's queued signals arrive.
    auto* driver = new HopDriver(reply, plan->file.get(), plan->cancel, viaProxy);
    const OneShot<HopResult> done = driver->completion();
    HopResult result = co_await done;
    // Replies are not deleted by the manager, so this is where each one goes, and its driver with
    // it.
    reply->deleteLater();
    co_return result;
}

// One attempt: the request and the redirects it leads to.
QCoro::Task<HttpResponse> runAttempt(std::shared_ptr<const RequestPlan> plan)
{
    // An attempt starts from the original URL with an empty list, so a retry goes through the
    // redirects again.
    QUrl url = plan->url;
    QList<HttpRedirect> redirects;
    for (;;) {
        if (plan->cancel && plan->cancel->isCancelled())
            throw cancelledFailure();
        const QNetworkRequest request = makeRequest(*plan, url);
        const bool viaProxy = plan->fallback != nullptr;
        HopResult hop = co_await runHop(plan->manager, request, plan, viaProxy);
        // Repeats just this hop on the direct client, without using up a retry. The next redirect
        // asks the proxy first again.
        if (hop.proxyUnreachable && plan->fallback)
            hop = co_await runHop(plan->fallback, request, plan, false);
        if (hop.failure)
            throw *hop.failure;

        if (isRedirect(hop)) {
            const QUrl target = url.resolved(QUrl(QString::fromUtf8(locationOf(hop))));
            // Counts the redirects already followed: if the limit were 5, five would be followed
            // and the sixth would throw.
            if (redirects.size() >= ProxyAwareHttpClient::maxRedirects)
                throw otherFailure(QStringLiteral("RedirectException: more than %1 redirects")
                                       .arg(ProxyAwareHttpClient::maxRedirects));
            // Tested after resolving, so a relative Location is fine while a scheme other than
            // http or https ends the attempt.
            if (!isFetchable(target))
                throw otherFailure(QStringLiteral("RedirectException: redirect to an unsupported location"));
            redirects.append({hop.statusCode, target});
            url = target;
            continue;
        }

        if (hop.statusCode < 200 || hop.statusCode > 299) {
            HttpFailure::Response answer{
                .statusCode = hop.statusCode,
                .headers = hop.headers,
                .body = hop.body,
                .statusMessage = hop.statusMessage,
                .redirects = {},
            };
            for (const auto& r : redirects)
                answer.redirects.append(r.location);
            throw HttpFailure(Kind::badResponse, badResponseMessage(hop.statusCode), std::move(answer));
        }

        HttpResponse response{
            .statusCode = hop.statusCode,
            .statusMessage = hop.statusMessage,
            .headers = HttpHeaders::fromRaw(hop.headers),
            .redirects = redirects,
            .body = {},
        };
        if (plan->file) {
            QString error;
            // Flushes and closes before success is reported, so an error at this point still fails
            // the attempt.
            if (!plan->file->finish(&error))
                throw otherFailure(QStringLiteral("FileSystemException: ") + error);
        } else {
            response.body = QString::fromUtf8(hop.body);
        }
        co_return response;
    }
}

// Bad responses are retried only for listed statuses, a cancellation is not, and the other kinds
// are, including the redirect and file errors reported as kind other.
bool isRetryable(const HttpFailure& failure)
{
    switch (failure.kind()) {
    case Kind::badResponse:
        return failure.response()
            && ProxyAwareHttpClient::retryableStatuses().contains(failure.response()->statusCode);
    case Kind::cancelled:
        return false;
    default:
        return true;
    }
}

// Waits before a retry; a cancellation ends the wait at once.
QCoro::Task<> waitBeforeRetry(milliseconds delay, std::optional<CancelToken> cancel)
{
    // The value is not used; the caller asks the token itself whether the wait was cut short.
    const OneShot<bool> done;
    TimerHandle timer = TimerSource::instance().singleShot(delay, [done] { completeLater(done, true); });
    Subscription subscription;
    if (cancel)
        subscription = cancel->onCancel([done] { completeLater(done, false); });
    co_await done;
}

} // namespace

// Held by shared pointer: a running request has its own reference, so the managers and the port
// stay alive even if the client object is destroyed meanwhile.
struct ProxyAwareHttpClient::Impl
{
    QString userAgent;
    // LocalProxyFactory reads this field through its address, so a new value applies to the next
    // proxy query without any rebuild.
    int proxyPort = 0;
    std::unique_ptr<QNetworkAccessManager> direct;
    std::unique_ptr<QNetworkAccessManager> both;
    // Route name to client, as the routes are known by.
    std::map<QString, QNetworkAccessManager*> clients;
};

namespace {

std::unique_ptr<QNetworkAccessManager> makeManager()
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // runHop() reads the reply after it has finished and deletes it itself.
    manager->setAutoDeleteReplies(false);
    manager->setTransferTimeout(0); // our own timers apply
    return manager;
}

QCoro::Task<HttpResponse> performRequest(std::shared_ptr<ProxyAwareHttpClient::Impl> impl, QString url,
                                         std::shared_ptr<DownloadFile> file,
                                         std::optional<CancelToken> cancel, std::optional<QString> userAgent,
                                         Logger* logger)
{
    QUrl parsed(url, QUrl::TolerantMode);
    // Thrown before the probe and outside the retry loop, so a bad URL fails at once.
    if (!isFetchable(parsed))
        throw HttpUrlFormatError(parsed.isValid() ? "FormatException: the URL is not an http or https address"
                                                  : "FormatException: invalid URL");
    // Read from the text because the header must carry the credentials as written. They are then
    // cleared from the URL and sent as a ready header: user:pass becomes "Basic dXNlcjpwYXNz".
    const QString userInfo = rawUserInfo(url);
    parsed.setUserInfo(QString());

    auto plan = std::make_shared<RequestPlan>();
    plan->url = parsed;
    if (!userInfo.isEmpty())
        plan->authorization = "Basic " + userInfo.toUtf8().toBase64();
    plan->userAgent = (userAgent ? *userAgent : impl->userAgent).toUtf8();
    plan->file = std::move(file);
    plan->cancel = std::move(cancel);

    // Probed once per request. The route chosen here holds for all its retries, even if the proxy
    // starts or stops in between.
    const bool proxyListens = co_await probePort(impl->proxyPort);
    plan->manager = impl->clients.at(proxyListens ? QStringLiteral("both") : QStringLiteral("direct"));
    plan->fallback = proxyListens ? impl->clients.at(QStringLiteral("direct")) : nullptr;

    for (int retries = 0;;) {
        // The failure is copied out of the handler because C++ does not allow co_await inside a
        // catch block, and the retry has to wait.
        std::optional<HttpFailure> failure;
        try {
            HttpResponse response = co_await runAttempt(plan);
            co_return response;
        } catch (const HttpFailure& f) {
            failure = f;
        } catch (...) {
            // Other exceptions are not retried, but the partial file is still removed before they
            // pass on.
            if (plan->file)
                plan->file->discard();
            throw;
        }
        if (plan->file)
            plan->file->discard();
        // n is the number of the coming retry and also its wait in seconds. If maxRetries were 3,
        // there would be up to four attempts with waits of 1, 2 and 3 s.
        const int n = retries + 1;
        if (n > ProxyAwareHttpClient::maxRetries || !isRetryable(*failure))
            throw *failure;
        logger->debug([&] {
            return QStringLiteral("retrying in [%1 s] after [%2] (retry %1 of %3)")
                .arg(n)
                .arg(HttpFailure::kindName(failure->kind()))
                .arg(ProxyAwareHttpClient::maxRetries);
        });
        co_await waitBeforeRetry(seconds(n), plan->cancel);
        // A cancellation during the wait ends the request with the last attempt's failure, not
        // with one of kind cancelled.
        if (plan->cancel && plan->cancel->isCancelled())
            throw *failure;
        retries = n;
    }
}

} // namespace

ProxyAwareHttpClient::ProxyAwareHttpClient(QString userAgent)
    : d(std::make_shared<Impl>())
{
    d->userAgent = std::move(userAgent);
    d->direct = makeManager();
    d->direct->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    d->both = makeManager();
    // The manager takes ownership of the factory. Both live in Impl, as does the port it points
    // to.
    d->both->setProxyFactory(new LocalProxyFactory(&d->proxyPort));
    d->clients = {{QStringLiteral("direct"), d->direct.get()}, {QStringLiteral("both"), d->both.get()}};
}

ProxyAwareHttpClient::~ProxyAwareHttpClient() = default;

// Affects later probes and proxy queries; a request that has already chosen its route keeps it.
void ProxyAwareHttpClient::setProxyPort(int port)
{
    logger().debug(QStringLiteral("setting proxy port: [%1]").arg(port));
    d->proxyPort = port;
}

int ProxyAwareHttpClient::proxyPort() const
{
    return d->proxyPort;
}

const QString& ProxyAwareHttpClient::userAgent() const
{
    return d->userAgent;
}

QCoro::Task<bool> ProxyAwareHttpClient::isPortOpen(int port)
{
    return probePort(port);
}

QCoro::Task<HttpResponse> ProxyAwareHttpClient::get(QString url)
{
    // No file means the body is returned as text. Passing d by value gives the request its own
    // share of Impl.
    return performRequest(d, std::move(url), nullptr, std::nullopt, std::nullopt, &logger());
}

QCoro::Task<HttpResponse> ProxyAwareHttpClient::download(QString url, QString savePath,
                                                         std::optional<CancelToken> cancelToken,
                                                         std::optional<QString> userAgent)
{
    return performRequest(d, std::move(url), std::make_shared<DownloadFile>(std::move(savePath)),
                          std::move(cancelToken), std::move(userAgent), &logger());
}

// Consulted by isRetryable(). A status outside the set, such as 404, fails on the first attempt.
// The set is built on first use and lives until the process ends, so the reference stays valid.
const QSet<int>& ProxyAwareHttpClient::retryableStatuses()
{
    static const QSet<int> statuses{408, 429, 500, 502, 503, 504, 440, 499, 460,
                                    598, 599, 520, 521, 522, 523, 524, 525, 527};
    return statuses;
}

} // namespace zindle
