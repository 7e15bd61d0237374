#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// Field readers for the panel records. Absent and null keys read as none; a value of the wrong type fails
// with PanelException::format naming the record and key, unless the reader is lenient.
namespace zindle::panel_json {

using Json = nlohmann::ordered_json;

// The value under key, or null when the key is missing or null.
[[nodiscard]] const Json* find(const Json& object, const char* key);
// object itself; fails when it is not a JSON object.
const Json& requireObject(const Json& value, const char* record);

// Strict: only JSON integers.
[[nodiscard]] std::optional<qint64> integer(const Json& object, const char* record, const char* key);
// Strict: any JSON number.
[[nodiscard]] std::optional<double> real(const Json& object, const char* record, const char* key);
[[nodiscard]] std::optional<QString> text(const Json& object, const char* record, const char* key);
[[nodiscard]] std::optional<bool> boolean(const Json& object, const char* record, const char* key);

// Missing, null or of the wrong type: a failure.
[[nodiscard]] qint64 requiredInteger(const Json& object, const char* record, const char* key);
[[nodiscard]] QString requiredText(const Json& object, const char* record, const char* key);

// Lenient: a value of another type reads as none.
[[nodiscard]] std::optional<qint64> lenientInteger(const Json& object, const char* key);
[[nodiscard]] std::optional<double> lenientReal(const Json& object, const char* key);
[[nodiscard]] std::optional<QString> lenientText(const Json& object, const char* key);

// True exactly when the value is the number 1.
[[nodiscard]] bool isOne(const Json& object, const char* key);

} // namespace zindle::panel_json
