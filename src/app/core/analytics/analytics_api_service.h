#pragma once

#include "core/analytics/analytics_panel.h"
#include "core/async/lifetime.h"
#include "core/http_client/direct_exchange.h"
#include "core/logger/layer_loggers.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// The client of the panel's two analytics endpoints. Nothing it does fails its caller: an event is either
// delivered or reported undelivered. Requests go straight to the panel (no proxy), like every panel request.
class AnalyticsApiService : public InfraLogger
{
public:
    using Json = nlohmann::ordered_json;

    using Panel = AnalyticsPanel;

    struct TrackResult
    {
        bool success = false;
        std::optional<QString> error;
        bool operator==(const TrackResult&) const = default;
    };

    static inline const QString trackPath = QStringLiteral("/api/v1/analytics/track");
    static inline const QString batchPath = QStringLiteral("/api/v1/analytics/track/batch");
    static constexpr std::chrono::milliseconds singleEventTimeout{10000};
    static constexpr std::chrono::milliseconds batchTimeout{20000};
    // The waits before the three retries that follow a first attempt.
    static constexpr std::array<std::chrono::milliseconds, 3> retryDelays{
        std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400)};
    static constexpr qsizetype maxBatchSize = 50;

    explicit AnalyticsApiService(Panel panel);

    // The panel authorization value, sent as the raw "Authorization" value from now on; never cleared.
    void setToken(QString token) { m_token = std::move(token); }
    [[nodiscard]] const std::optional<QString>& token() const { return m_token; }

    // Posts one event record. A 200 answer delivers it; a 4xx refuses it at once; anything else (another
    // status, no answer within 10 s, no connection) is tried three more times.
    QCoro::Task<TrackResult> trackEvent(Json record);
    QCoro::Task<bool> _retryTrackEvent(QString address, Json record);
    // Posts the first 50 batch records; how many of the leading ones the panel took.
    QCoro::Task<qint64> trackEventsBatch(QList<Json> records);
    QCoro::Task<qint64> _retryTrackEventsBatch(QString address, Json body);

private:
    enum class Outcome { delivered, refused, failed };
    struct Attempt
    {
        Outcome outcome = Outcome::failed;
        qint64 succeeded = 0; // a delivered batch's count
    };

    // Headers as they are now: locale and token are read afresh for every attempt.
    [[nodiscard]] RequestHeaders headers() const;
    [[nodiscard]] QString currentBaseUrl() const;
    // One POST of an event record or a batch; throws on anything but an answer, and on a batch's 200 whose
    // "succeeded" cannot be read.
    QCoro::Task<Attempt> post(QString address, QByteArray body, bool batch);
    // The three retries that follow a first attempt, each after its delay; the first delivered or refused
    // attempt ends them, and after the third the result is failed.
    QCoro::Task<Attempt> retryPost(QString address, QByteArray body, bool batch);

    Panel m_panel;
    std::optional<QString> m_token;
    Lifetime m_lifetime; // last: ends before the members it guards
};

} // namespace zindle
