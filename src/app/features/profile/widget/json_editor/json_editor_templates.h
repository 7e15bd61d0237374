#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace zindle::json_editor {

// One entry of a row's add menu.
struct MenuEntry
{
    enum class Kind { Label, Divider, Entry };
    Kind kind = Kind::Entry;
    QString label;
    QString value;
    // Templates and snippets show an object glyph.
    bool objectGlyph = false;
    bool operator==(const MenuEntry&) const = default;
};

enum class RowKind { Object, List, Scalar };

// The fixed data behind the editor's menus and choices, read once from the bundled resource. Every
// value handed out is a fresh copy, so edits of the document never reach these tables.
class JsonEditorTemplates
{
public:
    static const JsonEditorTemplates& instance();

    // The add menu of a row of this kind at this dotted key path.
    [[nodiscard]] std::vector<MenuEntry> menu(RowKind kind, const QString& dottedPath) const;
    // The outbound template of that name with fresh credentials; nothing for an unknown name.
    [[nodiscard]] std::optional<nlohmann::ordered_json> outboundTemplate(const QString& name) const;
    // The members of the snippet chosen as "<group path>___<name>"; nothing when there is none.
    [[nodiscard]] std::optional<nlohmann::ordered_json> snippet(const QString& value) const;
    // The value a primitive entry ("string", "num", "bool", "map", "list") inserts.
    [[nodiscard]] static std::optional<nlohmann::ordered_json> primitive(const QString& value);
    // The choices offered for a value at this dotted key path; empty when it has none.
    [[nodiscard]] QStringList choices(const QString& dottedPath) const;
    [[nodiscard]] QStringList templateNames() const;

private:
    JsonEditorTemplates();
    nlohmann::ordered_json m_data;
};

} // namespace zindle::json_editor
