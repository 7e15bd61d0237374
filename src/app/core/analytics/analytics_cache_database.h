#pragma once

#include "core/analytics/analytics_event_cache_table.h"
#include "core/database/sql/generated_database.h"

namespace zindle {

// "analytics_cache.sqlite": analytics events that could not be delivered yet, to be sent again later.
// Every operation raises database and validation failures to its caller.
class AnalyticsCacheDatabase : public GeneratedDatabase
{
public:
    static constexpr qint64 maxCachedEvents = 1000;
    static constexpr qint64 pendingBatchSize = 50;
    static constexpr qint64 maxEventAgeSeconds = 7 * 24 * 3600;

    // Over openConnection("analytics_cache.sqlite") unless a connection is given.
    explicit AnalyticsCacheDatabase(std::shared_ptr<DatabaseConnection> connection = {});

    [[nodiscard]] int schemaVersion() const override { return 1; }
    [[nodiscard]] QList<TableShape> allTables() const override { return {AnalyticsEventCacheTable::shape()}; }
    [[nodiscard]] const AnalyticsEventCacheTable& analyticsEventCache() const { return m_table; }

    // The new row's id; absent slots take the column defaults.
    QCoro::Task<qint64> insertEvent(AnalyticsEventCacheCompanion event);
    // The 50 rows stored first, oldest first.
    QCoro::Task<QList<AnalyticsEventCacheData>> getPendingEvents();
    QCoro::Task<qint64> deleteEvents(QList<qint64> ids);
    QCoro::Task<qint64> deleteEvent(qint64 id);
    // 1 when the row exists (its retry_count then rose by one), else 0.
    QCoro::Task<qint64> incrementRetryCount(qint64 id);
    QCoro::Task<qint64> getEventCount();
    // Deletes the oldest rows beyond 1000.
    QCoro::Task<> enforceMaxCacheSize();
    // Deletes rows stored more than 7 days ago.
    QCoro::Task<qint64> cleanupOldEvents();

private:
    AnalyticsEventCacheTable m_table;
};

} // namespace zindle
