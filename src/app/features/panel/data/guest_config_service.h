#pragma once

#include "features/panel/model/guest_config.h"

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace zindle {

// The panel's public configuration for visitors, cached six hours in memory and in the preferences.
// Static, process-wide state; GUI thread only.
class GuestConfigService
{
public:
    static constexpr std::chrono::hours cacheLifetime{6};
    static inline const QString cacheKey = QStringLiteral("guest_config_cache");
    static inline const QString timestampKey = QStringLiteral("guest_config_timestamp");
    static inline const QString formatErrorMessage = QStringLiteral("配置数据格式错误");

    // From a fresh cache, else from the panel. Fails with the panel's failures, "配置数据格式错误" when the
    // answer has no "data", and a format failure when "data" is not an object or the stored time is
    // unreadable.
    static QCoro::Task<GuestConfig> getConfig();
    // Stores config in the preferences, then in memory with the current time.
    static QCoro::Task<> saveConfigToCache(GuestConfig config);
    // Empties the memory cache, then removes the stored one.
    static QCoro::Task<> clearAllCache();

    // Empties the memory cache only (tests).
    static void resetMemoryCache();
};

} // namespace zindle
