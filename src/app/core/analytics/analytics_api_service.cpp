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
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool isClientError(int status)
{
    return status >= 400 && status <= 499;
}

// The panel's "succeeded": an integer, 0 when absent. Throws when the answer is no object or the count no
// integer, which makes the batch undelivered.
qint64 succeededOf(const DirectAnswer& answer)
{
    const QByteArray text = decodeBody(answer.contentType, answer.body).toUtf8();
    const Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw std::runtime_error("the batch answer is not a JSON object");
    const auto found = document.find("succeeded");
    if (found == document.end())
        return 0;
    if (found->is_number_unsigned())
        return qint64(std::min<quint64>(found->get<quint64>(), std::numeric_limits<qint64>::max()));
    if (found->is_number_integer())
        return found->get<qint64>();
    throw std::runtime_error("the batch answer's \"succeeded\" is not an integer");
}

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
    return m_panel.baseUrl ? m_panel.baseUrl() : QString();
}

QCoro::Task<AnalyticsApiService::Outcome> AnalyticsApiService::postEvent(QString address, QByteArray body)
{
    const QUrl url = endpoint(address);
    const DirectAnswer answer = co_await directExchange("POST", url, headers(), body, singleEventTimeout);
    if (answer.status == 200)
        co_return Outcome::delivered;
    co_return isClientError(answer.status) ? Outcome::refused : Outcome::failed;
}

QCoro::Task<AnalyticsApiService::BatchAttempt> AnalyticsApiService::postBatch(QString address, QByteArray body)
{
    const QUrl url = endpoint(address);
    const DirectAnswer answer = co_await directExchange("POST", url, headers(), body, batchTimeout);
    if (answer.status == 200)
        co_return BatchAttempt{Outcome::delivered, succeededOf(answer)};
    co_return BatchAttempt{isClientError(answer.status) ? Outcome::refused : Outcome::failed, 0};
}

QCoro::Task<AnalyticsApiService::TrackResult> AnalyticsApiService::trackEvent(Json record)
{
    const LifetimeToken alive = m_lifetime.token();
    const QByteArray body = compact(record);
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
        const Outcome outcome = co_await postEvent(address, body);
        if (!alive)
            co_return TrackResult{false, QStringLiteral("closed")};
        if (outcome == Outcome::delivered)
            co_return TrackResult{true, std::nullopt};
        if (outcome == Outcome::refused)
            co_return TrackResult{false, QStringLiteral("4xx error")};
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
    const LifetimeToken alive = m_lifetime.token();
    const QByteArray body = compact(record);
    for (const std::chrono::milliseconds delay : retryDelays) {
        co_await sleep(delay);
        if (!alive)
            co_return false;
        try {
            const Outcome outcome = co_await postEvent(address, body);
            if (!alive)
                co_return false;
            if (outcome == Outcome::delivered)
                co_return true;
            if (outcome == Outcome::refused)
                co_return false;
        } catch (...) {
            if (!alive)
                co_return false;
        }
    }
    co_return false;
}

QCoro::Task<qint64> AnalyticsApiService::trackEventsBatch(QList<Json> records)
{
    if (records.isEmpty())
        co_return 0;
    const LifetimeToken alive = m_lifetime.token();
    Json events = Json::array();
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
        if (base.isEmpty())
            co_return 0;
        const QString address = base + batchPath;
        const BatchAttempt attempt = co_await postBatch(address, body);
        if (!alive)
            co_return 0;
        if (attempt.outcome == Outcome::delivered)
            co_return attempt.succeeded;
        if (attempt.outcome == Outcome::refused)
            co_return 0;
        const qint64 retried = co_await _retryTrackEventsBatch(address, envelope);
        co_return retried;
    } catch (...) {
    }
    if (!alive)
        co_return 0;
    const qint64 retried = co_await _retryTrackEventsBatch(currentBaseUrl() + batchPath, envelope);
    co_return retried;
}

QCoro::Task<qint64> AnalyticsApiService::_retryTrackEventsBatch(QString address, Json body)
{
    const LifetimeToken alive = m_lifetime.token();
    const QByteArray text = compact(body);
    for (const std::chrono::milliseconds delay : retryDelays) {
        co_await sleep(delay);
        if (!alive)
            co_return 0;
        try {
            const BatchAttempt attempt = co_await postBatch(address, text);
            if (!alive)
                co_return 0;
            if (attempt.outcome == Outcome::delivered)
                co_return attempt.succeeded;
            if (attempt.outcome == Outcome::refused)
                co_return 0;
        } catch (...) {
            if (!alive)
                co_return 0;
        }
    }
    co_return 0;
}

} // namespace zindle
