/*
 * Turns JSON documents into the editor's texts and typed text back into JSON, and searches
 * documents by key path. The functions keep no state between calls. Parsing is the gate: it
 * refuses documents nested too deeply, and the recursive renderers and walkers below rely on that
 * bound for their stack use. Key paths grow and shrink in one shared vector during a walk, and
 * their bracketed text form is the identity under which the editor remembers open containers.
 */
#include "json_editor_document.h"

#include <QRegularExpression>
#include <cmath>

namespace zindle::json_editor {

namespace {

// The root counts as depth 0, so a value at depth 256 is accepted and one at depth 257 makes the
// document unusable.
constexpr int maxDepth = 256;

std::string jsonString(const std::string& text)
{
    // The replace handler substitutes invalid UTF-8; the default handler would throw. An indent of
    // -1 keeps the output on one line.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string scalarText(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends the display text of value to out until out holds limit characters; false once full.
bool appendDisplay(const Json& value, QString& out, qsizetype limit)
{
    // Fullness is tested between pieces, so the text can overshoot by a whole key or scalar. With
    // limit 5, {"type": "a"} reaches 7 characters after "{type: " and 8 after the value, then
    // stops; the caller cuts the excess.
    const auto full = [&] { return out.size() >= limit; };
    if (value.is_object()) {
        out += u'{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (full())
                return false;
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += QString::fromStdString(key) + QStringLiteral(": ");
            if (!appendDisplay(member, out, limit))
                return false;
        }
        out += u'}';
    } else if (value.is_array()) {
        out += u'[';
        bool first = true;
        for (const auto& item : value) {
            if (full())
                return false;
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            if (!appendDisplay(item, out, limit))
                return false;
        }
        out += u']';
    } else {
        out += valueText(value);
    }
    return !full();
}

// Uses its own stack instead of recursion, because it runs before the nesting is known to be
// bounded.
int depthOf(const Json& root)
{
    std::vector<std::pair<const Json*, int>> stack{{&root, 0}};
    int deepest = 0;
    while (!stack.empty()) {
        // Copies the pair, since the pop on the next line destroys the original.
        auto [value, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        // Stops at the first value beyond the limit, so a result above the limit says only that it
        // was exceeded, not by how much.
        if (depth > maxDepth)
            return depth;
        if (value->is_structured()) {
            for (const auto& child : *value)
                stack.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

// The needle must already be lower case. The path names the current value on entry and is restored
// before returning, so one vector serves the whole walk; matches are recorded in document order, a
// parent before its descendants.
void walk(const Json& value, KeyPath& path, const QString& needle, SearchResult& out)
{
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            path.emplace_back(key);
            const bool keyMatch = QString::fromStdString(key).toLower().contains(needle);
            const bool textMatch = member.is_string()
                && QString::fromStdString(member.get_ref<const std::string&>()).toLower().contains(needle);
            // A member that matches by both key and text is counted once, which keeps the count
            // equal to the number of results. Equal keys in different objects share one entry in
            // the set of matched keys.
            if (keyMatch || textMatch) {
                ++out.count;
                out.matchedKeys.insert(key);
                out.results.push_back(path);
            }
            if (member.is_structured())
                walk(member, path, needle, out);
            path.pop_back();
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_structured())
                continue;
            // The index is part of the path to deeper matches but is itself not compared with the
            // needle.
            path.emplace_back(i);
            walk(value[i], path, needle, out);
            path.pop_back();
        }
    }
}

} // namespace

QString keyText(const PathKey& key)
{
    if (const auto* text = std::get_if<std::string>(&key))
        return QString::fromStdString(*text);
    return QString::number(std::get<std::size_t>(key));
}

// The closing bracket is always the last character. Code that builds child paths or prefixes cuts
// exactly one character and relies on this.
QString pathText(const KeyPath& path)
{
    QString text = QStringLiteral("[");
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i)
            text += QStringLiteral(", ");
        text += keyText(path[i]);
    }
    return text + u']';
}

// [config, outbounds, 0, type] becomes "config.outbounds.type", so the items of a list share one
// set of menus and choices.
QString dottedPath(const KeyPath& path)
{
    QStringList keys;
    for (const PathKey& key : path) {
        if (const auto* text = std::get_if<std::string>(&key))
            keys << QString::fromStdString(*text);
    }
    return keys.join(u'.');
}

std::pair<std::string, std::string> getSpace(int depth)
{
    return {std::string(std::size_t(depth) * 2, ' '), std::string(std::size_t(depth + 1) * 2, ' ')};
}

// The value appends its own comma unless it is the last one, so callers add only the line break.
std::string stringifyData(const Json& value, int depth, bool last)
{
    const auto [indent, inner] = getSpace(depth);
    std::string out;
    if (value.is_object()) {
        out = indent + "{\n";
        std::size_t i = 0;
        for (const auto& [key, member] : value.items()) {
            // The counter is raised within the argument, so it equals the size exactly at the
            // final member.
            out += inner + jsonString(key) + ": " + stringifyData(member, depth + 1, ++i == value.size())
                + "\n";
        }
        out += indent + "}";
    } else if (value.is_array()) {
        out = indent + "[\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
            const bool lastItem = i + 1 == value.size();
            // Containers write their own leading indent and scalars do not, so only scalars get
            // one here.
            if (!value[i].is_structured())
                out += inner;
            out += stringifyData(value[i], depth + 1, lastItem) + "\n";
        }
        out += indent + "]";
    } else {
        out = scalarText(value);
    }
    if (!last)
        out += ",";
    return out;
}

QString valueText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(scalarText(value));
}

QString displayTextPrefix(const Json& value, qsizetype limit)
{
    QString out;
    appendDisplay(value, out, limit);
    return out.left(limit);
}

// Without a tag, the start of the object stands in: {"type": "direct"} gives "{direct [{type:
// direct}...]}". The dots are added even if the whole object fits in 20 characters. Scalar types
// and tags are shown in full; only structured ones are shortened.
QString objectSummary(const Json& object)
{
    QString text = QStringLiteral("{");
    if (const auto type = object.find("type"); type != object.end())
        text += type->is_structured() ? displayTextPrefix(*type, 20) : valueText(*type);
    text += QStringLiteral(" [");
    if (const auto tag = object.find("tag"); tag != object.end())
        text += tag->is_structured() ? displayTextPrefix(*tag, 20) : valueText(*tag);
    else
        text += displayTextPrefix(object, 20) + QStringLiteral("...");
    return text + QStringLiteral("]}");
}

// The forms are tried from strictest to loosest. "8080" becomes an integer, "-0x1F" becomes -31
// and "1e3" becomes the floating value 1000. Words such as true and null have no special meaning
// here and stay text.
Json parseValueText(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^([+-]?)0[xX]([0-9a-fA-F]+)$"));
    static const QRegularExpression fraction(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (integer.match(trimmed).hasMatch()) {
        const qlonglong n = trimmed.toLongLong(&ok);
        // An integer too large for 64 bits falls through to the fraction pattern, which also
        // accepts plain digits, so 9223372036854775808 is stored as a floating value.
        if (ok)
            return Json(static_cast<std::int64_t>(n));
    }
    if (const auto m = hex.match(trimmed); m.hasMatch()) {
        const qlonglong n = m.captured(2).toLongLong(&ok, 16);
        // The sign was captured apart from the digits and is applied here. Hexadecimal digits that
        // overflow match no later pattern and end up as text.
        if (ok)
            return Json(static_cast<std::int64_t>(m.captured(1) == u"-" ? -n : n));
    }
    if (fraction.match(trimmed).hasMatch()) {
        const double d = trimmed.toDouble(&ok);
        // A number beyond the range of double, such as 1e400, is kept as text because JSON has no
        // infinity.
        if (ok && std::isfinite(d))
            return Json(d);
    }
    return Json(trimmed.toStdString());
}

std::optional<Json> parseDocument(const std::string& text)
{
    // With exceptions turned off, a syntax error or empty input yields a discarded value, which is
    // tested next.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || depthOf(parsed) > maxDepth)
        return std::nullopt;
    return parsed;
}

SearchResult findMatchingKeys(const Json& document, const QString& needle)
{
    SearchResult out;
    // The walk tests members only, so the root's own key is part of the result paths but can't be
    // a match. An empty needle would match every object member; the editor handles an empty search
    // before calling.
    KeyPath path{rootKey};
    walk(document, path, needle.toLower(), out);
    return out;
}

// On entry the path must name the value, and it is unchanged on return. The set is added to, not
// cleared.
void collectContainerPaths(const Json& value, KeyPath& path, QSet<QString>& out)
{
    if (!value.is_structured())
        return;
    out.insert(pathText(path));
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (!member.is_structured())
                continue;
            path.emplace_back(key);
            collectContainerPaths(member, path, out);
            path.pop_back();
        }
    } else {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_structured())
                continue;
            path.emplace_back(i);
            collectContainerPaths(value[i], path, out);
            path.pop_back();
        }
    }
}

} // namespace zindle::json_editor
