#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zindle::json_editor {

using Json = nlohmann::ordered_json;

// One step of a key path: an object key or a list index.
using PathKey = std::variant<std::string, std::size_t>;
// The keys from the root (whose key is "config") down to a value.
using KeyPath = std::vector<PathKey>;

inline const std::string rootKey = "config";
inline const std::string newKey = "new_key_added";

// "[config, outbounds, 0]": the form under which expansions are kept.
[[nodiscard]] QString pathText(const KeyPath& path);
// "config.outbounds": the text keys only, joined by dots; selects menus and choices.
[[nodiscard]] QString dottedPath(const KeyPath& path);
[[nodiscard]] QString keyText(const PathKey& key);

// The indents of depth and depth + 1, two blanks per level.
[[nodiscard]] std::pair<std::string, std::string> getSpace(int depth);
// The text view's rendering of a value; the whole document is rendered at depth 0 as the last value.
[[nodiscard]] std::string stringifyData(const Json& value, int depth = 0, bool last = true);

// A scalar as its field shows it: texts without quotes, null as "null".
[[nodiscard]] QString valueText(const Json& value);
// The collapsed summary of an object, "{vless [vless-out]}".
[[nodiscard]] QString objectSummary(const Json& object);
// The first `limit` characters of a value's display text (objects as {k: v, ...}, texts unquoted).
[[nodiscard]] QString displayTextPrefix(const Json& value, qsizetype limit);

// What leaving a value field stores for the typed text: a finite number when the trimmed text reads as
// one (decimal, "0x" hexadecimal, or a fraction with an optional exponent, each with an optional sign),
// otherwise the trimmed text.
[[nodiscard]] Json parseValueText(const QString& text);

// Parses a whole document; nothing when the text is not JSON or nests deeper than the editor can show.
[[nodiscard]] std::optional<Json> parseDocument(const std::string& text);

struct SearchResult
{
    int count = 0;
    std::set<std::string> matchedKeys;
    std::vector<KeyPath> results;
};
// Members whose key, or whose text value, contains the lower-cased needle; list scalars are not searched.
[[nodiscard]] SearchResult findMatchingKeys(const Json& document, const QString& needle);

// Every object and list of the document, the root included, by key path text.
void collectContainerPaths(const Json& value, KeyPath& path, QSet<QString>& out);

} // namespace zindle::json_editor
