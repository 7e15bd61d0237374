#pragma once

#include "core/providers/provider_container.h"
#include "features/panel/data/http_service.h"
#include "features/panel/model/currency_config.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace zindle {

// The panel's currency, kept 24 hours in the preferences (currency_config_cache with the JSON text,
// currency_config_cache_time with the epoch milliseconds of the write). Ages are measured on the timer
// source's wall clock; an entry exactly 24 hours old is still fresh. GUI thread only; keep the service alive
// until its tasks end (the provider's shared pointer).
class CurrencyService
{
public:
    static constexpr std::chrono::hours cacheLifetime{24};
    static inline const QString path = QStringLiteral("/api/v1/user/comm/config");
    static inline const QString cacheKey = QStringLiteral("currency_config_cache");
    static inline const QString cacheTimeKey = QStringLiteral("currency_config_cache_time");
    static inline const QString missingDataMessage = QStringLiteral("Failed to retrieve currency config");

    // A fresh cache, else the panel's answer (then cached), else a stale cache, else "USD" with "$". Never
    // fails. The token, when there is one, goes as "Authorization".
    QCoro::Task<CurrencyConfig> getCurrencyConfig(std::optional<QString> token);
    // clearCache, then getCurrencyConfig: always asks the panel first.
    QCoro::Task<CurrencyConfig> refreshConfig(std::optional<QString> token);
    // Removes both preferences; failures are ignored.
    QCoro::Task<> clearCache();

    // The panel's "data" as a configuration. Fails with the panel's failures, with "Failed to retrieve
    // currency config" when the answer has no "data", and with a format failure when it is not an object.
    QCoro::Task<CurrencyConfig> _fetchFromApi(std::optional<QString> token);
    // The stored configuration; none when either preference is missing or unreadable, or (unless
    // ignoreExpiry) when it is older than 24 hours.
    [[nodiscard]] static std::optional<CurrencyConfig> _getCachedConfig(bool ignoreExpiry = false);
    // Writes the text, then the time; failures are ignored.
    static QCoro::Task<> _cacheConfig(CurrencyConfig config);

private:
    HttpService m_http;
};

// One service for the process.
extern const Provider<std::shared_ptr<CurrencyService>> currencyServiceProvider;

} // namespace zindle
