#pragma once

#include "core/analytics/analytics_event_cache_table.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

// The event record's "timestamp": the time in UTC to the millisecond, "2026-03-01T08:05:09.123Z". Cached
// rows keep the same instant, so a batch record carries the text its event record carried.
QString analyticsTimestamp(const QDateTime& time);

// The cached row of an event record: its columns copied, the parameters as compact JSON text, the time
// parsed from "timestamp"; "event_id" is dropped and "network_type" stays NULL. Throws when the record lacks
// a required value.
AnalyticsEventCacheCompanion cachedRowOf(const nlohmann::ordered_json& record);

// The record a cached row is sent as in a batch: the event record without "event_id", with "network_type".
nlohmann::ordered_json batchRecordOf(const AnalyticsEventCacheData& row);

} // namespace zindle
