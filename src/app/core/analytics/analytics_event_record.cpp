/*
 * Converts an event's JSON record to a row of the offline cache, and such a row back to JSON for a
 * batch. Reading throws on a missing value that goes through requiredText() and stores null for an
 * optional one; writing names each key and puts null where a column is empty. Both directions hold
 * the time in UTC, so the timestamp text survives the round trip.
 */
#include "core/analytics/analytics_event_record.h"

#include <stdexcept>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

// An empty string passes; a missing key, a null or a number throws with the key's name.
QString requiredText(const Json& record, const char* key)
{
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string())
        throw std::invalid_argument(std::string("the event record has no text \"") + key + '"');
    return QString::fromStdString(found->get<std::string>());
}

// A wrong type counts as missing: 42 gives nullopt, not "42".
std::optional<QString> optionalText(const Json& record, const char* key)
{
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

Json textOrNull(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace

QString analyticsTimestamp(const QDateTime& time)
{
    // Converted first, because the Z in the pattern is plain text and would label a local time as
    // UTC: 10:05 at +02:00 must become 08:05Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

AnalyticsEventCacheCompanion cachedRowOf(const Json& record)
{
    const QString stamp = requiredText(record, "timestamp");
    QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    // Qt signals unparsable text by an invalid QDateTime, not by an exception.
    if (!time.isValid())
        throw std::invalid_argument("the event record's timestamp is not ISO-8601");
    const auto parameters = record.find("parameters");
    const auto connected = record.find("is_vpn_connected");

    AnalyticsEventCacheCompanion row;
    row.eventName = requiredText(record, "event_name");
    // Indent -1 keeps the dump on one line, and the replace handler substitutes invalid UTF-8
    // where the default would throw. Parameters that are not an object become "{}".
    row.parameters
        = QString::fromStdString(parameters != record.end() && parameters->is_object()
                                     ? parameters->dump(-1, ' ', false, Json::error_handler_t::replace)
                                     : std::string("{}"));
    row.timestamp = time.toUTC();
    row.deviceId = requiredText(record, "device_id");
    row.platform = requiredText(record, "platform");
    row.appVersion = requiredText(record, "app_version");
    row.buildNumber = requiredText(record, "build_number");
    row.userId = optionalText(record, "user_id");
    row.sessionId = requiredText(record, "session_id");
    row.locale = requiredText(record, "locale");
    row.osVersion = optionalText(record, "os_version");
    row.deviceModel = optionalText(record, "device_model");
    row.screenResolution = optionalText(record, "screen_resolution");
    row.networkType = optionalText(record, "network_type");
    row.isVpnConnected = connected != record.end() && connected->is_boolean()
        ? std::optional<bool>(connected->get<bool>())
        : std::nullopt;
    return row;
}

Json batchRecordOf(const AnalyticsEventCacheData& row)
{
    const QByteArray text = row.parameters.toUtf8();
    // The last argument turns parse exceptions off, so broken text yields a discarded value.
    Json parameters = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    // Only this app writes the column; a damaged value must not hold back the rows after it.
    if (parameters.is_discarded() || !parameters.is_object())
        parameters = Json::object();
    Json record = Json::object();
    record["event_name"] = row.eventName.toStdString();
    record["parameters"] = std::move(parameters);
    record["timestamp"] = analyticsTimestamp(row.timestamp).toStdString();
    record["device_id"] = row.deviceId.toStdString();
    record["platform"] = row.platform.toStdString();
    record["app_version"] = row.appVersion.toStdString();
    record["build_number"] = row.buildNumber.toStdString();
    record["user_id"] = textOrNull(row.userId);
    record["session_id"] = row.sessionId.toStdString();
    record["locale"] = row.locale.toStdString();
    record["os_version"] = textOrNull(row.osVersion);
    record["device_model"] = textOrNull(row.deviceModel);
    record["screen_resolution"] = textOrNull(row.screenResolution);
    record["network_type"] = textOrNull(row.networkType);
    // Tests whether the column holds a value, so a stored false goes out as false, not null.
    record["is_vpn_connected"] = row.isVpnConnected ? Json(*row.isVpnConnected) : Json(nullptr);
    return record;
}

} // namespace zindle
