/*
 * Gives QML the texts of the current locale. The tree is fetched once at construction and, when
 * there is a container, bound to translationsProvider, with localeChanged as the signal that makes
 * bindings ask again. Lookups then read m_tree directly and don't go back to the provider.
 */
#include "core/localization/text_source.h"

#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"

#include <QQmlEngine>
#include <QQmlInfo>
#include <vector>

namespace zindle {

TextSource::TextSource(QObject* parent)
    : ViewModel(parent)
    , m_tree(currentTranslations())
{
    // Screens loaded on their own (in tests) have no container and speak English.
    if (hasContainer())
        bind(m_tree, translationsProvider, &TextSource::localeChanged);
}

QString TextSource::locale() const
{
    return appLocaleName(m_tree->locale());
}

// Reports twice: to the app's log, and through qmlWarning, which ties the message to this QML
// object.
void TextSource::warn(const QString& message) const
{
    Logger::get(QStringLiteral("TextSource")).warning(message);
    qmlWarning(this) << message;
}

QString TextSource::text(const QString&, const QString& key, const QVariantMap& params) const
{
    const auto k = TextTree::keyOf(key);
    if (!k) {
        warn(QStringLiteral("unknown text key [%1]").arg(key));
        return key;
    }
    const TextKeyInfo& info = TextTree::info(*k);
    if (info.kind != TextKind::Parameterised)
        return m_tree->text(*k);
    // format() matches values by position, so they are collected in the order of info.names, with
    // a placeholder where one is missing.
    std::vector<TextArg> values;
    for (QStringView name : info.names) {
        const auto it = params.find(name.toString());
        if (it == params.end()) {
            warn(QStringLiteral("text [%1] is missing its parameter [%2]").arg(key, name));
            values.emplace_back(QStringLiteral("${%1}").arg(name));
        } else {
            values.emplace_back(it->toString());
        }
    }
    return m_tree->format(*k, values);
}

QString TextSource::richText(const QString&, const QString& key) const
{
    const auto k = TextTree::keyOf(key);
    if (!k) {
        warn(QStringLiteral("unknown text key [%1]").arg(key));
        // The caller shows the result as markup, so even the echoed key must be escaped.
        return key.toHtmlEscaped();
    }
    return m_tree->rich(*k, {}).toHtml();
}

bool TextSource::has(const QString& key) const
{
    return TextTree::keyOf(key).has_value();
}

} // namespace zindle
