#pragma once

#include "bootstrap/analytics_sources.h"
#include "core/analytics/analytics_api_service.h"
#include "core/analytics/analytics_cache_database.h"
#include "core/analytics/analytics_cache_service.h"
#include "core/analytics/analytics_service.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/secure_store.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/recording_hosted_analytics.h"
#include "fixtures/sqlite_cli.h"
#include "fixtures/test_places.h"
#include "panel/panel_test_support.h"

#include <QDir>
#include <stdexcept>

namespace zindle::test {

using Json = nlohmann::ordered_json;

inline QCoro::Task<QString> fixedDeviceId()
{
    co_return QStringLiteral("device-1");
}

inline QCoro::Task<QString> unknownDeviceId()
{
    throw std::runtime_error("no machine identifier");
    co_return QString();
}

inline QCoro::Task<bool> ran(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// The app's analytics over its real parts: the fake panel on loopback (the panel client's base URL points at
// it), virtual time, the offline cache in a temporary folder, a recording hosted client and the secure store
// over a fake credential backend. The service is made by start() and initialized by initialize().
struct AnalyticsTestBed
{
    PanelTestEnvironment env;
    FakePanel panel;
    RecordingHostedAnalytics hosted;
    std::shared_ptr<FakeSecretBackend> secretBackend = std::make_shared<FakeSecretBackend>();
    std::shared_ptr<SecureStore> secure = std::make_shared<SecureStore>(secretBackend);
    std::unique_ptr<ProviderContainer> container;
    QString folder = env.dir.filePath(QStringLiteral("databases"));
    AnalyticsService::Sources sources;
    std::unique_ptr<AnalyticsService> service;
    std::unique_ptr<AnalyticsApiService> api;
    std::unique_ptr<AnalyticsCacheService> cache;

    AnalyticsTestBed()
    {
        std::vector<Override> overrides;
        overrides.push_back(overrideWith(secureStoreProvider, secure));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        HttpService::baseUrl = panel.baseUrl();
        sources = appAnalyticsSources(*container);
        sources.deviceId = [] { return fixedDeviceId(); };
        sources.hostedSink = [this] { return &hosted; };
        const QString cacheFolder = folder;
        sources.cacheDirectory = [cacheFolder] { return folderOf(cacheFolder); };
    }
    ~AnalyticsTestBed()
    {
        AnalyticsService::setInstance(nullptr);
        service.reset();
        cache.reset();
        api.reset();
        settleEvents();
    }

    AnalyticsService& start()
    {
        service = std::make_unique<AnalyticsService>(sources);
        return *service;
    }
    // Starts the service when needed and initializes it, both sinks on unless said otherwise.
    AnalyticsService& initialize(bool hosted = true)
    {
        if (!service)
            start();
        finish(service->initialize(hosted));
        return *service;
    }

    // Runs task to its end in virtual time: each retry wait passes once the work waits on it; a request's
    // deadline passes only with pastDeadlines, once the panel has seen that request.
    void finish(QCoro::Task<> task, bool pastDeadlines = false)
    {
        using namespace std::chrono_literals;
        TestRun<bool> run(ran(std::move(task)));
        qsizetype seenAtDeadline = panel.requests().size();
        const auto deadlineDue = [&] {
            return pastDeadlines && panel.requests().size() > seenAtDeadline
                && (env.time->hasPending(10s) || env.time->hasPending(20s));
        };
        while (!run.done()) {
            const bool moved = QTest::qWaitFor(
                [&] {
                    return run.done() || env.time->hasPending(100ms) || env.time->hasPending(200ms)
                        || env.time->hasPending(400ms) || deadlineDue();
                },
                20000);
            if (!moved)
                throw std::runtime_error("the analytics work neither ended nor waited");
            for (auto wait : {100ms, 200ms, 400ms})
                if (!run.done() && env.time->hasPending(wait))
                    env.time->advance(wait);
            if (!run.done() && deadlineDue()) {
                seenAtDeadline = panel.requests().size();
                env.time->advance(env.time->hasPending(10s) ? 10s : 20s);
            }
        }
        if (run.failed())
            throw std::runtime_error("the analytics work failed");
    }

    // The delivery parts alone, without the event service: the panel client and the offline cache.
    AnalyticsCacheService& startCache()
    {
        api = std::make_unique<AnalyticsApiService>(sources.panel);
        cache = std::make_unique<AnalyticsCacheService>(sources.cacheDirectory);
        // As the event service's start-up does: one pass right away.
        finish(cache->initialize(api.get()));
        finish(cache->retryPendingEvents());
        return *cache;
    }
    // Moves virtual time by step, then waits for the retry pass a tick started, if one did.
    void tick(std::chrono::milliseconds step = AnalyticsCacheService::retryPeriod)
    {
        env.time->advance(step);
        if (cache->isPassRunning())
            finish(cache->retryPendingEvents()); // joins the running pass
        settleEvents();
    }

    [[nodiscard]] QString cacheFile() const
    {
        return QDir(folder).filePath(QStringLiteral("analytics_cache.sqlite"));
    }
    [[nodiscard]] QStringList sql(const QString& statements) const
    {
        return sqliteCli(cacheFile(), statements);
    }
    void exec(const QString& statements) const { (void)sqliteCli(cacheFile(), statements); }
    [[nodiscard]] int cachedCount() const
    {
        return QFile::exists(cacheFile())
            ? sql(QStringLiteral("SELECT count(*) FROM analytics_event_cache;")).value(0).toInt()
            : 0;
    }

    // Makes the cache file with its table, as an earlier run would have.
    void createCache() const
    {
        AnalyticsCacheDatabase seed(
            openConnection(QStringLiteral("analytics_cache.sqlite"), folderResolver(folder)));
        await(seed.getEventCount());
    }
    // Rows named "e1" … "en" with the retry counts given, stored oldest first, one second apart.
    void plantRows(const QList<int>& retryCounts) const
    {
        createCache();
        QStringList statements;
        for (qsizetype i = 0; i < retryCounts.size(); ++i)
            statements
                << QStringLiteral(
                       "INSERT INTO analytics_event_cache (event_name, parameters, timestamp, device_id, "
                       "platform, app_version, build_number, session_id, locale, retry_count, created_at) "
                       "VALUES ('e%1', '{\"n\":%1}', '2026-03-01T08:00:00.%2Z', 'device-0', 'linux', "
                       "'0.9', '7', 'old-session', 'en', %3, datetime('now', '-%4 seconds'));")
                       .arg(i + 1)
                       .arg(i % 1000, 3, 10, QLatin1Char('0'))
                       .arg(retryCounts[i])
                       .arg(retryCounts.size() - i + 10);
        if (!statements.isEmpty())
            exec(statements.join(u' '));
    }
    // "name:retry count" of every cached row, oldest first.
    [[nodiscard]] QStringList cachedRows() const
    {
        return sql(QStringLiteral(
            "SELECT event_name || ':' || retry_count FROM analytics_event_cache ORDER BY id;"));
    }

    // The bodies of the requests to path, in order.
    [[nodiscard]] QList<Json> bodies(const QString& path) const
    {
        QList<Json> out;
        for (const PanelRequest& r : panel.requests())
            if (r.method == "POST" && r.path == path)
                out << r.json();
        return out;
    }
    [[nodiscard]] QList<Json> events() const { return bodies(QStringLiteral("/api/v1/analytics/track")); }
    [[nodiscard]] QList<Json> batches() const
    {
        return bodies(QStringLiteral("/api/v1/analytics/track/batch"));
    }
};

} // namespace zindle::test
