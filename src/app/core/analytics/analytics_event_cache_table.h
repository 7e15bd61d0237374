/*
 * Defines how one cached analytics event looks in memory and how it relates to its table. A full
 * row is what queries return, while the companion is what inserts and updates take, with each slot
 * either present or absent. The table class ties the two together: it reads records into rows,
 * checks companions and turns them into column values, holding no data of its own.
 */
#pragma once

#include "core/database/sql/table_shape.h"
#include "core/database/sql/value.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// One undelivered analytics event as analytics_event_cache keeps it.
struct AnalyticsEventCacheData
{
    qint64 id = 0;
    QString eventName;
    QString parameters; // JSON text
    QDateTime timestamp;
    QString deviceId;
    QString platform;
    QString appVersion;
    QString buildNumber;
    std::optional<QString> userId;
    QString sessionId;
    QString locale;
    std::optional<QString> osVersion;
    std::optional<QString> deviceModel;
    std::optional<QString> screenResolution;
    std::optional<QString> networkType;
    std::optional<bool> isVpnConnected;
    // Failed passes so far. The cache service deletes a row that fails again after being read with
    // 3 or more.
    qint64 retryCount = 0;
    // Decides sending order, trimming and expiry; timestamp plays no part in any of them.
    QDateTime createdAt;

    bool operator==(const AnalyticsEventCacheData&) const = default;
    [[nodiscard]] QString toString() const;
};
size_t qHash(const AnalyticsEventCacheData& row, size_t seed = 0);
nlohmann::ordered_json toJson(const AnalyticsEventCacheData& row);

// A partial row of analytics_event_cache: only present slots are written.
struct AnalyticsEventCacheCompanion
{
    Value<qint64> id;
    Value<QString> eventName;
    Value<QString> parameters;
    Value<QDateTime> timestamp;
    Value<QString> deviceId;
    Value<QString> platform;
    Value<QString> appVersion;
    Value<QString> buildNumber;
    // Two layers: an absent slot leaves the column alone, whereas a present slot holding nullopt
    // stands for NULL.
    Value<std::optional<QString>> userId;
    Value<QString> sessionId;
    Value<QString> locale;
    Value<std::optional<QString>> osVersion;
    Value<std::optional<QString>> deviceModel;
    Value<std::optional<QString>> screenResolution;
    Value<std::optional<QString>> networkType;
    Value<std::optional<bool>> isVpnConnected;
    // Left absent on insert, this starts at 0 through the column default.
    Value<qint64> retryCount;
    Value<QDateTime> createdAt;

    bool operator==(const AnalyticsEventCacheCompanion&) const = default;
    [[nodiscard]] QString toString() const;
};

// Has no data members, so any two instances compare equal and creating one costs nothing.
class AnalyticsEventCacheTable
{
public:
    using Row = AnalyticsEventCacheData;
    using Companion = AnalyticsEventCacheCompanion;

    // AnalyticsCacheDatabase also spells this name out in its hand-written COUNT and DELETE
    // statements, so a rename has to reach those too.
    [[nodiscard]] static QString tableName() { return QStringLiteral("analytics_event_cache"); }
    [[nodiscard]] static const TableShape& shape();
    [[nodiscard]] static QStringList primaryKey() { return {QStringLiteral("id")}; }

    [[nodiscard]] AnalyticsEventCacheData map(const QSqlRecord& record, const QString& prefix) const;
    [[nodiscard]] QString rowKeyText(const QSqlRecord& record) const;
    // inserting selects the strict check; with false, missing slots are accepted.
    [[nodiscard]] QStringList validate(const AnalyticsEventCacheCompanion& row, bool inserting) const;
    [[nodiscard]] QList<QPair<QString, QVariant>> columnValues(const AnalyticsEventCacheCompanion& row) const;

    bool operator==(const AnalyticsEventCacheTable&) const = default;
};

} // namespace zindle
