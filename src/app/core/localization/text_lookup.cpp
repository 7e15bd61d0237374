/*
 * Looks up texts by key path for C++ code that holds no tree. textByKey() fetches the current tree
 * on each call, so a text follows the locale at the moment of the call, and turns named parameters
 * into the positional values that the tree's format() expects.
 */
#include "core/localization/text_lookup.h"

#include "core/localization/locale_preferences.h"
#include "core/logger/logger.h"
#include "core/providers/provider_scope.h"

#include <vector>

namespace zindle {

namespace {

Logger& textLookupLog()
{
    return Logger::get(QStringLiteral("TextLookup"));
}

} // namespace

std::shared_ptr<const Translations> currentTranslations()
{
    if (ProviderScope::hasContainer()) {
        try {
            return ProviderScope::container().read(translationsProvider);
        } catch (...) {
            // Without the preferences store the app still speaks, in English.
        }
    }
    // Built on first need and then shared by all later fallbacks.
    static const std::shared_ptr<const Translations> english = Translations::build();
    return english;
}

QString textByKey(const QString& path, const QHash<QString, QString>& params)
{
    const auto tree = currentTranslations();
    const auto key = TextTree::keyOf(path);
    if (!key) {
        textLookupLog().warning(QStringLiteral("unknown text key [%1]").arg(path));
        return path;
    }
    const TextKeyInfo& info = TextTree::info(*key);
    if (info.kind != TextKind::Parameterised)
        return tree->text(*key);
    std::vector<TextArg> values;
    for (QStringView name : info.names) {
        const auto it = params.find(name.toString());
        if (it == params.end()) {
            textLookupLog().warning(
                QStringLiteral("text [%1] is missing its parameter [%2]").arg(path, name));
            // A missing parameter still takes its slot; skipping it would shift the values after
            // it to the wrong positions.
            values.emplace_back(QStringLiteral("${%1}").arg(name));
        } else {
            values.emplace_back(*it);
        }
    }
    return tree->format(*key, values);
}

} // namespace zindle
