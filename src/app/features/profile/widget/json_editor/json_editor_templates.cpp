/*
 * Builds the add menus of the tree rows and produces the JSON values their entries stand for. The
 * menus, snippets, outbound templates and choice lists come from one JSON resource, parsed once
 * into a shared read-only object. A menu entry carries a value string, and that string is later
 * turned back into JSON by the lookup for its sort: a snippet, an outbound template or a
 * primitive. Lookups hand out copies, so an inserted value can be edited without touching the
 * shared data.
 */
#include "json_editor_templates.h"

#include <QFile>
#include <QRandomGenerator>
#include <QUuid>
#include <openssl/rand.h>
#include <stdexcept>

namespace zindle::json_editor {

namespace {

const char* const resourcePath = ":/Zindle/features/profile/widget/json_editor/json_editor_templates.json";
const QString snippetSeparator = QStringLiteral("___");

// The result is padded base64, so it is longer than the byte count: 16 bytes give 24 characters
// and 32 bytes give 44.
std::string randomBase64(int bytes)
{
    // The buffer starts uninitialized, so its content may be used only after RAND_bytes returns 1;
    // otherwise the throw keeps leftover memory out of a credential.
    QByteArray raw(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        throw std::runtime_error("no random bytes available");
    return raw.toBase64().toStdString();
}

std::string randomLetters(int count, bool lowerOnly)
{
    static const char lower[] = "abcdefghijklmnopqrstuvwxyz";
    static const char mixed[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char* alphabet = lowerOnly ? lower : mixed;
    // Must equal the letter count of the chosen alphabet: bounded(size) yields 0 to size - 1, so
    // the terminating null is never picked.
    const int size = lowerOnly ? 26 : 52;
    std::string text;
    for (int i = 0; i < count; ++i)
        text += alphabet[QRandomGenerator::system()->bounded(size)];
    return text;
}

std::string uuidText(bool upper)
{
    const QString text = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return (upper ? text.toUpper() : text.toLower()).toStdString();
}

// The credential members of the templates: the resource leaves them empty and each insertion gets its own.
void fillCredentials(const std::string& name, nlohmann::ordered_json& t)
{
    // A name without a branch leaves the template as it is. Assigning through [] adds the member
    // if the template lacks it.
    if (name == "vless" || name == "vmess") {
        t["uuid"] = uuidText(false);
    } else if (name == "trojan" || name == "shadowsocks") {
        t["password"] = randomBase64(16);
    } else if (name == "hysteria") {
        t["obfs"] = randomLetters(8, true);
        t["auth_str"] = randomLetters(8, false);
    } else if (name == "hysteria2") {
        // Here obfs is an object with its own password, whereas the hysteria branch stores obfs as
        // a plain string.
        t["obfs"]["password"] = randomLetters(14, false);
        t["password"] = randomLetters(18, false);
    } else if (name == "wireguard") {
        t["private_key"] = randomBase64(32);
        t["peer_public_key"] = randomBase64(32);
        t["pre_shared_key"] = randomBase64(32);
    } else if (name == "tuic") {
        t["uuid"] = uuidText(true);
        t["password"] = randomLetters(5, true);
    } else if (name == "ssh") {
        t["password"] = randomLetters(5, true);
    }
}

const MenuEntry divider{MenuEntry::Kind::Divider, {}, {}, false};

void appendPrimitives(std::vector<MenuEntry>& menu)
{
    menu.push_back({MenuEntry::Kind::Entry, QStringLiteral("String"), QStringLiteral("string"), false});
    menu.push_back({MenuEntry::Kind::Entry, QStringLiteral("Number"), QStringLiteral("num"), false});
    menu.push_back({MenuEntry::Kind::Entry, QStringLiteral("Boolean"), QStringLiteral("bool"), false});
    menu.push_back({MenuEntry::Kind::Entry, QStringLiteral("object"), QStringLiteral("map"), false});
    menu.push_back({MenuEntry::Kind::Entry, QStringLiteral("List"), QStringLiteral("list"), false});
}

void appendDelete(std::vector<MenuEntry>& menu)
{
    menu.push_back(divider);
    menu.push_back({MenuEntry::Kind::Entry, QStringLiteral("Delete"), QStringLiteral("delete"), false});
}

} // namespace

const JsonEditorTemplates& JsonEditorTemplates::instance()
{
    // Parsed on the first call. If the constructor throws, the static stays unset and the next
    // call tries again.
    static const JsonEditorTemplates templates;
    return templates;
}

JsonEditorTemplates::JsonEditorTemplates()
{
    QFile file(QString::fromLatin1(resourcePath));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the JSON editor templates are missing from the resources");
    // The ordered JSON type keeps the members in resource order, which is also the order of the
    // menu entries. Malformed JSON throws.
    m_data = nlohmann::ordered_json::parse(file.readAll().toStdString());
}

std::vector<MenuEntry> JsonEditorTemplates::menu(RowKind kind, const QString& dottedPath) const
{
    std::vector<MenuEntry> menu;
    // The root row gets a lone divider, so it offers neither insertion nor deletion.
    if (dottedPath == u"config") {
        menu.push_back(divider);
        return menu;
    }
    switch (kind) {
    case RowKind::Object: {
        menu.push_back({MenuEntry::Kind::Label, QStringLiteral("Insert"), {}, false});
        const std::string path = dottedPath.toStdString();
        // Each group ends in a divider, whether or not it matches the path. With three groups, one
        // of them matching with two snippets, the menu holds 1 label, 2 entries, 3 dividers, 5
        // primitives, then a divider and Delete: 13 items.
        for (const auto& [group, snippets] : m_data.at("snippets").items()) {
            if (group == path) {
                for (const auto& [name, body] : snippets.items()) {
                    const QString label = QString::fromStdString(name);
                    menu.push_back(
                        {MenuEntry::Kind::Entry, label, dottedPath + snippetSeparator + label, true});
                }
            }
            menu.push_back(divider);
        }
        appendPrimitives(menu);
        appendDelete(menu);
        break;
    }
    case RowKind::List:
        menu.push_back({MenuEntry::Kind::Label, QStringLiteral("Append"), {}, false});
        // Entries here carry the bare template name as their value, for outboundTemplate(), and
        // the menu has no Delete entry.
        if (dottedPath == u"config.outbounds") {
            for (const QString& name : templateNames())
                menu.push_back({MenuEntry::Kind::Entry, name, name, true});
            menu.push_back(divider);
            menu.push_back(divider);
        } else {
            appendPrimitives(menu);
            appendDelete(menu);
        }
        break;
    case RowKind::Scalar:
        appendDelete(menu);
        break;
    }
    return menu;
}

std::optional<nlohmann::ordered_json> JsonEditorTemplates::outboundTemplate(const QString& name) const
{
    const auto& templates = m_data.at("templates");
    const auto it = templates.find(name.toStdString());
    if (it == templates.end())
        return std::nullopt;
    // The credentials go into this copy, so the shared template stays unchanged and a second
    // insertion gets fresh ones.
    nlohmann::ordered_json copy = *it;
    fillCredentials(name.toStdString(), copy);
    return copy;
}

std::optional<nlohmann::ordered_json> JsonEditorTemplates::snippet(const QString& value) const
{
    // Splits at the first separator, so a snippet name may contain it but a path may not. For
    // "a.b___x", at is 3, the group is "a.b" and the name, from position 6, is "x".
    const qsizetype at = value.indexOf(snippetSeparator);
    if (at < 0)
        return std::nullopt;
    const auto& groups = m_data.at("snippets");
    const auto group = groups.find(value.left(at).toStdString());
    if (group == groups.end())
        return std::nullopt;
    const auto body = group->find(value.mid(at + snippetSeparator.size()).toStdString());
    if (body == group->end())
        return std::nullopt;
    return *body;
}

// The strings must stay in step with the values in appendPrimitives(). Anything else, "delete"
// included, gives nullopt.
std::optional<nlohmann::ordered_json> JsonEditorTemplates::primitive(const QString& value)
{
    if (value == u"string")
        return nlohmann::ordered_json("");
    if (value == u"num")
        return nlohmann::ordered_json(0);
    if (value == u"bool")
        return nlohmann::ordered_json(false);
    if (value == u"map")
        return nlohmann::ordered_json::object();
    if (value == u"list")
        return nlohmann::ordered_json::array();
    return std::nullopt;
}

QStringList JsonEditorTemplates::choices(const QString& dottedPath) const
{
    const auto& table = m_data.at("choices");
    // Matches the whole dotted path exactly; a path without an entry gives an empty list. A choice
    // that is not a JSON string makes get() throw.
    const auto it = table.find(dottedPath.toStdString());
    QStringList list;
    if (it != table.end()) {
        for (const auto& choice : *it)
            list << QString::fromStdString(choice.get<std::string>());
    }
    return list;
}

QStringList JsonEditorTemplates::templateNames() const
{
    QStringList names;
    for (const auto& [name, body] : m_data.at("templates").items())
        names << QString::fromStdString(name);
    return names;
}

} // namespace zindle::json_editor
