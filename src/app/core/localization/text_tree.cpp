/*
 * Resolves keys to texts from static tables of pieces. keyOf() turns a path into a key, entry()
 * picks the locale's own pieces or the base ones, and render() joins them into spans, which text()
 * and format() flatten and rich() keeps. TextValue sits on top: it checks named arguments
 * strictly, puts them in the key's order and calls the positional methods, which themselves
 * tolerate missing values.
 */
#include "core/localization/text_tree.h"

#include <algorithm>
#include <stdexcept>

namespace zindle {

namespace detail {
extern const TextEntry* const baseTextTable;
extern const TextKeyInfo* const textKeyInfos;
extern const quint16* const textKeysByPath;
} // namespace detail

namespace {

// The result points into view's memory, so this is only for data that lives as long as the
// program.
QString rawString(QStringView view)
{
    // The tables are static: wrap them without copying.
    return QString::fromRawData(view.data(), view.size());
}

QString keyText(TextKey key)
{
    return TextTree::info(key).path.toString();
}

} // namespace

TextTree::TextTree(AppLocale locale, const TextEntry* ownTable)
    : m_locale(locale)
    , m_own(ownTable)
{ }

TextTree::~TextTree() = default;

const TextKeyInfo& TextTree::info(TextKey key)
{
    return detail::textKeyInfos[static_cast<int>(key)];
}

// Binary search over key indices. It relies on textKeysByPath being sorted by path in the same
// order that compare() uses.
std::optional<TextKey> TextTree::keyOf(QStringView path)
{
    const quint16* begin = detail::textKeysByPath;
    const quint16* end = begin + textKeyCount;
    const quint16* it = std::lower_bound(begin, end, path, [](quint16 k, QStringView p) {
        return detail::textKeyInfos[k].path.compare(p) < 0;
    });
    // lower_bound gives the first path not less than the one sought, which may be a different path
    // or the end, so equality is checked here.
    if (it == end || detail::textKeyInfos[*it].path != path)
        return std::nullopt;
    return static_cast<TextKey>(*it);
}

bool TextTree::carries(TextKey key) const
{
    // A tree without its own table is judged by the base table.
    const TextEntry* table = m_own ? m_own : detail::baseTextTable;
    return table[static_cast<int>(key)].count > 0;
}

// The fallback is per key: an entry with count 0 in the own table means the base text is used for
// that key alone.
const TextEntry& TextTree::entry(TextKey key) const
{
    if (m_own && m_own[static_cast<int>(key)].count > 0)
        return m_own[static_cast<int>(key)];
    return detail::baseTextTable[static_cast<int>(key)];
}

std::optional<TextValue> TextTree::operator[](QStringView path) const
{
    const auto key = keyOf(path);
    if (!key)
        return std::nullopt;
    // shared_from_this() requires the tree to be owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    return TextValue(shared_from_this(), *key);
}

// Literals, parameters and references gather in one string, and only a link ends it. The pieces
// "Read ", link, "." therefore give three spans, while "Hi ", parameter, "!" gives one. Values or
// builders that are too few do not fail: a parameter reads as "${name}" and a link gets its own
// name as target.
void TextTree::render(TextKey key, std::span<const TextArg> values, std::span<const LinkBuilder> builders,
                      QList<TextSpan>& out) const
{
    const TextEntry& e = entry(key);
    const TextKeyInfo& meta = info(key);
    QString literal;
    for (int i = 0; i < e.count; ++i) {
        const TextPiece& p = e.pieces[i];
        switch (p.kind) {
        case TextPieceKind::Literal:
            literal += p.text;
            break;
        case TextPieceKind::Parameter:
            if (p.index < qsizetype(values.size()))
                literal += values[p.index].text();
            else
                literal += QStringLiteral("${") + meta.names[p.index].toString() + QLatin1Char('}');
            break;
        // text() renders again from the start, so the tables must not hold references that lead
        // back to the same key.
        case TextPieceKind::Reference:
            // Read through this tree, so a locale's composed text embeds its own text of the other key.
            literal += text(static_cast<TextKey>(p.index));
            break;
        case TextPieceKind::Link: {
            // The text before the link goes out first to keep the order; std::exchange leaves
            // literal empty for what follows the link.
            if (!literal.isEmpty())
                out.append({std::exchange(literal, {}), {}});
            // A literal prefix, then the referenced key's text if the label has one.
            QString label = p.text.toString();
            // A negative labelKey means that the label has no referenced key.
            if (p.labelKey >= 0)
                label += text(static_cast<TextKey>(p.labelKey));
            if (p.index < qsizetype(builders.size()))
                out.append(builders[p.index](label));
            else
                out.append({label, meta.names[p.index].toString()});
            break;
        }
        }
    }
    // An entry that yields nothing still gives one empty span.
    if (!literal.isEmpty() || out.isEmpty())
        out.append({literal, {}});
}

QString TextTree::text(TextKey key) const
{
    // A single literal needs no rendering and is returned without copying the table's characters.
    const TextEntry& e = entry(key);
    if (e.count == 1 && e.pieces[0].kind == TextPieceKind::Literal)
        return rawString(e.pieces[0].text);
    QList<TextSpan> spans;
    render(key, {}, {}, spans);
    QString out;
    for (const auto& s : spans)
        out += s.text;
    return out;
}

QString TextTree::format(TextKey key, std::span<const TextArg> values) const
{
    QList<TextSpan> spans;
    render(key, values, {}, spans);
    QString out;
    for (const auto& s : spans)
        out += s.text;
    return out;
}

RichText TextTree::rich(TextKey key, std::span<const LinkBuilder> builders) const
{
    RichText out;
    render(key, {}, builders, out.children);
    return out;
}

TextKind TextValue::kind() const
{
    return TextTree::info(m_key).kind;
}

QStringList TextValue::names() const
{
    QStringList out;
    for (QStringView n : TextTree::info(m_key).names)
        out << n.toString();
    return out;
}

QString TextValue::text() const
{
    if (kind() != TextKind::Plain)
        throw std::logic_error("text key " + keyText(m_key).toStdString() + " takes arguments");
    return m_tree->text(m_key);
}

namespace {

// Checks the kind, then both directions: each name of the key must be given, and each given name
// must belong to the key. With the names {count}, both {} and {count, size} throw.
template <typename Map> void checkNames(TextKey key, TextKind want, const Map& given)
{
    const TextKeyInfo& meta = TextTree::info(key);
    if (meta.kind != want)
        throw std::invalid_argument("text key " + keyText(key).toStdString() + " is not of that kind");
    for (QStringView n : meta.names) {
        if (!given.contains(n.toString()))
            throw std::invalid_argument("text key " + keyText(key).toStdString() + " needs the argument "
                                        + n.toString().toStdString());
    }
    for (auto it = given.begin(); it != given.end(); ++it) {
        // QVariantHash iterators offer key(), std::map iterators only a pair, so the name is
        // fetched in whichever way compiles.
        const QString& name = [&]() -> const QString& {
            if constexpr (requires { it.key(); })
                return it.key();
            else
                return it->first;
        }();
        if (std::none_of(meta.names.begin(), meta.names.end(), [&](QStringView n) { return n == name; }))
            throw std::invalid_argument("text key " + keyText(key).toStdString() + " has no argument "
                                        + name.toStdString());
    }
}

} // namespace

QString TextValue::format(const QVariantHash& args) const
{
    // Must come first: value() below would turn a missing name into an empty text without
    // complaint.
    checkNames(m_key, TextKind::Parameterised, args);
    std::vector<TextArg> values;
    for (QStringView n : TextTree::info(m_key).names)
        values.emplace_back(args.value(n.toString()));
    return m_tree->format(m_key, values);
}

RichText TextValue::rich(const std::map<QString, LinkBuilder>& builders) const
{
    checkNames(m_key, TextKind::Rich, builders);
    std::vector<LinkBuilder> ordered;
    // at() finds every name because checkNames() has verified them.
    for (QStringView n : TextTree::info(m_key).names)
        ordered.push_back(builders.at(n.toString()));
    return m_tree->rich(m_key, ordered);
}

} // namespace zindle
