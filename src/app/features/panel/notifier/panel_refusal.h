#pragma once

#include <QString>
#include <functional>

namespace zindle {

// Reads a panel refusal out of a failure's text, as the sign-in, registration and reset screens do: the JSON
// object from the text's first "{" to its last "}" is decoded; its "message", mapped, is the result, and the
// items of the non-empty lists under "errors", each mapped and joined by line breaks, replace it when there
// are any. fallback stays when the text has no "message", no decodable object or no "message" in it.
[[nodiscard]] QString readPanelRefusal(const QString& errorText, const QString& fallback,
                                       const std::function<QString(const QString&)>& map);

} // namespace zindle
