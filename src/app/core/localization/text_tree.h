#pragma once

#include "core/localization/app_locale.h"
#include "core/localization/text_value.h"
#include "gen/text_keys.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVariantHash>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace zindle {

// What the generated tables hold. A text is a run of pieces: literal text, a parameter (by its position
// in the key's parameter list), another key's text (by key index), or a link (by position in the key's
// link list) whose label is literal text, another key's text, or literal text followed by another key's text.
enum class TextPieceKind : quint8 { Literal, Parameter, Reference, Link };

struct TextPiece
{
    TextPieceKind kind;
    qint16 index;
    qint16 labelKey;
    QStringView text;
};

// One key's entry in a locale's table; no pieces when the locale does not carry the key.
struct TextEntry
{
    const TextPiece* pieces;
    quint8 count;
};

struct TextKeyInfo
{
    QStringView path;
    TextKind kind;
    // Whether the key has a typed accessor (some sections are reached by keyed lookup alone).
    bool typed;
    // Parameter names, or for a rich text the link names, in order of use.
    std::span<const QStringView> names;
};

class TextTree;

// A key's value as keyed lookup returns it: a text, or for a parameterised or rich key the operation that
// makes the text from named arguments. It keeps its tree alive.
class TextValue
{
public:
    TextValue(std::shared_ptr<const TextTree> tree, TextKey key)
        : m_tree(std::move(tree))
        , m_key(key)
    { }

    [[nodiscard]] TextKey key() const { return m_key; }
    [[nodiscard]] TextKind kind() const;
    // Parameter names, or link names for a rich text.
    [[nodiscard]] QStringList names() const;
    // The text of a plain key. Throws std::logic_error for a parameterised or rich key.
    [[nodiscard]] QString text() const;
    // The text of a parameterised key. Every parameter is required: a missing or unknown name, or a key of
    // another kind, throws std::invalid_argument.
    [[nodiscard]] QString format(const QVariantHash& args) const;
    // The text of a rich key, each link built by the builder of its name; the same rules as format().
    [[nodiscard]] RichText rich(const std::map<QString, LinkBuilder>& builders) const;

private:
    std::shared_ptr<const TextTree> m_tree;
    TextKey m_key;
};

// The machinery under every locale's tree (the generated Translations classes add the typed sections):
// the locale's own table, and the English one for every key the locale does not carry. Trees are immutable
// values shared between their holders; they are built and read on the GUI thread.
class TextTree : public std::enable_shared_from_this<TextTree>
{
public:
    virtual ~TextTree();
    TextTree(const TextTree&) = delete;
    TextTree& operator=(const TextTree&) = delete;

    [[nodiscard]] AppLocale locale() const { return m_locale; }
    // Whether this locale has its own text for the key (English carries every key).
    [[nodiscard]] bool carries(TextKey key) const;

    // Keyed lookup by dotted path ("home.pageTitle"); nothing for an unknown path or a section's path.
    [[nodiscard]] std::optional<TextValue> operator[](QStringView path) const;
    [[nodiscard]] std::optional<TextValue> operator[](const char* path) const
    {
        return (*this)[QStringView(QString::fromUtf8(path))];
    }

    // The text of a plain key; a parameter of another kind of key reads as "${name}".
    [[nodiscard]] QString text(TextKey key) const;
    // The text of a parameterised key; values in the order of the key's parameter names.
    [[nodiscard]] QString format(TextKey key, std::span<const TextArg> values) const;
    // The rich text of a rich key; builders in the order of the key's link names.
    [[nodiscard]] RichText rich(TextKey key, std::span<const LinkBuilder> builders) const;

    [[nodiscard]] static const TextKeyInfo& info(TextKey key);
    [[nodiscard]] static std::optional<TextKey> keyOf(QStringView path);

protected:
    TextTree(AppLocale locale, const TextEntry* ownTable);

private:
    [[nodiscard]] const TextEntry& entry(TextKey key) const;
    void render(TextKey key, std::span<const TextArg> values, std::span<const LinkBuilder> builders,
                QList<TextSpan>& out) const;

    AppLocale m_locale;
    const TextEntry* m_own;
};

} // namespace zindle
