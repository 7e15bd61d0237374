#include "features/profile/data/duplicate_node_names.h"

#include "core/async/uncaught_error.h"
#include "utils/link_parsers.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

constexpr char16_t suffixMark = u'\u00A7';
// Deeper documents are left alone: writing them out again would recurse that deep.
constexpr int maxJsonDepth = 512;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

qsizetype skipBlanks(QStringView line, qsizetype i)
{
    while (i < line.size() && isBlank(line[i]))
        ++i;
    return i;
}

// True when a quote at i opens a quoted scalar, that is, when it begins a token (as in "a: 'b'", "- 'b'",
// "[ 'b'", "{'b'") rather than sits inside a plain one (as in "it's").
bool opensQuotedAt(QStringView line, qsizetype i)
{
    qsizetype p = i - 1;
    while (p >= 0 && isBlank(line[p]))
        --p;
    return p < 0 || QStringView(u":-[{,?").contains(line[p]);
}

// The index of the quote closing the quoted scalar opened at line[at], or -1 when it does not close on the
// line. from: where to start looking (after the opening quote, or 0 on a continuation line).
qsizetype closingQuote(QStringView line, qsizetype from, QChar quote)
{
    for (qsizetype i = from; i < line.size(); ++i) {
        if (quote == u'"' && line[i] == u'\\') {
            ++i;
        } else if (line[i] == quote) {
            if (quote == u'\'' && i + 1 < line.size() && line[i + 1] == u'\'')
                ++i;
            else
                return i;
        }
    }
    return -1;
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Decodes the escape at line[i] (the character after a backslash) into out; the index of its last
// character, or -1 when YAML does not know it.
qsizetype decodeEscape(QStringView line, qsizetype i, QString& out)
{
    const QChar c = line[i];
    // The one-letter escapes and what they stand for.
    static constexpr std::u16string_view letters = u"0abt\tnvfre \"/\\N_LP";
    static constexpr char32_t meanings[] = {0x00, 0x07, 0x08, 0x09, 0x09, 0x0A, 0x0B, 0x0C,   0x0D,
                                            0x1B, 0x20, 0x22, 0x2F, 0x5C, 0x85, 0xA0, 0x2028, 0x2029};
    static_assert(std::size(meanings) == letters.size());
    if (const size_t at = letters.find(c.unicode()); at != std::u16string_view::npos) {
        out += QString::fromUcs4(&meanings[at], 1);
        return i;
    }
    const int digits = c == u'x' ? 2 : c == u'u' ? 4 : c == u'U' ? 8 : 0;
    if (digits == 0 || i + digits >= line.size())
        return -1;
    char32_t code = 0;
    for (int k = 1; k <= digits; ++k) {
        const int v = hexValue(line[i + k]);
        if (v < 0)
            return -1;
        code = code * 16 + char32_t(v);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    out += QString::fromUcs4(&code, 1);
    return i + digits;
}

struct Quoted
{
    QString value;
    qsizetype close; // index of the closing quote
};

// The quoted scalar opened at line[at], read by YAML's rules: "''" in single quotes, backslash escapes in
// double quotes. Nothing when it does not close on the line or holds an unknown escape.
std::optional<Quoted> readQuoted(QStringView line, qsizetype at)
{
    const QChar quote = line[at];
    QString value;
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quote == u'\'' && c == u'\'') {
            if (i + 1 < line.size() && line[i + 1] == u'\'') {
                value += u'\'';
                ++i;
                continue;
            }
            return Quoted{value, i};
        }
        if (quote == u'"' && c == u'"')
            return Quoted{value, i};
        if (quote == u'"' && c == u'\\') {
            if (i + 1 >= line.size() || (i = decodeEscape(line, i + 1, value)) < 0)
                return std::nullopt;
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

// Where the value of a "name" key starting at i begins, or -1 when the key at i is another one.
qsizetype nameValueAt(QStringView line, qsizetype i, bool flow)
{
    qsizetype after = 0;
    if (line[i] == u'\'' || line[i] == u'"') {
        const auto key = readQuoted(line, i);
        if (!key || key->value != u"name")
            return -1;
        after = skipBlanks(line, key->close + 1);
        if (after >= line.size() || line[after] != u':')
            return -1;
        ++after;
    } else {
        if (!line.mid(i).startsWith(u"name"))
            return -1;
        after = skipBlanks(line, i + 4);
        if (after >= line.size() || line[after] != u':')
            return -1;
        ++after;
        // "name:x" is a plain text, not a key.
        if (after < line.size() && !isBlank(line[after])
            && !(flow && QStringView(u",}]").contains(line[after])))
            return -1;
    }
    return skipBlanks(line, after);
}

// The scalar value starting at i, when it is one that fits on the line.
std::optional<DuplicateNodeNames::YamlName> scalarAt(QStringView line, qsizetype i, bool flow)
{
    if (i >= line.size())
        return std::nullopt;
    const QChar first = line[i];
    if (first == u'\'' || first == u'"') {
        const auto quoted = readQuoted(line, i);
        if (!quoted || quoted->value.isEmpty())
            return std::nullopt;
        return DuplicateNodeNames::YamlName{quoted->value, i + 1, quoted->close - i - 1};
    }
    // Collections, aliases, anchors, tags, block texts and reserved indicators are no plain name.
    if (QStringView(u"[]{},#&*!|>%@`").contains(first))
        return std::nullopt;
    if (QStringView(u"-?:").contains(first) && (i + 1 >= line.size() || isBlank(line[i + 1])))
        return std::nullopt;
    qsizetype stop = i;
    for (; stop < line.size(); ++stop) {
        const QChar c = line[stop];
        if (flow && QStringView(u",}]").contains(c))
            break;
        if (c == u'#' && isBlank(line[stop - 1]))
            break;
        // ": " inside a plain text is not YAML; leave such a line alone.
        if (c == u':'
            && (stop + 1 >= line.size() || isBlank(line[stop + 1])
                || (flow && QStringView(u",}]").contains(line[stop + 1]))))
            return std::nullopt;
    }
    while (stop > i && isBlank(line[stop - 1]))
        --stop;
    if (stop == i)
        return std::nullopt;
    return DuplicateNodeNames::YamlName{line.mid(i, stop - i).toString(), i, stop - i};
}

// The index of the "," or closing bracket that ends the flow item starting at i, or -1.
qsizetype endOfFlowItem(QStringView line, qsizetype i)
{
    int depth = 0;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if ((c == u'\'' || c == u'"') && opensQuotedAt(line, i)) {
            i = closingQuote(line, i + 1, c);
            if (i < 0)
                return -1;
        } else if (c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u'}' || c == u']') {
            if (depth-- == 0)
                return i;
        } else if (c == u',' && depth == 0) {
            return i;
        } else if (c == u'#' && i > 0 && isBlank(line[i - 1])) {
            return -1;
        }
    }
    return -1;
}

// The "name" of the flow mapping opened at line[at], among its own keys only.
std::optional<DuplicateNodeNames::YamlName> flowMappingName(QStringView line, qsizetype at)
{
    for (qsizetype i = at + 1;;) {
        i = skipBlanks(line, i);
        if (i >= line.size() || line[i] == u'}')
            return std::nullopt;
        if (const qsizetype value = nameValueAt(line, i, true); value >= 0)
            return scalarAt(line, value, true);
        i = endOfFlowItem(line, i);
        if (i < 0 || line[i] != u',')
            return std::nullopt;
        ++i;
    }
}

// The name an entry gives when its content starts at i: "name: x" or "{..., name: x, ...}".
std::optional<DuplicateNodeNames::YamlName> entryName(QStringView line, qsizetype i)
{
    if (i >= line.size())
        return std::nullopt;
    if (line[i] == u'{')
        return flowMappingName(line, i);
    const qsizetype value = nameValueAt(line, i, false);
    return value < 0 ? std::nullopt : scalarAt(line, value, false);
}

// What a line leaves open for the next: flow brackets and a quoted text that go on.
struct Carry
{
    int flowDepth = 0;
    QChar openQuote;

    [[nodiscard]] bool open() const { return flowDepth > 0 || !openQuote.isNull(); }
};

void carryThrough(QStringView line, qsizetype i, Carry& carry)
{
    if (!carry.openQuote.isNull()) {
        i = closingQuote(line, i, carry.openQuote);
        if (i < 0)
            return;
        carry.openQuote = QChar();
        ++i;
    }
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if ((c == u'\'' || c == u'"') && opensQuotedAt(line, i)) {
            const qsizetype close = closingQuote(line, i + 1, c);
            if (close < 0) {
                carry.openQuote = c;
                return;
            }
            i = close;
        } else if ((c == u'{' || c == u'[') && (carry.flowDepth > 0 || opensQuotedAt(line, i))) {
            ++carry.flowDepth;
        } else if ((c == u'}' || c == u']') && carry.flowDepth > 0) {
            --carry.flowDepth;
        } else if (c == u'#' && (i == 0 || isBlank(line[i - 1]))) {
            return;
        }
    }
}

// The key of a top-level line ("proxies:" or "'proxies':"), or nothing.
std::optional<QString> topLevelKey(QStringView line)
{
    if (line.isEmpty())
        return std::nullopt;
    if (line[0] == u'\'' || line[0] == u'"') {
        const auto key = readQuoted(line, 0);
        return key ? std::optional(key->value) : std::nullopt;
    }
    const qsizetype colon = line.indexOf(u':');
    return colon < 0 ? std::nullopt : std::optional(line.left(colon).trimmed().toString());
}

QString suffixed(const QString& name, int n)
{
    return name + suffixMark + QString::number(n);
}

// The n-th holder's new name, moving on to the next free number when that one is taken.
QString freeName(const QString& name, int& counter, const QSet<QString>& taken)
{
    QString candidate = suffixed(name, counter);
    while (taken.contains(candidate))
        candidate = suffixed(name, ++counter);
    return candidate;
}

void processOutbounds(Json& outbounds, Logger& logger)
{
    std::unordered_map<std::string, int> counts;
    std::vector<std::string> order;
    for (const Json& element : outbounds) {
        if (!element.is_object())
            continue;
        const auto tag = element.find("tag");
        if (tag == element.end() || !tag->is_string())
            continue;
        const auto& text = tag->get_ref<const std::string&>();
        if (counts[text]++ == 0)
            order.push_back(text);
    }
    QStringList duplicates;
    for (const auto& tag : order) {
        if (counts[tag] > 1)
            duplicates << QString::fromStdString(tag);
    }
    if (duplicates.isEmpty())
        return;
    logger.debug([&] {
        return QStringLiteral("found duplicate outbound tags: ") + duplicates.join(QStringLiteral(", "));
    });

    QSet<QString> taken;
    for (const auto& tag : order)
        taken.insert(QString::fromStdString(tag));
    std::unordered_map<std::string, int> seen;
    for (Json& element : outbounds) {
        if (!element.is_object())
            continue;
        const auto tag = element.find("tag");
        if (tag == element.end() || !tag->is_string())
            continue;
        const std::string old = tag->get<std::string>();
        if (counts[old] < 2)
            continue;
        int& counter = seen[old];
        if (++counter < 2)
            continue;
        const QString oldTag = QString::fromStdString(old);
        const QString newTag = freeName(oldTag, counter, taken);
        taken.insert(newTag);
        *tag = newTag.toStdString();
        logger.debug([&] {
            return QStringLiteral("renamed duplicate outbound tag: '%1' -> '%2'").arg(oldTag, newTag);
        });
    }
}

// Walks the document in order, treating every "outbounds" array it meets. False when it is nested
// deeper than we are willing to write out.
bool processJsonValue(Json& root, Logger& logger)
{
    struct Item
    {
        Json* value;
        int depth;
    };
    std::vector<Item> stack{{&root, 1}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.depth > maxJsonDepth)
            return false;
        Json& value = *item.value;
        if (value.is_object()) {
            const auto outbounds = value.find("outbounds");
            if (outbounds != value.end() && outbounds->is_array())
                processOutbounds(*outbounds, logger);
            // Pushed in reverse so that members are visited in document order.
            std::vector<Json*> children;
            for (auto& member : value.items())
                children.push_back(&member.value());
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if ((*it)->is_structured())
                    stack.push_back({*it, item.depth + 1});
            }
        } else if (value.is_array()) {
            for (auto it = value.rbegin(); it != value.rend(); ++it) {
                if (it->is_structured())
                    stack.push_back({&*it, item.depth + 1});
            }
        }
    }
    return true;
}

} // namespace

bool DuplicateNodeNames::isYamlConfig(QStringView text)
{
    return text.contains(u"proxies:") || text.contains(u"proxy-groups:");
}

bool DuplicateNodeNames::isJsonConfig(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    return trimmed.startsWith(u'{') && trimmed.endsWith(u'}');
}

std::optional<DuplicateNodeNames::YamlName> DuplicateNodeNames::extractNameFromYamlLine(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    line = line.left(end);
    qsizetype i = skipBlanks(line, 0);
    // "- name:" or "- - name:": dashes each followed by a blank.
    while (i < line.size() && line[i] == u'-' && i + 1 < line.size() && isBlank(line[i + 1]))
        i = skipBlanks(line, i + 1);
    return entryName(line, i);
}

QString DuplicateNodeNames::processYaml(const QString& text) const
{
    std::vector<QStringView> lines;
    std::vector<std::optional<YamlName>> names;
    QHash<QString, int> counts;
    QStringList order;
    const QStringView all(text);
    // Only the "name" key of an entry of the top-level "proxies" and "proxy-groups" lists names a node.
    bool inNodeList = false;
    qsizetype itemIndent = -1; // of the list's dashes
    qsizetype keyIndent = -1; // of the keys of the entry being read; -1 until known
    bool keysFollow = false; // the entry's dash stood alone: its keys start on the next line
    Carry carry;
    for (qsizetype start = 0;;) {
        qsizetype end = all.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = all.size();
        const QStringView line = all.mid(start, end - start);
        lines.push_back(line);

        qsizetype contentEnd = line.size();
        while (contentEnd > 0 && line[contentEnd - 1].isSpace())
            --contentEnd;
        const QStringView content = line.left(contentEnd);
        qsizetype indent = 0;
        while (indent < content.size() && content[indent] == u' ')
            ++indent;
        std::optional<YamlName> name;
        if (carry.open()) {
            carryThrough(content, 0, carry);
        } else if (indent < content.size() && content[indent] != u'#') {
            const QChar first = content[indent];
            const bool item = first == u'-' && (indent + 1 == content.size() || isBlank(content[indent + 1]));
            if (indent == 0 && !item) {
                const auto key = topLevelKey(content);
                inNodeList = key && (*key == u"proxies" || *key == u"proxy-groups");
                itemIndent = -1;
                keyIndent = -1;
                keysFollow = false;
            } else if (inNodeList && item && (itemIndent < 0 || indent == itemIndent)) {
                itemIndent = indent;
                const qsizetype at = skipBlanks(content, indent + 1);
                keysFollow = at >= content.size();
                keyIndent = keysFollow ? -1 : at;
                name = entryName(content, at);
            } else if (inNodeList && indent > itemIndent) {
                if (keysFollow) {
                    keyIndent = indent;
                    keysFollow = false;
                }
                if (indent == keyIndent)
                    name = entryName(content, indent);
            }
            carryThrough(content, indent, carry);
        }
        if (name) {
            int& count = counts[name->name];
            if (count++ == 0)
                order << name->name;
        }
        names.push_back(std::move(name));
        if (last)
            break;
        start = end + 1;
    }

    QStringList duplicates;
    for (const QString& name : std::as_const(order)) {
        if (counts.value(name) > 1)
            duplicates << name;
    }
    if (duplicates.isEmpty())
        return text;
    m_logger.debug([&] {
        return QStringLiteral("found duplicate node names: ") + duplicates.join(QStringLiteral(", "));
    });

    QSet<QString> taken(order.cbegin(), order.cend());
    QHash<QString, int> seen;
    QString out;
    out.reserve(text.size() + duplicates.size() * 8);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += u'\n';
        const QStringView line = lines[i];
        const auto& name = names[i];
        if (!name || counts.value(name->name) < 2) {
            out += line;
            continue;
        }
        int& counter = seen[name->name];
        if (++counter < 2) {
            out += line;
            continue;
        }
        const QString newName = freeName(name->name, counter, taken);
        taken.insert(newName);
        // The number goes in before a closing quote: the name keeps its style and stays a valid scalar.
        out += line.left(name->position + name->length);
        out += QStringView(newName).mid(name->name.size());
        out += line.mid(name->position + name->length);
        m_logger.debug(
            [&] { return QStringLiteral("renamed duplicate node: '%1' -> '%2'").arg(name->name, newName); });
    }
    return out;
}

QByteArray DuplicateNodeNames::processJsonUtf8(const QByteArray& utf8) const
{
    Json document;
    try {
        document = Json::parse(utf8.cbegin(), utf8.cend());
    } catch (const Json::exception& e) {
        m_logger.warning(QStringLiteral("failed to parse JSON config, skipping duplicate name processing"),
                         QString::fromUtf8(e.what()));
        return utf8;
    }
    if (!document.is_object())
        return utf8;
    if (!processJsonValue(document, m_logger)) {
        m_logger.warning(QStringLiteral("JSON config nested too deeply, skipping duplicate name processing"));
        return utf8;
    }
    const std::string encoded = document.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(encoded.data(), qsizetype(encoded.size()));
}

QString DuplicateNodeNames::processJson(const QString& text) const
{
    return QString::fromUtf8(processJsonUtf8(text.toUtf8()));
}

void DuplicateNodeNames::processFile(const QString& path) const
{
    if (!QFile::exists(path))
        return;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot open config file: " + file.errorString()).toStdString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(("cannot read config file: " + file.errorString()).toStdString());
        file.close();
        const auto text = decodeUtf8Strict(bytes);
        if (!text)
            throw std::runtime_error("config file is not valid UTF-8 text");

        QByteArray result = bytes;
        if (isYamlConfig(*text))
            result = processYaml(*text).toUtf8();
        else if (isJsonConfig(*text))
            result = processJsonUtf8(bytes);

        // Written whole or not at all, so a failure leaves the download as it was.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit())
            throw std::runtime_error(("cannot write config file: " + out.errorString()).toStdString());
        m_logger.debug(QStringLiteral("processed duplicate node names in config file"));
    } catch (const std::exception& e) {
        m_logger.warning(QStringLiteral("error processing duplicate node names"), QString::fromUtf8(e.what()),
                         currentStackText());
    }
}

} // namespace zindle
