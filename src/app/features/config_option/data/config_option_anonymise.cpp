/*
 * Produces the options document without the account and key entries of the two warp sections.
 * anonymousDocument serialises the options in full, then erases each path that
 * privatePreferencesKeys lists.
 */
#include "features/config_option/data/config_options.h"

namespace zindle {

const QStringList& ConfigOptions::privatePreferencesKeys()
{
    static const QStringList keys{
        QStringLiteral("warp.license-key"),  QStringLiteral("warp.access-token"),
        QStringLiteral("warp.account-id"),   QStringLiteral("warp.wireguard-config"),
        QStringLiteral("warp2.license-key"), QStringLiteral("warp2.access-token"),
        QStringLiteral("warp2.account-id"),  QStringLiteral("warp2.wireguard-config"),
    };
    return keys;
}

nlohmann::ordered_json ConfigOptions::anonymousDocument(const SingboxConfigOption& options)
{
    nlohmann::ordered_json document = options.toJson();
    for (const QString& path : privatePreferencesKeys()) {
        const QStringList steps = path.split(u'.');
        nlohmann::ordered_json* current = &document;
        // Walks to the parent of the last step: for "warp.license-key" it runs once, to the "warp"
        // object, and the erase below removes "license-key". A missing or non-object step sets
        // current to null, which ends the walk and skips that path.
        for (qsizetype i = 0; current && i + 1 < steps.size(); ++i) {
            const auto it = current->is_object() ? current->find(steps[i].toStdString()) : current->end();
            current = it == current->end() ? nullptr : &*it;
        }
        if (current && current->is_object())
            current->erase(steps.last().toStdString());
    }
    return document;
}

} // namespace zindle
