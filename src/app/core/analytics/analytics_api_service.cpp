/*
 * Posts analytics events to the panel as JSON, singly or in batches, and tries again after a
 * failure. trackEvent and trackEventsBatch settle the panel address, send through post and sort
 * the outcome: delivered and refused are final, while failed, or an exception, leads to retryPost.
 * The service can be destroyed while a request is under way, so the coroutines take a lifetime
 * token first and test it after a wait before they touch a member again.
 */
#include "core/analytics/analytics_api_service.h"

#include "core/async/timer_source.h"

#include <QUrl>
#include <limits>
#include <stdexcept>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

QByteArray compact(const Json& value)
{
    // One line of UTF-8 without indentation. The replace handler puts U+FFFD in place of invalid
    // bytes, where the default handler would throw and the event would be lost.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool isClientError(int status)
{
    // The whole 4xx range means refused, which is not retried; 429 is included, while 500 counts
    // as failed and is retried.
    return status >= 400 && status <= 499;
}

// The panel's "succeeded": an integer, 0 when absent. Throws when the answer is no object or the count no
// integer, which makes the batch undelivered.
qint64 succeededOf(const DirectAnswer& answer)
{
    const QByteArray text = decodeBody(answer.contentType, answer.body).toUtf8();
    // Parses without exceptions: bad JSON comes back as a discarded value, which the next check
    // turns into this function's own error.
    const Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw std::runtime_error("the batch answer is not a JSON object");
    const auto found = document.find("succeeded");
    if (found == document.end())
        return 0;
    // Has to come before the general integer test, which is true for unsigned values as well. A
    // count above the signed range, such as 9223372036854775808, is held at 9223372036854775807
    // instead of turning negative.
    if (found->is_number_unsigned())
        return qint64(std::min<quint64>(found->get<quint64>(), std::numeric_limits<qint64>::max()));
    if (found->is_number_integer())
        return found->get<qint64>();
    throw std::runtime_error("the batch answer's \"succeeded\" is not an integer");
}

// Turns an address into a URL or throws unless it is http or https with a host. With an empty base
// URL only the path remains, which has no scheme, so the attempt fails here before anything is
// sent.
QUrl endpoint(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw std::runtime_error("no usable panel address");
    return url;
}

} // namespace

AnalyticsApiService::AnalyticsApiService(Panel panel)
    : m_panel(std::move(panel))
{ }

// Built anew for each request, so a retry picks up a changed language or token. The token is sent
// exactly as stored, with no prefix added.
RequestHeaders AnalyticsApiService::headers() const
{
    RequestHeaders headers{
        {QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")},
        {QStringLiteral("Accept-Language"),
         m_panel.acceptLanguage ? m_panel.acceptLanguage() : QStringLiteral("en")}};
    if (m_token)
        headers.append({QStringLiteral("Authorization"), *m_token});
    return headers;
}

QString AnalyticsApiService::currentBaseUrl() const
{
    // A panel without a baseUrl function gives an empty string, which the callers treat as having
    // no address.
    return m_panel.baseUrl ? m_panel.baseUrl() : QString();
}

// Sends one request and sorts the answer. Members are used only before the wait, so it does not
// matter to this function if the service is gone when the answer comes.
QCoro::Task<AnalyticsApiService::Attempt> AnalyticsApiService::post(QString address, QByteArray body,
                                                                    bool batch)
{
    const QUrl url = endpoint(address);
    const DirectAnswer answer
        = co_await directExchange("POST", url, headers(), body, batch ? batchTimeout : singleEventTimeout);
    // Only 200 counts as delivered; other 2xx and 3xx answers fall through to failed and are
    // retried. For a batch, an unreadable count throws out of here.
    if (answer.status == 200)
        co_return Attempt{Outcome::delivered, batch ? succeededOf(answer) : 0};
    co_return Attempt{isClientError(answer.status) ? Outcome::refused : Outcome::failed, 0};
}

QCoro::Task<AnalyticsApiService::Attempt> AnalyticsApiService::retryPost(QString address, QByteArray body,
                                                                         bool batch)
{
    const LifetimeToken alive = m_lifetime.token();
    // Sleeps before each attempt, the first included, and makes at most one attempt per entry in
    // retryDelays. A refusal ends the loop just as a delivery does.
    for (const std::chrono::milliseconds delay : retryDelays) {
        co_await sleep(delay);
        if (!alive)
            break;
        try {
            const Attempt attempt = co_await post(address, body, batch);
            if (!alive || attempt.outcome != Outcome::failed)
                co_return attempt;
        } catch (...) {
            // With the service still alive, an exception counts as one failed attempt and the loop
            // moves on to the next delay.
            if (!alive)
                break;
        }
    }
    co_return Attempt{};
}

// Returns true once the event is delivered, at the first attempt or a later one. A failure text
// comes with an empty address, a refusal or a closed service; when the retries fail, the result is
// false without a text.
QCoro::Task<AnalyticsApiService::TrackResult> AnalyticsApiService::trackEvent(Json record)
{
    const LifetimeToken alive = m_lifetime.token();
    const QByteArray body = compact(record);
    // Declared outside the try because the retry has to be awaited after the catch blocks, where
    // co_await is not allowed. The text reaches the caller only if the service has closed;
    // otherwise the retry's result replaces it.
    QString failure;
    try {
        if (m_panel.ensureBaseUrl)
            co_await m_panel.ensureBaseUrl();
        if (!alive)
            co_return TrackResult{false, QStringLiteral("closed")};
        const QString base = currentBaseUrl();
        if (base.isEmpty())
            co_return TrackResult{false, QStringLiteral("Base URL is empty")};
        const QString address = base + trackPath;
        const Attempt first = co_await post(address, body, false);
        if (!alive)
            co_return TrackResult{false, QStringLiteral("closed")};
        if (first.outcome == Outcome::delivered)
            co_return TrackResult{true, std::nullopt};
        if (first.outcome == Outcome::refused)
            co_return TrackResult{false, QStringLiteral("4xx error")};
        // retryPost catches the errors of its own attempts, so failed retries do not reach the
        // catch below and start a second round.
        const bool retried = co_await _retryTrackEvent(address, record);
        co_return TrackResult{retried, std::nullopt};
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!alive)
        co_return TrackResult{false, failure};
    // Against the base URL of this moment; with none, every retry fails.
    const bool retried = co_await _retryTrackEvent(currentBaseUrl() + trackPath, record);
    co_return TrackResult{retried, std::nullopt};
}

QCoro::Task<bool> AnalyticsApiService::_retryTrackEvent(QString address, Json record)
{
    const Attempt attempt = co_await retryPost(std::move(address), compact(record), false);
    co_return attempt.outcome == Outcome::delivered;
}

// Returns how many events the panel reports as accepted, and 0 for an empty list, a refusal, a
// missing address or a closed service.
QCoro::Task<qint64> AnalyticsApiService::trackEventsBatch(QList<Json> records)
{
    if (records.isEmpty())
        co_return 0;
    const LifetimeToken alive = m_lifetime.token();
    Json events = Json::array();
    // Records past maxBatchSize are neither sent nor counted: with 5 too many, the last 5 remain
    // the caller's to send.
    for (const Json& record : records.mid(0, maxBatchSize))
        events.push_back(record);
    Json envelope = Json::object();
    envelope["events"] = std::move(events);
    const QByteArray body = compact(envelope);
    try {
        if (m_panel.ensureBaseUrl)
            co_await m_panel.ensureBaseUrl();
        if (!alive)
            co_return 0;
        const QString base = currentBaseUrl();
        // Gives up at once when there is no address, whereas an exception from ensureBaseUrl goes
        // through the retries below.
        if (base.isEmpty())
            co_return 0;
        const QString address = base + batchPath;
        const Attempt attempt = co_await post(address, body, true);
        if (!alive)
            co_return 0;
        if (attempt.outcome == Outcome::delivered)
            co_return attempt.succeeded;
        if (attempt.outcome == Outcome::refused)
            co_return 0;
        const qint64 retried = co_await _retryTrackEventsBatch(address, envelope);
        co_return retried;
    } catch (...) {
        Logger::get(QStringLiteral("AnalyticsApiService"))
            .debug(QStringLiteral("analytics batch not sent, retrying"), ErrorInfo::current());
    }
    // Tested before currentBaseUrl, which reads a member.
    if (!alive)
        co_return 0;
    // The base URL is read again because the exception may have come before an address was known.
    const qint64 retried = co_await _retryTrackEventsBatch(currentBaseUrl() + batchPath, envelope);
    co_return retried;
}

QCoro::Task<qint64> AnalyticsApiService::_retryTrackEventsBatch(QString address, Json body)
{
    const Attempt attempt = co_await retryPost(std::move(address), compact(body), true);
    // Outcomes other than delivered give 0, so the caller cannot tell a refusal from retries that
    // ran out.
    co_return attempt.outcome == Outcome::delivered ? attempt.succeeded : 0;
}

} // namespace zindle
