#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// The JSON forms of row records: texts as strings, date-times as their stored text, absent values as null.
nlohmann::ordered_json jsonText(const std::optional<QString>& v);
nlohmann::ordered_json jsonDate(const std::optional<QDateTime>& v);
template <typename T> nlohmann::ordered_json jsonNumber(const std::optional<T>& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Readers of those forms; a missing key or a value of the wrong kind throws nlohmann::json's errors.
QString textOf(const nlohmann::ordered_json& j, const char* key);
// Nothing for a missing key or null.
std::optional<QString> optTextOf(const nlohmann::ordered_json& j, const char* key);
std::optional<QDateTime> optDateOf(const nlohmann::ordered_json& j, const char* key);
std::optional<qint64> optIntOf(const nlohmann::ordered_json& j, const char* key);

} // namespace zindle
