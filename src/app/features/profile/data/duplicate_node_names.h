#pragma once

#include "features/profile/data/subscription_headers.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace zindle {

// Makes every node name of a downloaded subscription unique: the second and later holders of a name get
// "§" and their occurrence number (the next free number when that name is already taken). YAML is handled
// line by line: a name is the "name" key of an entry of the top-level "proxies" and "proxy-groups" lists,
// read by YAML's quoting rules, and a renamed quoted name keeps its quotes. JSON configurations are handled
// through their "outbounds" arrays; anything else passes.
class DuplicateNodeNames
{
public:
    // Where a YAML line names a node: the name (quotes and escapes resolved) and the place of its text in the
    // line, between the quotes when it has them.
    struct YamlName
    {
        QString name;
        qsizetype position = 0;
        qsizetype length = 0;
        bool operator==(const YamlName&) const = default;
    };

    explicit DuplicateNodeNames(Logger& logger = profileRepositoryLogger())
        : m_logger(logger)
    { }

    // Rewrites the file in place. Never throws: a failure is logged and leaves the file as it was.
    void processFile(const QString& path) const;

    [[nodiscard]] static bool isYamlConfig(QStringView text);
    [[nodiscard]] static bool isJsonConfig(QStringView text);

    // The text with duplicate names renamed; otherwise byte for byte the same, line endings included.
    [[nodiscard]] QString processYaml(const QString& text) const;
    // The node name an entry line gives through its "name" key, first after the list dashes or among the
    // keys of a flow mapping there (not "servername:", "username:", a quoted text or a nested mapping).
    [[nodiscard]] static std::optional<YamlName> extractNameFromYamlLine(QStringView line);

    // Compact JSON with duplicate tags renamed in every "outbounds" array, members in their order and
    // non-ASCII characters as they are. A text that does not decode, or whose top level is not an object,
    // comes back unchanged.
    [[nodiscard]] QString processJson(const QString& text) const;
    [[nodiscard]] QByteArray processJsonUtf8(const QByteArray& utf8) const;

private:
    Logger& m_logger;
};

} // namespace zindle
