#pragma once

#include "core/async/lifetime.h"
#include "core/async/one_shot.h"
#include "core/async/timer_source.h"
#include "core/database/connection/database_connection.h"
#include "core/logger/layer_loggers.h"

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace zindle {

class AnalyticsApiService;
class AnalyticsCacheDatabase;

// Keeps the events the panel did not take in "analytics_cache.sqlite" and sends them again in batches every
// 300 s, until they are delivered, have failed four passes, or are more than seven days old. Nothing it does
// fails its caller. GUI thread only.
class AnalyticsCacheService : public InfraLogger
{
public:
    static constexpr std::chrono::milliseconds retryPeriod{300000};
    // A row whose count read before a failed pass is at least this is deleted after that pass.
    static constexpr qint64 lastRetryCount = 3;
    static inline const QString fileName = QStringLiteral("analytics_cache.sqlite");

    // directory: the folder of the cache file, normally the app's database folder.
    explicit AnalyticsCacheService(DirectoryResolver directory);
    ~AnalyticsCacheService() override;
    AnalyticsCacheService(const AnalyticsCacheService&) = delete;
    AnalyticsCacheService& operator=(const AnalyticsCacheService&) = delete;

    // Once: opens the cache (a file this build cannot use is replaced by a new one), removes old rows and
    // starts the retry timer. api is not owned and must outlive this service.
    QCoro::Task<> initialize(AnalyticsApiService* api);
    [[nodiscard]] bool isInitialized() const { return m_initialized; }

    // Stores an undelivered event record and trims the cache to 1000 rows. Without a cache it is dropped.
    QCoro::Task<> cacheEvent(nlohmann::ordered_json record);
    // One pass over the 50 oldest rows. Passes never overlap: a call while one runs waits for it and sends
    // nothing itself, so no row goes out twice.
    QCoro::Task<> retryPendingEvents();
    [[nodiscard]] bool isPassRunning() const { return m_pass.has_value(); }

    void _startRetryTimer();
    QCoro::Task<> _cleanupOldEvents();

private:
    QCoro::Task<> runPass();
    // The first statement. A file that is no database, or one of another schema version, is deleted and made
    // afresh once, with one warning.
    QCoro::Task<> openCache();
    void onTick();

    DirectoryResolver m_directory;
    std::shared_ptr<AnalyticsCacheDatabase> m_db;
    AnalyticsApiService* m_api = nullptr;
    TimerHandle m_timer;
    bool m_initialized = false;
    std::optional<OneShot<>> m_pass; // set while a pass runs
    Lifetime m_lifetime; // last: ends before the members it guards
};

} // namespace zindle
