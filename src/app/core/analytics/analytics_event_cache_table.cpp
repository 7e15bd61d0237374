/*
 * Maps the analytics_event_cache table to and from its C++ rows. shape() declares the columns,
 * map() turns a query record into a full row, and validate() and columnValues() prepare a partial
 * row for writing. The remaining functions render rows as text, hash or JSON. Column names are
 * plain strings repeated in shape(), map() and columnValues(), so a new or renamed column has to
 * be changed in all of them, along with both structs and their text forms.
 */
#include "core/analytics/analytics_event_cache_table.h"

#include "core/database/converters/date_time_converter.h"
#include "core/database/sql/column_io.h"
#include "core/database/sql/record_json.h"
#include "core/database/sql/record_text.h"

namespace zindle {

namespace {

// Appended to the field name by validate() for each required slot that is missing.
const QString kRequired = QStringLiteral("This value was required, but isn't present");

// Formatter handed to valueText for plain string slots, so that their content is shown unchanged;
// the other slots go through fieldText.
QString stringText(const QString& s)
{
    return s;
}

// Describes a TEXT column without a default or other constraint. Columns are NOT NULL unless
// nullable is passed as true, which must agree with the std::optional fields of the row.
ColumnDef text(const char* name, bool nullable = false)
{
    return {QString::fromLatin1(name), QStringLiteral("TEXT"), nullable, {}};
}

} // namespace

// Lists the fields by their C++ names, not their column names. qHash is computed from this text,
// so a field left out here would no longer influence the hash.
QString AnalyticsEventCacheData::toString() const
{
    return recordText(QStringLiteral("AnalyticsEventCacheData"),
                      {{QStringLiteral("id"), fieldText(id)},
                       {QStringLiteral("eventName"), eventName},
                       {QStringLiteral("parameters"), parameters},
                       {QStringLiteral("timestamp"), fieldText(timestamp)},
                       {QStringLiteral("deviceId"), deviceId},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("appVersion"), appVersion},
                       {QStringLiteral("buildNumber"), buildNumber},
                       {QStringLiteral("userId"), fieldText(userId)},
                       {QStringLiteral("sessionId"), sessionId},
                       {QStringLiteral("locale"), locale},
                       {QStringLiteral("osVersion"), fieldText(osVersion)},
                       {QStringLiteral("deviceModel"), fieldText(deviceModel)},
                       {QStringLiteral("screenResolution"), fieldText(screenResolution)},
                       {QStringLiteral("networkType"), fieldText(networkType)},
                       {QStringLiteral("isVpnConnected"), fieldText(isVpnConnected)},
                       {QStringLiteral("retryCount"), fieldText(retryCount)},
                       {QStringLiteral("createdAt"), fieldText(createdAt)}});
}

// Builds the complete text of the row on each call, so hashing costs as much as printing and grows
// with the length of parameters.
size_t qHash(const AnalyticsEventCacheData& r, size_t seed)
{
    // The text form holds every field.
    return ::qHash(r.toString(), seed);
}

// Keys follow the C++ field names, and ordered_json keeps them in the order they are assigned
// here. This is a plain dump of the row; the service builds the records it sends with
// batchRecordOf instead.
nlohmann::ordered_json toJson(const AnalyticsEventCacheData& r)
{
    nlohmann::ordered_json j;
    j["id"] = r.id;
    j["eventName"] = r.eventName.toStdString();
    // Stays a JSON string and is not parsed into a nested object: parameters holding {"a":1} come
    // out as "{\"a\":1}".
    j["parameters"] = r.parameters.toStdString();
    j["timestamp"] = DateTimeConverter::toSql(r.timestamp).toStdString();
    j["deviceId"] = r.deviceId.toStdString();
    j["platform"] = r.platform.toStdString();
    j["appVersion"] = r.appVersion.toStdString();
    j["buildNumber"] = r.buildNumber.toStdString();
    j["userId"] = jsonText(r.userId);
    j["sessionId"] = r.sessionId.toStdString();
    j["locale"] = r.locale.toStdString();
    j["osVersion"] = jsonText(r.osVersion);
    j["deviceModel"] = jsonText(r.deviceModel);
    j["screenResolution"] = jsonText(r.screenResolution);
    j["networkType"] = jsonText(r.networkType);
    // An unset value becomes null, which keeps "unknown" apart from false. Both branches are
    // wrapped in the JSON type because the conditional operator needs a common type.
    j["isVpnConnected"]
        = r.isVpnConnected ? nlohmann::ordered_json(*r.isVpnConnected) : nlohmann::ordered_json(nullptr);
    j["retryCount"] = r.retryCount;
    j["createdAt"] = DateTimeConverter::toSql(r.createdAt).toStdString();
    return j;
}

// Prints slots rather than values, since a slot may be absent. valueText receives the slot
// together with the formatter for its content.
QString AnalyticsEventCacheCompanion::toString() const
{
    // A generic lambda, because fieldText is used here for several types and its name alone could
    // not be passed as one function object.
    auto plain = [](const auto& v) { return fieldText(v); };
    return recordText(QStringLiteral("AnalyticsEventCacheCompanion"),
                      {{QStringLiteral("id"), valueText(id, plain)},
                       {QStringLiteral("eventName"), valueText(eventName, stringText)},
                       {QStringLiteral("parameters"), valueText(parameters, stringText)},
                       {QStringLiteral("timestamp"), valueText(timestamp, plain)},
                       {QStringLiteral("deviceId"), valueText(deviceId, stringText)},
                       {QStringLiteral("platform"), valueText(platform, stringText)},
                       {QStringLiteral("appVersion"), valueText(appVersion, stringText)},
                       {QStringLiteral("buildNumber"), valueText(buildNumber, stringText)},
                       {QStringLiteral("userId"), valueText(userId, plain)},
                       {QStringLiteral("sessionId"), valueText(sessionId, stringText)},
                       {QStringLiteral("locale"), valueText(locale, stringText)},
                       {QStringLiteral("osVersion"), valueText(osVersion, plain)},
                       {QStringLiteral("deviceModel"), valueText(deviceModel, plain)},
                       {QStringLiteral("screenResolution"), valueText(screenResolution, plain)},
                       {QStringLiteral("networkType"), valueText(networkType, plain)},
                       {QStringLiteral("isVpnConnected"), valueText(isVpnConnected, plain)},
                       {QStringLiteral("retryCount"), valueText(retryCount, plain)},
                       {QStringLiteral("createdAt"), valueText(createdAt, plain)}});
}

// Built on the first call and then shared; the reference stays valid until the program shuts down.
// Initialization of a local static is thread-safe in C++.
const TableShape& AnalyticsEventCacheTable::shape()
{
    // AUTOINCREMENT keeps SQLite from reusing the ids of deleted rows, so generated ids keep
    // rising and can break ties between rows stored in the same second. CURRENT_TIMESTAMP is in
    // UTC, which suits the UTC cut-off used by cleanupOldEvents. The two defaults, 0 retries and
    // the current time, are what allow an insert to leave out retry_count and created_at.
    static const TableShape s{
        tableName(),
        {
            {QStringLiteral("id"), QStringLiteral("INTEGER"), false,
             QStringLiteral("PRIMARY KEY AUTOINCREMENT")},
            text("event_name"),
            text("parameters"),
            text("timestamp"),
            text("device_id"),
            text("platform"),
            text("app_version"),
            text("build_number"),
            text("user_id", true),
            text("session_id"),
            text("locale"),
            text("os_version", true),
            text("device_model", true),
            text("screen_resolution", true),
            text("network_type", true),
            boolColumn(QStringLiteral("is_vpn_connected"), true),
            {QStringLiteral("retry_count"), QStringLiteral("INTEGER"), false, QStringLiteral("DEFAULT 0")},
            {QStringLiteral("created_at"), QStringLiteral("TEXT"), false,
             QStringLiteral("DEFAULT CURRENT_TIMESTAMP")},
        },
        {},
    };
    return s;
}

// The prefix goes to the reader along with the record, so the names below stay bare column names.
// Nullable columns are read with the opt variants, which keep NULL apart from an empty string or
// false.
AnalyticsEventCacheData AnalyticsEventCacheTable::map(const QSqlRecord& record, const QString& prefix) const
{
    const ColumnReader r(record, prefix);
    return {
        .id = r.integer(QStringLiteral("id")),
        .eventName = r.text(QStringLiteral("event_name")),
        .parameters = r.text(QStringLiteral("parameters")),
        .timestamp = r.dateTime(QStringLiteral("timestamp")),
        .deviceId = r.text(QStringLiteral("device_id")),
        .platform = r.text(QStringLiteral("platform")),
        .appVersion = r.text(QStringLiteral("app_version")),
        .buildNumber = r.text(QStringLiteral("build_number")),
        .userId = r.optText(QStringLiteral("user_id")),
        .sessionId = r.text(QStringLiteral("session_id")),
        .locale = r.text(QStringLiteral("locale")),
        .osVersion = r.optText(QStringLiteral("os_version")),
        .deviceModel = r.optText(QStringLiteral("device_model")),
        .screenResolution = r.optText(QStringLiteral("screen_resolution")),
        .networkType = r.optText(QStringLiteral("network_type")),
        .isVpnConnected = r.optBoolean(QStringLiteral("is_vpn_connected")),
        .retryCount = r.integer(QStringLiteral("retry_count")),
        .createdAt = r.dateTime(QStringLiteral("created_at")),
    };
}

// Uses the primary key alone, so two versions of the same row give the same text even when other
// columns differ. The column is looked up without a prefix, and a record lacking it yields an
// empty string.
QString AnalyticsEventCacheTable::rowKeyText(const QSqlRecord& record) const
{
    return record.value(QStringLiteral("id")).toString();
}

// Returns one message per missing field, and an empty list when the row may be written.
QStringList AnalyticsEventCacheTable::validate(const AnalyticsEventCacheCompanion& row, bool inserting) const
{
    QStringList failures;
    // An update may carry any subset of slots; incrementRetryCount, for example, sets retryCount
    // alone and would fail the checks below.
    if (!inserting)
        return failures;
    // Tests only whether a slot is present, not what it holds, so an empty string passes. A
    // missing locale adds "locale: This value was required, but isn't present", and checking goes
    // on, so one call reports every gap.
    auto require = [&](const auto& slot, const char* field) {
        if (!slot.present())
            failures << QString::fromLatin1(field) + QStringLiteral(": ") + kRequired;
    };
    // These nine are the NOT NULL columns without a default. id, retryCount and createdAt are
    // filled by SQLite when absent, and the nullable columns may stay unset.
    require(row.eventName, "eventName");
    require(row.parameters, "parameters");
    require(row.timestamp, "timestamp");
    require(row.deviceId, "deviceId");
    require(row.platform, "platform");
    require(row.appVersion, "appVersion");
    require(row.buildNumber, "buildNumber");
    require(row.sessionId, "sessionId");
    require(row.locale, "locale");
    return failures;
}

// Pairs column names with values for the slots that are present. The change built by
// incrementRetryCount therefore yields a single pair, for retry_count, and an insert that omits
// created_at leaves the column to its default.
QList<QPair<QString, QVariant>>
AnalyticsEventCacheTable::columnValues(const AnalyticsEventCacheCompanion& row) const
{
    QList<QPair<QString, QVariant>> out;
    addSlot(out, QStringLiteral("id"), row.id);
    addSlot(out, QStringLiteral("event_name"), row.eventName);
    addSlot(out, QStringLiteral("parameters"), row.parameters);
    addSlot(out, QStringLiteral("timestamp"), row.timestamp);
    addSlot(out, QStringLiteral("device_id"), row.deviceId);
    addSlot(out, QStringLiteral("platform"), row.platform);
    addSlot(out, QStringLiteral("app_version"), row.appVersion);
    addSlot(out, QStringLiteral("build_number"), row.buildNumber);
    addSlot(out, QStringLiteral("user_id"), row.userId);
    addSlot(out, QStringLiteral("session_id"), row.sessionId);
    addSlot(out, QStringLiteral("locale"), row.locale);
    addSlot(out, QStringLiteral("os_version"), row.osVersion);
    addSlot(out, QStringLiteral("device_model"), row.deviceModel);
    addSlot(out, QStringLiteral("screen_resolution"), row.screenResolution);
    addSlot(out, QStringLiteral("network_type"), row.networkType);
    addSlot(out, QStringLiteral("is_vpn_connected"), row.isVpnConnected);
    addSlot(out, QStringLiteral("retry_count"), row.retryCount);
    addSlot(out, QStringLiteral("created_at"), row.createdAt);
    return out;
}

} // namespace zindle
