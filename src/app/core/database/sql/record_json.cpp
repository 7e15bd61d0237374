/*
 * Maps optional fields to JSON and back, with null for an absent value. The opt readers treat null
 * and a missing key alike, while textOf() needs a string under the key. Date-times go through
 * DateTimeConverter, so jsonDate() throws std::invalid_argument for an invalid value, and
 * optDateOf() for text it cannot parse.
 */
#include "core/database/sql/record_json.h"

#include "core/database/converters/date_time_converter.h"

namespace zindle {

nlohmann::ordered_json jsonText(const std::optional<QString>& v)
{
    return v ? nlohmann::ordered_json(v->toStdString()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json jsonDate(const std::optional<QDateTime>& v)
{
    // toSql() rather than toSqlUtc() keeps the wall time and offset of a value that is not in UTC.
    return v ? nlohmann::ordered_json(DateTimeConverter::toSql(*v).toStdString())
             : nlohmann::ordered_json(nullptr);
}

QString textOf(const nlohmann::ordered_json& j, const char* key)
{
    return QString::fromStdString(j.at(key).get<std::string>());
}

std::optional<QString> optTextOf(const nlohmann::ordered_json& j, const char* key)
{
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return textOf(j, key);
}

std::optional<QDateTime> optDateOf(const nlohmann::ordered_json& j, const char* key)
{
    if (const auto t = optTextOf(j, key))
        return DateTimeConverter::fromSql(*t);
    return std::nullopt;
}

std::optional<qint64> optIntOf(const nlohmann::ordered_json& j, const char* key)
{
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return j.at(key).get<qint64>();
}

} // namespace zindle
