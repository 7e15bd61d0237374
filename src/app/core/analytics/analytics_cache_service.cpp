/*
 * Stores events the panel did not take and resends them in periodic passes. initialize opens the
 * cache file, replacing an unusable one, and then arms a timer whose ticks start a resend pass and
 * an age cleanup. A pass reads the oldest rows, posts them as one batch, deletes the leading rows
 * the panel accepted and counts a failure against the rest. The coroutines can outlive the
 * service, so they take a lifetime token or their own reference to the database before suspending.
 * m_pass marks a running pass and lets other callers wait for it.
 */
#include "core/analytics/analytics_cache_service.h"

#include "core/analytics/analytics_api_service.h"
#include "core/analytics/analytics_cache_database.h"
#include "core/analytics/analytics_event_record.h"
#include "core/async/task_helpers.h"
#include "core/database/sql/sql_errors.h"

#include <QFile>
#include <algorithm>

namespace zindle {

namespace {

// SQLite's result codes for a file that is not a database, and for a damaged one.
constexpr int sqliteNotADatabase = 26;
constexpr int sqliteCorrupt = 11;

} // namespace

AnalyticsCacheService::AnalyticsCacheService(DirectoryResolver directory)
    : m_directory(std::move(directory))
{ }

AnalyticsCacheService::~AnalyticsCacheService() = default;

QCoro::Task<> AnalyticsCacheService::initialize(AnalyticsApiService* api)
{
    if (m_initialized)
        co_return;
    m_api = api;
    // Set before the first suspension, so a second call returns at once even while the cache is
    // still being opened.
    m_initialized = true;
    const LifetimeToken alive = m_lifetime.token();
    co_await openCache();
    if (!alive)
        co_return;
    _startRetryTimer();
}

QCoro::Task<> AnalyticsCacheService::openCache()
{
    const LifetimeToken alive = m_lifetime.token();
    auto db = std::make_shared<AnalyticsCacheDatabase>(openConnection(fileName, m_directory));
    // Published before cleaning, so events that arrive during the await below already have a
    // database to go to.
    m_db = db;
    QString failure;
    bool unusable = false;
    try {
        co_await db->cleanupOldEvents();
        co_return;
    } catch (const DatabaseOpenError& e) {
        // Another schema version, or a file SQLite cannot open at all.
        failure = QString::fromUtf8(e.what());
        unusable = true;
    } catch (const SqliteError& e) {
        // Not a database, or a damaged one; a busy or locked file is left alone.
        const int code = e.nativeCode() & 0xff;
        failure = QString::fromUtf8(e.what());
        unusable = code == sqliteNotADatabase || code == sqliteCorrupt;
    } catch (...) {
        // The logger is fetched by name instead of through this object, which may be gone by the
        // time the await fails.
        Logger::get(QStringLiteral("AnalyticsCacheService"))
            .warning(QStringLiteral("cannot clean the analytics cache on opening"), ErrorInfo::current());
    }
    if (!alive || !unusable)
        co_return;
    // Only a file that exists and failed to open is replaced; a failure after opening is not the file's.
    const QString path = db->connection()->filePath();
    if (db->connection()->isOpen() || path.isEmpty() || !QFile::exists(path))
        co_return;
    // Both references held here are dropped before the files are removed. No suspension lies
    // between this reset and the assignment of the fresh database, so other coroutines on this
    // thread do not run in between.
    m_db.reset();
    db.reset(); // closes the file
    // The side files go too, because SQLite could otherwise apply a leftover journal or
    // write-ahead log to the new database.
    for (const QString& suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    logger().warning(QStringLiteral("analytics cache [%1] unusable, replaced by a new one").arg(path),
                     failure);
    auto fresh = std::make_shared<AnalyticsCacheDatabase>(openConnection(fileName, m_directory));
    m_db = fresh;
    try {
        co_await fresh->cleanupOldEvents();
    } catch (...) {
        // Events are then lost, as with any cache that cannot be written.
    }
}

void AnalyticsCacheService::_startRetryTimer()
{
    m_timer = TimerSource::instance().singleShot(retryPeriod, [this] { onTick(); });
}

void AnalyticsCacheService::onTick()
{
    // The timer is single-shot, so it is armed again first. The period therefore does not depend
    // on how long the work below takes, and a pass still running at the next tick is joined, not
    // doubled.
    _startRetryTimer();
    detached(retryPendingEvents());
    detached(_cleanupOldEvents());
}

QCoro::Task<> AnalyticsCacheService::_cleanupOldEvents()
{
    // The local copy keeps the database alive across the await even if m_db is replaced or the
    // service is destroyed.
    const std::shared_ptr<AnalyticsCacheDatabase> db = m_db;
    if (!db)
        co_return;
    try {
        co_await db->cleanupOldEvents();
    } catch (...) {
        Logger::get(QStringLiteral("AnalyticsCacheService"))
            .debug(QStringLiteral("analytics cache not cleaned"), ErrorInfo::current());
    }
}

QCoro::Task<> AnalyticsCacheService::cacheEvent(nlohmann::ordered_json record)
{
    const std::shared_ptr<AnalyticsCacheDatabase> db = m_db;
    if (!db)
        co_return;
    try {
        AnalyticsEventCacheCompanion row = cachedRowOf(record);
        co_await db->insertEvent(std::move(row));
        // Trimming follows the insert: a full cache briefly holds 1001 rows, then loses its
        // oldest.
        co_await db->enforceMaxCacheSize();
    } catch (...) {
        Logger::get(QStringLiteral("AnalyticsCacheService"))
            .debug(QStringLiteral("analytics event not cached"), ErrorInfo::current());
    }
}

QCoro::Task<> AnalyticsCacheService::retryPendingEvents()
{
    if (m_pass) {
        // Copied first, because the running pass resets m_pass before it wakes its waiters.
        const OneShot<> running = *m_pass;
        co_await running;
        co_return;
    }
    if (!m_db || !m_api)
        co_return;
    const LifetimeToken alive = m_lifetime.token();
    const OneShot<> done;
    m_pass = done;
    // runPass catches everything it throws, so completion below is reached and waiters are not
    // left hanging.
    co_await runPass();
    // Cleared before completing, so a waiter resumed by complete() no longer sees a pass running
    // and may start a new one. If the service is gone, its member is not touched, but waiters are
    // still released.
    if (alive)
        m_pass.reset();
    done.complete();
}

QCoro::Task<> AnalyticsCacheService::runPass()
{
    const LifetimeToken alive = m_lifetime.token();
    const std::shared_ptr<AnalyticsCacheDatabase> db = m_db;
    AnalyticsApiService* api = m_api;
    try {
        const QList<AnalyticsEventCacheData> rows = co_await db->getPendingEvents();
        if (!alive || rows.isEmpty())
            co_return;
        QList<nlohmann::ordered_json> batch;
        // The batch keeps the order of rows; the count returned by the panel is later used as an
        // index into them.
        for (const AnalyticsEventCacheData& row : rows)
            batch << batchRecordOf(row);
        const qint64 taken = co_await api->trackEventsBatch(std::move(batch));
        if (!alive)
            co_return;
        // The count comes from outside, so it is forced into range: with 50 rows, -1 becomes 0 and
        // 60 becomes 50.
        const qsizetype delivered = qsizetype(std::clamp<qint64>(taken, 0, rows.size()));
        if (delivered > 0) {
            QList<qint64> ids;
            for (qsizetype i = 0; i < delivered; ++i)
                ids << rows[i].id;
            co_await db->deleteEvents(std::move(ids));
        }
        for (qsizetype i = delivered; i < rows.size(); ++i) {
            co_await db->incrementRetryCount(rows[i].id);
            // This tests the count read before the increment. A row read with 2 is stored as 3 and
            // stays; one read with 3 has now failed its fourth pass and is deleted.
            if (rows[i].retryCount >= lastRetryCount)
                co_await db->deleteEvent(rows[i].id);
        }
    } catch (...) {
        // The pass ends; its rows wait for the next one.
    }
}

} // namespace zindle
