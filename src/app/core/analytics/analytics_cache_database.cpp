/*
 * Keeps undelivered analytics events in one SQLite table and gives its callers the means to bound
 * it by count and by age. The methods are coroutines that build statements over m_table, and since
 * nothing is caught here a failed statement reaches the caller. Reading pending rows and trimming
 * share one ordering, so the rows trimmed first are also the ones next due to be sent. Inserting
 * does not trim by itself; a caller has to run enforceMaxCacheSize afterwards.
 */
#include "core/analytics/analytics_cache_database.h"

#include "core/database/converters/date_time_converter.h"

namespace zindle {

namespace {

// Compared as instants, so that rows written in any of the stored date-time forms sort by time.
SelectQuery oldestFirst(std::optional<qint64> limit)
{
    // CURRENT_TIMESTAMP has a resolution of one second, so rows often tie on created_at; the
    // ascending id then settles their order.
    return {.where = std::nullopt,
            .orderBy = {OrderTerm{QStringLiteral("julianday(\"created_at\")"), false},
                        OrderTerm::asc(QStringLiteral("id"))},
            .limit = limit,
            .offset = std::nullopt};
}

} // namespace

AnalyticsCacheDatabase::AnalyticsCacheDatabase(std::shared_ptr<DatabaseConnection> connection)
    : GeneratedDatabase(connection ? std::move(connection)
                                   : openConnection(QStringLiteral("analytics_cache.sqlite")))
{ }

QCoro::Task<qint64> AnalyticsCacheDatabase::insertEvent(AnalyticsEventCacheCompanion event)
{
    const qint64 id = co_await insert(m_table, std::move(event));
    co_return id;
}

QCoro::Task<QList<AnalyticsEventCacheData>> AnalyticsCacheDatabase::getPendingEvents()
{
    QList<AnalyticsEventCacheData> rows = co_await select(m_table, oldestFirst(pendingBatchSize));
    co_return rows;
}

QCoro::Task<qint64> AnalyticsCacheDatabase::deleteEvents(QList<qint64> ids)
{
    // In slices, so that a long list stays below SQLite's limit of bound values.
    constexpr qsizetype slice = 500;
    qint64 deleted = 0;
    // For example, 1200 ids go out as slices of 500, 500 and 200, each its own statement; an empty
    // list runs none and yields 0.
    for (qsizetype start = 0; start < ids.size(); start += slice) {
        QVariantList values;
        for (qint64 id : ids.mid(start, slice))
            values << QVariant::fromValue(id);
        deleted += co_await deleteWhere(m_table, Where::isIn(QStringLiteral("id"), values));
    }
    co_return deleted;
}

QCoro::Task<qint64> AnalyticsCacheDatabase::deleteEvent(qint64 id)
{
    const qint64 deleted
        = co_await deleteWhere(m_table, Where::equals(QStringLiteral("id"), QVariant::fromValue(id)));
    co_return deleted;
}

QCoro::Task<qint64> AnalyticsCacheDatabase::incrementRetryCount(qint64 id)
{
    const Where byId = Where::equals(QStringLiteral("id"), QVariant::fromValue(id));
    SelectQuery query;
    query.where = byId;
    const std::optional<AnalyticsEventCacheData> row = co_await selectSingleOrNull(m_table, query);
    if (!row)
        co_return 0;
    // Only retryCount is set, so the update leaves the other columns as they are. The new value
    // comes from the row read above.
    AnalyticsEventCacheCompanion change;
    change.retryCount = row->retryCount + 1;
    const qint64 updated = co_await update(m_table, change, byId);
    co_return updated;
}

QCoro::Task<qint64> AnalyticsCacheDatabase::getEventCount()
{
    const QList<QSqlRecord> rows
        = co_await customSelect(QStringLiteral("SELECT COUNT(\"id\") FROM \"analytics_event_cache\""));
    if (rows.isEmpty() || rows.front().value(0).isNull())
        co_return 0;
    co_return rows.front().value(0).toLongLong();
}

QCoro::Task<> AnalyticsCacheDatabase::enforceMaxCacheSize()
{
    const qint64 count = co_await getEventCount();
    if (count <= maxCachedEvents)
        co_return;
    // The surplus becomes the row limit: with 1003 rows stored, the 3 oldest are selected and 1000
    // remain.
    const QList<AnalyticsEventCacheData> oldest
        = co_await select(m_table, oldestFirst(count - maxCachedEvents));
    QList<qint64> ids;
    for (const AnalyticsEventCacheData& row : oldest)
        ids << row.id;
    co_await deleteEvents(ids);
}

QCoro::Task<qint64> AnalyticsCacheDatabase::cleanupOldEvents()
{
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addSecs(-maxEventAgeSeconds);
    // Both sides go through julianday, so instants are compared rather than text. A created_at
    // that SQLite cannot parse gives NULL, which matches nothing, so that row stays.
    const qint64 deleted = co_await customUpdate(
        QStringLiteral(
            "DELETE FROM \"analytics_event_cache\" WHERE julianday(\"created_at\") < julianday(?)"),
        QVariantList() << DateTimeConverter::toSqlUtc(cutOff), QSet<QString>() << m_table.tableName());
    co_return deleted;
}

} // namespace zindle
