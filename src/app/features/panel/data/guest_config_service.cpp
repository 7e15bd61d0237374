/*
 * Serves the guest configuration from the nearest fresh copy: memory first, then the preferences,
 * then a request through AuthService. What comes from a slower layer is copied into memory, and a
 * panel answer is also written to the preferences with its time. saveConfigToCache feeds the same
 * two layers from outside, which lets a caller that already holds an answer spare getConfig the
 * request.
 */
#include "features/panel/data/guest_config_service.h"

#include "core/async/timer_source.h"
#include "features/panel/data/auth_service.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/data/panel_timestamp.h"
#include "features/panel/model/panel_exception.h"

#include <QDateTime>
#include <optional>

namespace zindle {

namespace {

struct GuestConfigCache
{
    GuestConfig config;
    QDateTime at;
};

std::optional<GuestConfigCache>& guestConfigCache()
{
    static std::optional<GuestConfigCache> cache;
    return cache;
}

QDateTime guestConfigClock()
{
    return TimerSource::instance().currentDateTime();
}

// Takes its arguments by value, so they live in the coroutine's frame across both writes.
QCoro::Task<> store(GuestConfig config, QDateTime at)
{
    const auto preferences = PanelSettings::preferences();
    // Invalid UTF-8 is replaced; the default handler would throw and the configuration would not
    // be stored.
    const std::string text = config.dump(-1, ' ', false, GuestConfig::error_handler_t::replace);
    co_await preferences->setString(GuestConfigService::cacheKey, QString::fromStdString(text));
    co_await preferences->setString(GuestConfigService::timestampKey, panelTimestampText(at));
}

} // namespace

QCoro::Task<GuestConfig> GuestConfigService::getConfig()
{
    const QDateTime now = guestConfigClock();
    if (const auto& memory = guestConfigCache(); memory && isYoungerThan(memory->at, now, cacheLifetime))
        co_return memory->config;

    const auto preferences = PanelSettings::preferences();
    if (const std::optional<QString> stamp = preferences->getString(timestampKey)) {
        const std::optional<QDateTime> at = parsePanelTimestamp(*stamp);
        // An unreadable time ends the call here without asking the panel, whereas a missing time
        // or an expired entry goes on to the request.
        if (!at)
            throw PanelException::format(QStringLiteral("Invalid date format"));
        if (isYoungerThan(*at, now, cacheLifetime)) {
            if (const std::optional<QString> text = preferences->getString(cacheKey)) {
                const QByteArray bytes = text->toUtf8();
                GuestConfig cached = GuestConfig::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
                // Text that does not parse or is not an object is passed over, and the panel is
                // asked instead.
                if (cached.is_object()) {
                    // Keeps the original time, so loading does not prolong the entry: one stored
                    // four hours ago stays fresh for two more.
                    guestConfigCache() = GuestConfigCache{cached, *at};
                    co_return cached;
                }
            }
        }
    }

    AuthService auth;
    const nlohmann::ordered_json answer = co_await auth.getGuestConfig();
    const auto data = answer.find("data");
    if (data == answer.end() || data->is_null())
        throw PanelException::app(formatErrorMessage);
    if (!data->is_object())
        throw PanelException::format(QStringLiteral("the guest configuration is not an object"));
    const QDateTime at = guestConfigClock();
    // Memory is filled before the preferences are written, so calls made during the write already
    // find the answer.
    guestConfigCache() = GuestConfigCache{*data, at};
    co_await store(*data, at);
    co_return *data;
}

QCoro::Task<> GuestConfigService::saveConfigToCache(GuestConfig config)
{
    const QDateTime at = guestConfigClock();
    // The copy for the preferences has to come before the move below, which empties config. If the
    // write throws, memory keeps its former entry.
    co_await store(config, at);
    guestConfigCache() = GuestConfigCache{std::move(config), at};
}

QCoro::Task<> GuestConfigService::clearAllCache()
{
    guestConfigCache().reset();
    const auto preferences = PanelSettings::preferences();
    co_await preferences->remove(cacheKey);
    co_await preferences->remove(timestampKey);
}

void GuestConfigService::resetMemoryCache()
{
    guestConfigCache().reset();
}

} // namespace zindle
