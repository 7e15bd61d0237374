#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>

namespace zindle {

// One row of a screen's refusal table: English patterns are sought in the lower-cased message, Chinese ones
// in the message as written; allChinese asks for every Chinese pattern at once. shown is a text key.
struct RefusalRow
{
    QStringList english;
    QStringList chinese;
    bool allChinese = false;
    const char* shown = nullptr;
};
using RefusalTable = std::span<const RefusalRow>;

// The tables of the sign-in, registration and password-reset screens, in the order they are tried.
[[nodiscard]] RefusalTable loginRefusals();
[[nodiscard]] RefusalTable registerRefusals();
[[nodiscard]] RefusalTable resetRefusals();

[[nodiscard]] bool rowMatches(const RefusalRow& row, const QString& text, const QString& lower);
// The text of the first matching row; a message no row matches is shown as it came.
[[nodiscard]] QString mapRefusal(RefusalTable table, const QString& message);

using RefusalMap = std::function<QString(const QString&)>;
// For answers whose texts are shown as the panel sent them.
[[nodiscard]] QString unmappedRefusal(const QString& message);

// The message of a refusal object: its "message", mapped (or fallback when it has none), replaced by the
// items of the non-empty lists under "errors", each mapped, empty results left out, joined by line breaks.
// None when the object has no "message" and no fallback is given.
[[nodiscard]] std::optional<QString> readRefusalObject(const nlohmann::ordered_json& object,
                                                       const std::optional<QString>& fallback,
                                                       const RefusalMap& map);

// Reads a panel refusal out of a failure's text, as the sign-in, registration and reset screens do: the JSON
// object from the text's first "{" to its last "}" is decoded and read as above. fallback stays when the text
// has no "message", no decodable object or no "message" in it.
[[nodiscard]] QString readPanelRefusal(const QString& errorText, const QString& fallback,
                                       const RefusalMap& map);

} // namespace zindle
