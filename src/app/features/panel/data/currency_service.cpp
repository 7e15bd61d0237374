/*
 * Finds the currency configuration by trying, in order, a fresh cache entry, the panel, a cache
 * entry of whatever age and finally a default configuration. Failures of the store or the request
 * are logged or treated as a miss, and the next source is tried. The cache is a pair of
 * preferences, the JSON text and its write time, and counts only when both are present.
 */
#include "features/panel/data/currency_service.h"

#include "core/async/timer_source.h"
#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "features/panel/data/detail/service_helpers.h"
#include "features/panel/data/panel_settings.h"

namespace zindle {

using namespace panel_detail;

namespace {

std::optional<CurrencyConfig> cachedIn(const PreferencesStore& preferences, bool ignoreExpiry)
{
    try {
        const std::optional<QString> text = preferences.getString(CurrencyService::cacheKey);
        const std::optional<qint64> writtenAt = preferences.getInt(CurrencyService::cacheTimeKey);
        if (!text || !writtenAt)
            return std::nullopt;
        // The age is in milliseconds, and an entry exactly as old as cacheLifetime still counts as
        // fresh.
        const auto age = std::chrono::milliseconds(wallClockNowMs() - *writtenAt);
        if (!ignoreExpiry && age > CurrencyService::cacheLifetime)
            return std::nullopt;
        const QByteArray bytes = text->toUtf8();
        // With exceptions turned off, unreadable text gives a discarded value, which the object
        // test below rejects.
        const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (!json.is_object())
            return std::nullopt;
        return CurrencyConfig::fromJson(json);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<> cacheIn(std::shared_ptr<PreferencesStore> preferences, CurrencyConfig config)
{
    try {
        const std::string text = config.toJson().dump();
        // The text is written before the time. In the other order, a failure between the two
        // writes would leave the old text marked as fresh.
        co_await preferences->setString(CurrencyService::cacheKey, QString::fromStdString(text));
        co_await preferences->setInt(CurrencyService::cacheTimeKey, wallClockNowMs());
    } catch (...) {
        Logger::get(QStringLiteral("CurrencyService"))
            .warning(QStringLiteral("cannot cache the currency config"), ErrorInfo::current());
    }
}

} // namespace

QCoro::Task<CurrencyConfig> CurrencyService::getCurrencyConfig(std::optional<QString> token)
{
    // One store for the whole call, also when the process-wide one is replaced meanwhile.
    std::shared_ptr<PreferencesStore> preferences;
    // If the store cannot be opened, preferences stays null: the cache steps below are skipped,
    // but the panel is still asked.
    try {
        preferences = PanelSettings::preferences();
    } catch (...) {
        Logger::get(QStringLiteral("CurrencyService"))
            .warning(QStringLiteral("cannot open the currency config cache"), ErrorInfo::current());
    }
    if (preferences)
        if (std::optional<CurrencyConfig> fresh = cachedIn(*preferences, false))
            co_return *fresh;
    std::optional<CurrencyConfig> fetched;
    try {
        fetched = co_await _fetchFromApi(std::move(token));
    } catch (...) {
        Logger::get(QStringLiteral("CurrencyService"))
            .debug(QStringLiteral("currency configuration not fetched"), ErrorInfo::current().text());
    }
    if (fetched) {
        // A failed cache write is logged inside cacheIn, so the fetched configuration is returned
        // regardless.
        if (preferences)
            co_await cacheIn(preferences, *fetched);
        co_return *fetched;
    }
    if (preferences)
        if (std::optional<CurrencyConfig> stale = cachedIn(*preferences, true))
            co_return *stale;
    co_return CurrencyConfig{};
}

QCoro::Task<CurrencyConfig> CurrencyService::refreshConfig(std::optional<QString> token)
{
    // With the entry gone, getCurrencyConfig has to ask the panel. It also has no old entry to
    // fall back on, so a failed request then ends in the default configuration.
    co_await clearCache();
    const CurrencyConfig config = co_await getCurrencyConfig(std::move(token));
    co_return config;
}

QCoro::Task<> CurrencyService::clearCache()
{
    try {
        const auto preferences = PanelSettings::preferences();
        // Removing either key is enough to make the entry a miss, so a failure between the two
        // calls leaves no half-valid cache.
        co_await preferences->remove(cacheKey);
        co_await preferences->remove(cacheTimeKey);
    } catch (...) {
        Logger::get(QStringLiteral("CurrencyService"))
            .warning(QStringLiteral("cannot clear the currency config cache"), ErrorInfo::current());
    }
}

QCoro::Task<CurrencyConfig> CurrencyService::_fetchFromApi(std::optional<QString> token)
{
    std::optional<PanelHeaders> headers;
    // A missing or empty token sends the request without an authorization header rather than with
    // a blank one.
    if (token && !token->isEmpty())
        headers = authorization(*token);
    const Json answer = co_await m_http.getRequest(path, std::move(headers));
    const Json* data = dataOf(answer);
    // Within getCurrencyConfig this exception counts as a failed fetch and leads on to the old
    // cache entry.
    if (!data)
        throw PanelException::app(missingDataMessage);
    co_return CurrencyConfig::fromJson(*data);
}

std::optional<CurrencyConfig> CurrencyService::_getCachedConfig(bool ignoreExpiry)
{
    try {
        return cachedIn(*PanelSettings::preferences(), ignoreExpiry);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<> CurrencyService::_cacheConfig(CurrencyConfig config)
{
    std::shared_ptr<PreferencesStore> preferences;
    // cacheIn uses the store without a null check, so a store that cannot be opened ends the call
    // here.
    try {
        preferences = PanelSettings::preferences();
    } catch (...) {
        co_return;
    }
    co_await cacheIn(std::move(preferences), std::move(config));
}

const Provider<std::shared_ptr<CurrencyService>> currencyServiceProvider{
    "currencyServiceProvider", [](Ref&) { return std::make_shared<CurrencyService>(); }};

} // namespace zindle
