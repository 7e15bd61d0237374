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
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

constexpr QStringView nameKey = u"name:";
constexpr char16_t suffixMark = u'\u00A7';
// Deeper documents are left alone: writing them out again would recurse that deep.
constexpr int maxJsonDepth = 512;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// True when the key at keyAt is a key of its own: first on the (trimmed) line, after list dashes, or after
// "{" or "," in a flow mapping. Sets flow for the last two.
bool isNameKeyAt(QStringView line, qsizetype begin, qsizetype keyAt, bool& flow)
{
    qsizetype p = keyAt - 1;
    while (p >= begin && isBlank(line[p]))
        --p;
    if (p < begin) {
        flow = false;
        return true;
    }
    if (line[p] == u'{' || line[p] == u',') {
        flow = true;
        return true;
    }
    // "- name:" or "- - name:": dashes each followed by a blank, and nothing else.
    if (line[p] != u'-' || p + 1 >= keyAt)
        return false;
    for (qsizetype i = begin; i <= p; ++i) {
        if (line[i] == u'-') {
            if (i + 1 >= keyAt || !isBlank(line[i + 1]))
                return false;
        } else if (!isBlank(line[i])) {
            return false;
        }
    }
    flow = false;
    return true;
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
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line[begin].isSpace())
        ++begin;
    while (end > begin && line[end - 1].isSpace())
        --end;

    qsizetype keyAt = -1;
    bool flow = false;
    for (qsizetype from = begin;;) {
        const qsizetype at = line.indexOf(nameKey, from);
        if (at < 0 || at + nameKey.size() > end)
            return std::nullopt;
        if (isNameKeyAt(line, begin, at, flow)) {
            keyAt = at;
            break;
        }
        from = at + 1;
    }

    qsizetype start = keyAt + nameKey.size();
    while (start < end && line[start].isSpace())
        ++start;
    if (start >= end)
        return std::nullopt;

    const QChar first = line[start];
    if (first == u'\'' || first == u'"') {
        const qsizetype close = line.indexOf(first, start + 1);
        if (close < 0 || close >= end || close == start + 1)
            return std::nullopt;
        return YamlName{line.mid(start + 1, close - start - 1).toString(), start + 1, close - start - 1};
    }

    qsizetype stop = start;
    while (stop < end) {
        const QChar c = line[stop];
        // A comma ends the name; so do the closing brace of a flow mapping and a comment.
        if (c == u',' || (flow && c == u'}') || (c == u'#' && isBlank(line[stop - 1])))
            break;
        ++stop;
    }
    while (stop > start && line[stop - 1].isSpace())
        --stop;
    if (stop == start)
        return std::nullopt;
    return YamlName{line.mid(start, stop - start).toString(), start, stop - start};
}

QString DuplicateNodeNames::processYaml(const QString& text) const
{
    std::vector<QStringView> lines;
    std::vector<std::optional<YamlName>> names;
    QHash<QString, int> counts;
    QStringList order;
    const QStringView all(text);
    for (qsizetype start = 0;;) {
        qsizetype end = all.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = all.size();
        const QStringView line = all.mid(start, end - start);
        lines.push_back(line);
        auto name = extractNameFromYamlLine(line);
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
        out += line.left(name->position);
        out += newName;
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
